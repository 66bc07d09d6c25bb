#pragma once

// Masking of credentials in texts bound for the audit trail (a command line
// the base ran, the subject of a tool call). The row is kept; only what would
// leak is replaced by "***".

#include <string>
#include <string_view>

namespace tolvar::governance {

// Replaces the user-info part of every "scheme://user:pass@host" with "***".
std::string mask_url_userinfo(std::string_view text);

// mask_url_userinfo, then every word that the secret detector recognises has
// its value masked ("--token=***", "***"). When the detector still recognises
// a secret spread over several words, only the first word is kept, followed by
// " [masked: possible secret]".
std::string mask_audit_text(std::string_view text);

}  // namespace tolvar::governance
