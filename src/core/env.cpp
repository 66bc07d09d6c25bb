/*
 * Reads settings from the process environment, where a bad value never raises an error. The number
 * and word readers all go through one lookup, so an unset variable and one with invalid UTF-8 both
 * end as the fallback or false.
 */
#include "core/env.hpp"

#include <cstdlib>

#include "core/text.hpp"

namespace tolvar::env {

std::optional<std::string> get(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept {
  // A single plus is allowed; "+" alone and "++5" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, which would wrap: after 1844674407370955161 a digit 5 still
    // fits, a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {

std::uint64_t seconds_from(std::optional<std::string> value, bool trimmed, std::uint64_t fallback) {
  if (!value) return fallback;
  const std::string_view text = trimmed ? text::trim(*value) : std::string_view(*value);
  const auto parsed = parse_u64(text);
  // Zero takes the fallback too, just like text that is no number.
  return parsed && *parsed != 0 ? *parsed : fallback;
}

bool is_one_of(const std::optional<std::string>& value, std::initializer_list<std::string_view> words) {
  if (!value) return false;
  for (std::string_view w : words)
    if (*value == w) return true;
  return false;
}

}  // namespace

std::uint64_t seconds_raw(const char* name, std::uint64_t fallback) {
  return seconds_from(get(name), false, fallback);
}

std::uint64_t seconds_trimmed(const char* name, std::uint64_t fallback) {
  return seconds_from(get(name), true, fallback);
}

// "True" or "on " is not accepted, and such a value is no off word either.
bool on_word_exact(const char* name) { return is_one_of(get(name), {"1", "true", "on"}); }

bool off_word_exact(const char* name) { return is_one_of(get(name), {"0", "false", "off"}); }

bool yes_word_trimmed(const char* name) {
  const auto value = get(name);
  if (!value) return false;
  // " YES " passes, but "on" is not among these words.
  const std::string word = text::to_lower_ascii(text::trim(*value));
  return word == "1" || word == "true" || word == "yes";
}

}  // namespace tolvar::env
