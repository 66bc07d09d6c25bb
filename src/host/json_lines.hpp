#pragma once

// Lenient reading of what the bases print: a JSON Lines output, where a line
// is trimmed and used only when it starts with "{" and parses as a JSON
// object, and single JSON documents. Nesting is bounded before anything is
// built, since copying, printing or freeing a tree recurses once per level.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvar::host {

inline constexpr std::size_t kMaxJsonDepth = 127;

// True when no array or object in `text` (brackets inside strings aside)
// nests deeper than `max_depth` levels. One pass, no allocation.
bool nesting_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth) noexcept;

// `text` as one JSON value; a discarded value when it is not JSON or nests
// deeper than 127 levels.
nlohmann::json parse_lenient(std::string_view text);

std::optional<nlohmann::json> parse_object_line(std::string_view line);

// Calls `visit` with every usable object of a whole output text, in order
// (lines split at "\n", a "\r" before it dropped).
void for_each_object_line(std::string_view output, const std::function<void(const nlohmann::json&)>& visit);

// The reply of a run whose output is `output` and whose events carried
// `event_text`: that text; the output itself only when it holds no usable
// object line (a base that printed plain text). An event stream without any
// text is a blank reply, never the stream.
std::string reply_text_or_plain_output(std::string event_text, std::string_view output);

// The string under `key` of an object, or nullptr.
const std::string* string_field(const nlohmann::json& object, const char* key);

// A JSON integer of zero or more under `key`, else 0.
std::uint64_t count_field(const nlohmann::json& object, const char* key);

}  // namespace tolvar::host
