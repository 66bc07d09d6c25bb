// Reading the parts of a tokenizer definition, with the JSON path of every
// part in the errors.

#include <algorithm>
#include <string>

#include "core/error.hpp"
#include "knowledge/embed/onig_regex.hpp"
#include "knowledge/embed/tokenizer_parts.hpp"

namespace tolvar::knowledge::embed::detail {
namespace {
// Compared with the number of "[" in a component's path, which grows by one for each list entered:
// 32 levels pass and the 33rd fails.
constexpr std::ptrdiff_t kMaxNesting = 32;
}  // namespace

std::string child_path(const std::string& path, std::string_view key) { return path + "." + std::string(key); }

// Builds paths such as "root.added_tokens[3]"; the nesting check in component_type counts these
// brackets.
std::string index_path(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// Throws in every case, so callers rely on it to end their own path and go on as if the check had
// held.
void fail_at(const std::string& path, const std::string& what) { throw Error("tokenizer.json " + path + ": " + what); }

// The result points into `object`, which must outlive it. A key that is present with a null value
// is returned like any other; its type is for the caller to check.
const Json& require(const Json& object, std::string_view key, const std::string& path) {
  if (!object.is_object()) fail_at(path, "expected an object");
  const auto found = object.find(key);
  if (found == object.end()) fail_at(child_path(path, key), "missing");
  return *found;
}

// Treats a missing key, an explicit null and a parent that is no object alike: all give a null
// pointer.
const Json* optional(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string require_string(const Json& object, std::string_view key, const std::string& path) {
  const Json& value = require(object, key, path);
  if (!value.is_string()) fail_at(child_path(path, key), "expected a string");
  return value.get<std::string>();
}

// The fallback covers only a missing or null value. A value of another type, such as 0 or "false",
// is an error rather than being converted.
bool optional_bool(const Json& object, std::string_view key, bool fallback, const std::string& path) {
  const Json* value = optional(object, key);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) fail_at(child_path(path, key), "expected true or false");
  return value->get<bool>();
}

std::uint32_t require_id(const Json& value, const std::string& path) {
  // The unsigned test refuses negative numbers and fractions, and also 1.0, before the range is
  // looked at. 4294967295 is still accepted, 4294967296 is not, so the narrowing below loses
  // nothing.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) {
    fail_at(path, "expected a token id (an unsigned 32-bit integer)");
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

const Json& require_array(const Json& object, std::string_view key, const std::string& path) {
  const Json& value = require(object, key, path);
  if (!value.is_array()) fail_at(child_path(path, key), "expected an array");
  return value;
}

// Hands its argument back so that the check can stand inside an expression.
const Json& require_object_value(const Json& value, const std::string& path) {
  if (!value.is_object()) fail_at(path, "expected an object");
  return value;
}

// Every component whose type is read through here gets the depth check, which runs before the type
// is looked at.
std::string component_type(const Json& component, const std::string& path) {
  // Sequences nest; a hostile file must not nest them deep enough to exhaust the stack.
  if (std::count(path.begin(), path.end(), '[') > kMaxNesting) fail_at(path, "components nested too deeply");
  return require_string(require_object_value(component, path), "type", path);
}

void unsupported(const std::string& kind, const std::string& type, const std::string& path) {
  fail_at(child_path(path, "type"), "unsupported " + kind + " type '" + type + "'");
}

// Returns [start, end) byte ranges from left to right. The regex wins when one is set, otherwise
// the literal is searched for.
std::vector<std::pair<std::size_t, std::size_t>> TextPattern::find_all(std::string_view text) const {
  if (regex) return regex->find_all(text);
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  // An empty literal would be found at every position without moving on, and the loop below would
  // not end.
  if (literal.empty()) return matches;
  // The search resumes behind each match, so matches do not overlap: "aa" in "aaaaa" gives (0,2)
  // and (2,4), and the last "a" stays unmatched.
  for (std::size_t pos = text.find(literal); pos != std::string_view::npos; pos = text.find(literal, pos + literal.size())) {
    matches.emplace_back(pos, pos + literal.size());
  }
  return matches;
}

// Fills exactly one of the two forms; "String" is tried first and wins when both are present.
TextPattern parse_pattern(const Json& object, const std::string& path) {
  const std::string pattern_path = child_path(path, "pattern");
  const Json& pattern = require_object_value(require(object, "pattern", path), pattern_path);
  TextPattern out;
  if (const Json* literal = optional(pattern, "String")) {
    if (!literal->is_string()) fail_at(child_path(pattern_path, "String"), "expected a string");
    out.literal = literal->get<std::string>();
    return out;
  }
  if (const Json* regex = optional(pattern, "Regex")) {
    if (!regex->is_string()) fail_at(child_path(pattern_path, "Regex"), "expected a string");
    try {
      // Compiled once at load and held by a shared pointer, so copies of the pattern use the same
      // compiled regex.
      out.regex = std::make_shared<const OnigPattern>(regex->get<std::string>());
    } catch (const Error& error) {
      // Rethrown with the JSON path, which the regex class does not know.
      fail_at(child_path(pattern_path, "Regex"), error.message());
    }
    return out;
  }
  fail_at(pattern_path, "expected {\"String\": ...} or {\"Regex\": ...}");
}

}  // namespace tolvar::knowledge::embed::detail
