#pragma once

// Lenient reading of a base's JSON Lines output: a line is trimmed and used
// only when it starts with "{" and parses as a JSON object.

#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvar::host {

std::optional<nlohmann::json> parse_object_line(std::string_view line);

// Calls `visit` with every usable object of a whole output text, in order
// (lines split at "\n", a "\r" before it dropped).
void for_each_object_line(std::string_view output, const std::function<void(const nlohmann::json&)>& visit);

// The string under `key` of an object, or nullptr.
const std::string* string_field(const nlohmann::json& object, const char* key);

// A JSON integer of zero or more under `key`, else 0.
std::uint64_t count_field(const nlohmann::json& object, const char* key);

}  // namespace tolvar::host
