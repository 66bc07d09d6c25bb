#include "i18n/locale.hpp"

#include "core/env.hpp"
#include "core/text.hpp"

namespace tolvar::i18n {

namespace {

constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

std::optional<std::string> first_locale_value(const EnvReader& read_env) {
  for (const char* name : kLocaleVariables) {
    auto value = read_env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (text.find(part) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

Lang detect_locale(std::optional<std::string_view> configured_lang, const EnvReader& read_env) {
  if (configured_lang) {
    if (auto lang = parse_lang_code(*configured_lang)) return *lang;
  }
  const auto raw = first_locale_value(read_env);
  if (!raw) return Lang::ZhCn;
  const std::string value = tolvar::text::to_lower_ascii(*raw);
  if (tolvar::text::char_count(value) == 1) return Lang::ZhCn;
  if (value.starts_with("zh")) {
    return contains_any(value, {"tw", "hk", "mo", "hant"}) ? Lang::ZhTw : Lang::ZhCn;
  }
  return value.starts_with("en") ? Lang::En : Lang::ZhCn;
}

Lang detect_locale(std::optional<std::string_view> configured_lang) {
  return detect_locale(configured_lang, [](const char* name) { return tolvar::env::get(name); });
}

Lang apply_locale(std::optional<std::string_view> configured_lang) {
  const Lang lang = detect_locale(configured_lang);
  set_lang(lang);
  return lang;
}

}  // namespace tolvar::i18n
