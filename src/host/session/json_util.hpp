#pragma once

// Small lookups over untyped JSON: a member of a value that is not an object
// is simply absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvar::host::session {

using Json = nlohmann::json;

inline const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

inline const Json* member(const Json* value, std::string_view key) {
  return value ? member(*value, key) : nullptr;
}

// The member's text when it is a JSON string.
inline std::optional<std::string> string_member(const Json* value, std::string_view key) {
  const Json* found = member(value, key);
  if (found && found->is_string()) return found->get<std::string>();
  return std::nullopt;
}
inline std::optional<std::string> string_member(const Json& value, std::string_view key) {
  return string_member(&value, key);
}

// A non-negative whole number, else nothing.
inline std::optional<std::uint64_t> whole_number(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Compact text; invalid UTF-8 inside strings is replaced, so it never fails.
inline std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

inline std::uint32_t saturate_u32(std::uint64_t n) {
  return n > 0xffffffffULL ? 0xffffffffu : static_cast<std::uint32_t>(n);
}

}  // namespace tolvar::host::session
