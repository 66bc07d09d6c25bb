#pragma once

// The detail text of a `BaseProbed` event: an optional framed block of
// "name=value" fields between two U+0001 characters, then the display text.

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvar::tui {

// A base's login state as its probe reports it (`login_state` of the probe
// rows and the picker rows).
namespace login {
inline constexpr std::uint8_t kReady = 0;
inline constexpr std::uint8_t kNotLoggedIn = 1;
inline constexpr std::uint8_t kNotInstalled = 2;
inline constexpr std::uint8_t kUnknown = 3;
}  // namespace login

struct ProbeDetail {
  std::string display;
  std::uint8_t login_state = login::kUnknown;
  std::string login_command;
  std::string install_command;
  bool operator==(const ProbeDetail&) const = default;
};

// Never fails: text that is not framed is all display text, login unknown.
ProbeDetail parse_probe_detail(std::string_view detail);

}  // namespace tolvar::tui
