/*
 * Converts languages to and from bytes and written codes, and keeps the current language in one
 * atomic byte. `set_lang` stores the enum value and `current_lang` reads it back through
 * `lang_from_byte`, so readers get a declared enumerator whatever the byte holds. Parsing a code
 * leaves the current language alone.
 */
#include "i18n/lang.hpp"

#include <algorithm>
#include <atomic>
#include <string>

#include "core/text.hpp"

namespace tolvar::i18n {

namespace {

// The one piece of process-wide state: relaxed ordering suffices, the byte is
// read whole and carries no other data with it.
std::atomic<std::uint8_t> g_current_lang{0};

struct CodeEntry {
  std::string_view code;
  Lang lang;
};

// Codes stand here in lower case with hyphens, the form `parse_lang_code` brings its input to; an
// entry such as "zh_TW" would never match.
constexpr CodeEntry kAcceptedCodes[] = {
    {"zh", Lang::ZhCn},    {"cn", Lang::ZhCn},      {"zh-cn", Lang::ZhCn}, {"zh-hans", Lang::ZhCn},
    {"tw", Lang::ZhTw},    {"zh-tw", Lang::ZhTw},   {"zh-hk", Lang::ZhTw}, {"zh-hant", Lang::ZhTw},
    {"c", Lang::En},       {"en", Lang::En},        {"en-us", Lang::En},   {"en-gb", Lang::En},
    {"posix", Lang::En},
};

}  // namespace

std::string_view code(Lang lang) noexcept {
  switch (lang) {
    case Lang::ZhTw: return "zh-TW";
    case Lang::En: return "en";
    case Lang::ZhCn: break;
  }
  return "zh-CN";
}

std::string_view native_name(Lang lang) noexcept {
  switch (lang) {
    case Lang::ZhTw: return "繁體中文";
    case Lang::En: return "English";
    case Lang::ZhCn: break;
  }
  return "简体中文";
}

Lang lang_from_byte(std::uint8_t value) noexcept {
  switch (value) {
    case 1: return Lang::ZhTw;
    case 2: return Lang::En;
    default: return Lang::ZhCn;
  }
}

Lang current_lang() noexcept { return lang_from_byte(g_current_lang.load(std::memory_order_relaxed)); }

void set_lang(Lang lang) noexcept {
  g_current_lang.store(static_cast<std::uint8_t>(lang), std::memory_order_relaxed);
}

std::optional<Lang> parse_lang_code(std::string_view text) {
  const std::string_view trimmed = tolvar::text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  std::string normalized = tolvar::text::to_lower_ascii(trimmed);
  // "zh_Hant" has become "zh_hant" and now turns into "zh-hant", which gives ZhTw. The whole code
  // must match, so "en_AU" finds nothing here.
  std::replace(normalized.begin(), normalized.end(), '_', '-');
  for (const CodeEntry& entry : kAcceptedCodes) {
    if (entry.code == normalized) return entry.lang;
  }
  return std::nullopt;
}

}  // namespace tolvar::i18n
