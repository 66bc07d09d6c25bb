#pragma once

// A line of source code that holds an API key, as the secret scan reports it.

#include <string_view>

namespace tolvar::test_support {

inline constexpr std::string_view kSecretLine = "const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\";\n";

}  // namespace tolvar::test_support
