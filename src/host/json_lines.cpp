/*
 * Reads JSON out of output that may hold anything, giving back nothing, null or zero where the
 * text or a field does not fit. Both the line reader and the single-document reader go through
 * parse_lenient(), which scans the nesting before the parser sees the text.
 */
#include "host/json_lines.hpp"

#include "core/text.hpp"

namespace tolvar::host {

using nlohmann::json;

bool nesting_within(std::string_view text, std::size_t max_depth) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so the quote in \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth counts open brackets: "[[1]]" passes with a limit of 2 and fails with 1.
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket is ignored at depth 0, where the unsigned count would wrap;
      // judging the syntax is left to the parser.
      --depth;
    }
  }
  return true;
}

json parse_lenient(std::string_view text) {
  if (!nesting_within(text)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

std::optional<json> parse_object_line(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty() || trimmed.front() != '{') return std::nullopt;
  json value = parse_lenient(trimmed);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

void for_each_object_line(std::string_view output, const std::function<void(const json&)>& visit) {
  std::size_t start = 0;
  // start may equal the size after a final newline; that last empty line is then dropped by
  // parse_object_line().
  while (start <= output.size()) {
    const std::size_t newline = output.find('\n', start);
    std::string_view line = output.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto object = parse_object_line(line)) visit(*object);
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
}

std::string reply_text_or_plain_output(std::string event_text, std::string_view output) {
  if (!text::trim(event_text).empty()) return event_text;
  bool has_events = false;
  for_each_object_line(output, [&](const json&) { has_events = true; });
  if (has_events || text::trim(output).empty()) return event_text;
  return std::string(output);
}

const std::string* string_field(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::uint64_t count_field(const json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // Reached for signed values; a negative one counts as 0 and is not cast to a huge number.
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    return v >= 0 ? static_cast<std::uint64_t>(v) : 0;
  }
  return 0;
}

}  // namespace tolvar::host
