/*
 * Sorts dev-server output lines into ready, moved-port and conflict signals by fixed phrases, and
 * reads or replaces port numbers in text. `scan_dev_line` tries its phrases in a set order and
 * takes the port from a URL or from the digits after a phrase; both ways end in
 * `parse_port_after`, which does the range check. `replace_port` is independent of the scan. No
 * state is kept between calls, so each line is judged alone.
 */
#include "agent/proof/dev_signal.hpp"

#include <array>

#include "core/text.hpp"

namespace tolvar::agent::proof {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The position right after the first `phrase`, if it occurs.
std::optional<std::size_t> end_of(std::string_view text, std::string_view phrase) {
  const std::size_t at = text.find(phrase);
  if (at == std::string_view::npos) return std::nullopt;
  return at + phrase.size();
}

std::optional<std::uint16_t> port_after_phrase(std::string_view text, std::string_view phrase) {
  const auto end = end_of(text, phrase);
  return end ? parse_port_after(text, *end) : std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> parse_port_after(std::string_view text, std::size_t pos) {
  // A position past the end is pulled back to it and so finds no digits.
  pos = std::min(pos, text.size());
  while (pos < text.size() && !is_digit(text[pos])) ++pos;
  if (pos == text.size()) return std::nullopt;
  std::uint32_t value = 0;
  bool too_large = false;
  for (; pos < text.size() && is_digit(text[pos]); ++pos) {
    // The value stops growing once it passes 65535, so a long run of digits cannot overflow:
    // `99999999999` halts at 99999 and yields none, not a shortened port.
    if (!too_large) value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    too_large = too_large || value > 65535;
  }
  if (too_large) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> port_from_url(std::string_view text) {
  const std::string lowered = text::to_lower_ascii(text);
  const std::size_t scheme_end = lowered.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(lowered).substr(scheme_end + 3);
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::size_t slash = rest.find('/');
  if (slash != std::string_view::npos && slash < colon) return std::nullopt;
  return parse_port_after(rest, colon + 1);
}

std::optional<std::uint16_t> port_from_ready_line(std::string_view text) {
  if (auto port = port_from_url(text)) return port;
  const std::string lowered = text::to_lower_ascii(text);
  return port_after_phrase(lowered, "port ");
}

std::optional<DevSignal> scan_dev_line(std::string_view raw) {
  const std::string lowered = text::to_lower_ascii(raw);
  const std::string_view line = lowered;

  // Must precede the conflict phrases: `port 3000 is in use, using available port 3001` holds both
  // and has to give 3001. When no port follows the phrase, the later rules still get their turn.
  if (contains(line, "using available port")) {
    if (auto port = port_after_phrase(line, "using available port")) return DevPortFallback{*port};
  }
  constexpr std::array<std::string_view, 4> kConflictPhrases = {"is in use", "already running", "eaddrinuse",
                                                                "address already in use"};
  for (std::string_view phrase : kConflictPhrases) {
    if (!contains(line, phrase)) continue;
    // A port named this way makes the line a fallback, not a conflict: `already running on port
    // 3000` gives `DevPortFallback` with 3000.
    if (auto port = port_after_phrase(line, "on port ")) return DevPortFallback{*port};
    return DevConflict{port_from_url(line)};
  }
  if (contains(line, "local:")) return DevReady{port_from_url(line)};
  // "already" holds "ready" too: such a line counts as a readiness hint, which
  // only triggers a probe.
  if (contains(line, "ready")) return DevReady{port_from_ready_line(line)};
  if (contains(line, "started server")) return DevReady{port_from_ready_line(line)};
  if (contains(line, "listening on")) {
    if (auto port = port_from_url(line)) return DevReady{port};
    return DevReady{port_after_phrase(line, "listening on")};
  }
  if (contains(line, "running at") || contains(line, "server running")) return DevReady{port_from_url(line)};
  return std::nullopt;
}

std::string replace_port(std::string_view url, std::uint16_t port) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::string_view scheme = url.substr(0, scheme_end);
  const std::string_view rest = url.substr(scheme_end + 3);
  const std::size_t host_end = std::min(rest.find_first_of(":/"), rest.size());
  const std::string_view host = rest.substr(0, host_end);
  std::string_view tail = rest.substr(host_end);
  if (tail.starts_with(':')) {
    std::size_t digits = 1;
    while (digits < tail.size() && is_digit(tail[digits])) ++digits;
    tail.remove_prefix(digits);
  }
  std::string result;
  // Six covers the most that can be added, a colon and five digits.
  result.reserve(url.size() + 6);
  result.append(scheme).append("://").append(host).append(":").append(std::to_string(port)).append(tail);
  return result;
}

}  // namespace tolvar::agent::proof
