#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding), for payloads that must
// travel as text: HTTP Basic credentials, the terminal's clipboard sequence.

#include <string>
#include <string_view>

namespace tolvar {

std::string base64_encode(std::string_view bytes);

}  // namespace tolvar
