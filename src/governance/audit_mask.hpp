#pragma once

// Masking of credentials in texts bound for the audit trail (a command line
// the base ran, the subject of a tool call). The row is kept; only what would
// leak is replaced by "***".

#include <string>
#include <string_view>

namespace tolvar::governance {

// Replaces the user-info part of every "scheme://user:pass@host" with "***"
// (also when a raw '/' in the password ends the authority early).
std::string mask_url_userinfo(std::string_view text);

// Every credential value becomes "***"; the rest of the text stays as it is.
// Two kinds are hidden: values that stand where credentials go, whatever they
// look like (URL user-info, webhook tokens, assignments to names such as
// DB_PASSWORD, HF_TOKEN, API_KEY or PGPASSWORD, options such as --token,
// --password= or --api-key, `mysql -pSECRET`, `sshpass -p`, the password of
// `curl -u user:pw`, Authorization header values, Cookie and Set-Cookie
// header values, `curl -b`/`--cookie` data, the `-p` of a login command
// such as `docker login`, `redis-cli -a`, `mongosh -p`, `zip -P`,
// `7z -pSECRET`, `ssh-keygen -N`/`-P`, the password operand of `htpasswd -b`,
// a credential given to `aws configure set`), and every value that the
// secret detector recognises (so a token that names a folder or file is
// hidden and the rest of the path stays). Variable references, command
// substitutions and templates (`$TOKEN`, `$(cat f)`, `{{ secret }}`) name no
// value and stay.
// Should the detector still find a secret after that, only the first word is
// kept, followed by " [masked: possible secret]". Runs in time linear in the
// length of the text.
std::string mask_audit_text(std::string_view text);

}  // namespace tolvar::governance
