#pragma once

// Credentials known by their own shape or by the one setting that holds
// them, in any text: a password in the user-info of a URL of any scheme or
// in its query (`?password=`), the legacy `.npmrc` `_authToken`, an HTTP
// Basic credential, a Mailgun key, a passphrase, a hex signing key, a Heroku
// API key, the signature of an Azure SAS URL, a kubeconfig `client-key-data`,
// a base64 `user:password` under `auth`/`_auth` (docker, npm), a Telegram bot
// token, an age secret key and an encryption key. Quoted or not. Each
// pattern is compiled only when the text holds the word every match holds.

#include <string_view>
#include <vector>

#include "governance/secrets.hpp"

namespace tolvar::governance {

struct ShapedSecret {
  std::string_view kind;  // what it is, for a finding: "URL password", "Mailgun key" ...
  SecretSpan value;
};

// Every such credential of `content`, whose ASCII lower-cased copy is
// `lowered`; `folding_letters`: holds_ascii_folding_letter(lowered).
std::vector<ShapedSecret> find_shaped_secrets(std::string_view content, std::string_view lowered,
                                              bool folding_letters);

}  // namespace tolvar::governance
