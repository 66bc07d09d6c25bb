#pragma once

// The detail text of a `BaseProbed` event: an optional framed block of
// "name=value" fields between two U+0001 characters, then the display text.

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvar::tui {

struct ProbeDetail {
  std::string display;
  std::uint8_t login_state = 3;  // 0 logged in, 1 not logged in, 2 not installed, 3 unknown
  std::string login_command;
  std::string install_command;
  bool operator==(const ProbeDetail&) const = default;
};

// Never fails: text that is not framed is all display text, login unknown.
ProbeDetail parse_probe_detail(std::string_view detail);

}  // namespace tolvar::tui
