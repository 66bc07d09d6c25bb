#pragma once

// Reading a dev server's output lines for what they say about its address:
// that it is ready (perhaps naming its port), that it moved to another port,
// or that its port is taken. Pure text work; nothing is started or probed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvar::agent::proof {

struct DevReady {
  std::optional<std::uint16_t> port;
  bool operator==(const DevReady&) const = default;
};
struct DevPortFallback {
  std::uint16_t port = 0;
  bool operator==(const DevPortFallback&) const = default;
};
struct DevConflict {
  std::optional<std::uint16_t> port;
  bool operator==(const DevConflict&) const = default;
};
using DevSignal = std::variant<DevReady, DevPortFallback, DevConflict>;

// The signal of one output line, if it carries one. Phrases are matched on
// the ASCII-lower-cased line; the first rule that holds decides.
std::optional<DevSignal> scan_dev_line(std::string_view line);

// From `pos` on: past any non-digits, the run of digits there, when it is a
// port (at most 65535).
std::optional<std::uint16_t> parse_port_after(std::string_view text, std::size_t pos);

// The port of the first URL in `text` ("scheme://host:port…"); none when the
// host has no port or a "/" comes before the ":".
std::optional<std::uint16_t> port_from_url(std::string_view text);

// The URL's port, else the number after "port ".
std::optional<std::uint16_t> port_from_ready_line(std::string_view text);

// `url` with its port set to `port` (inserted when it has none, the path
// kept); a text without "://" is returned unchanged.
std::string replace_port(std::string_view url, std::uint16_t port);

}  // namespace tolvar::agent::proof
