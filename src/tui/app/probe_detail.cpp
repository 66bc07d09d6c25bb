/*
 * Splits a probe's detail text into login fields and display text. parse_probe_detail cuts the
 * framed block at each '|' and hands the pieces to apply_field, which stores the names it knows
 * and ignores the rest.
 */
#include "tui/app/probe_detail.hpp"

namespace tolvar::tui {

namespace {

constexpr char kFrame = '\x01';
// A field needs a name, "=" and a value; anything this short carries none.
constexpr std::size_t kShortestField = 5;

std::uint8_t login_state_of(std::string_view word) {
  if (word == "logged_in") return 0;
  if (word == "not_logged_in") return 1;
  if (word == "not_installed") return 2;
  return 3;
}

void apply_field(ProbeDetail& detail, std::string_view field) {
  if (field.size() < kShortestField) return;
  if (field.starts_with("auth=")) {
    detail.login_state = login_state_of(field.substr(5));
  } else if (field.starts_with("login=")) {
    detail.login_command = std::string(field.substr(6));
  } else if (field.starts_with("install=")) {
    detail.install_command = std::string(field.substr(8));
  }
}

}  // namespace

ProbeDetail parse_probe_detail(std::string_view detail) {
  ProbeDetail parsed;
  if (!detail.starts_with(kFrame)) {
    parsed.display = std::string(detail);
    return parsed;
  }
  // An opening frame with no closing one is no field block: only that first character is dropped,
  // and the rest is shown with the login left unknown.
  const std::size_t close = detail.find(kFrame, 1);
  if (close == std::string_view::npos) {
    parsed.display = std::string(detail.substr(1));
    return parsed;
  }
  const std::string_view fields = detail.substr(1, close - 1);
  std::size_t start = 0;
  // A trailing '|' yields one last empty piece, which apply_field drops: "auth=x|" gives start 0,
  // then 7, then 8, which ends the loop.
  while (start <= fields.size()) {
    std::size_t end = fields.find('|', start);
    if (end == std::string_view::npos) end = fields.size();
    apply_field(parsed, fields.substr(start, end - start));
    start = end + 1;
  }
  parsed.display = std::string(detail.substr(close + 1));
  return parsed;
}

}  // namespace tolvar::tui
