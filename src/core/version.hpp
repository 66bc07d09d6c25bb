#pragma once

#include <string_view>

namespace tolvar {

// The one place the program's version is written.
inline constexpr std::string_view kVersion = "1.0.40";

}  // namespace tolvar
