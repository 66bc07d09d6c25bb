#include "tui/services/jsonc.hpp"

#include "core/text.hpp"
#include "host/json_lines.hpp"

namespace tolvar::tui {

namespace {

// The index just past the string that opens with the quote at `open`, or the
// end of the text for a string left open. A backslash takes the next byte with
// it; bytes of a multi-byte character are never a quote or a backslash, so a
// byte walk keeps to characters.
std::size_t string_end(std::string_view text, std::size_t open) noexcept {
  std::size_t i = open + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      i += 2;
    } else {
      ++i;
      if (c == '"') return i;
    }
  }
  return text.size();
}

std::optional<nlohmann::json> parse_strict(std::string_view text) {
  nlohmann::json value = host::parse_lenient(text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

std::string strip_json_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = string_end(text, i);
      out.append(text.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const std::size_t feed = text.find('\n', i + 2);
      i = feed == std::string_view::npos ? text.size() : feed;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? text.size() : close + 2;
      for (std::size_t k = i + 2; k < end; ++k)
        if (text[k] == '\n') out.push_back('\n');
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string strip_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = string_end(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == ',') {
      const std::string_view rest = text::trim_start(text.substr(i + 1));
      if (!rest.empty() && (rest.front() == '}' || rest.front() == ']')) {
        ++i;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::optional<nlohmann::json> parse_jsonc(std::string_view text) {
  // JSON is UTF-8; the white-space test of the comma pass decodes characters.
  if (!text::is_valid_utf8(text)) return std::nullopt;
  if (auto value = parse_strict(text)) return value;
  const std::string without_comments = strip_json_comments(text);
  if (auto value = parse_strict(without_comments)) return value;
  return parse_strict(strip_trailing_commas(without_comments));
}

}  // namespace tolvar::tui
