/*
 * Chooses the interface language from a configured code or a locale variable and records what
 * decided it. The `resolve_locale` overload that takes a reader holds the rules; the others supply
 * the process environment or keep only the language. Only `apply_locale` stores the result, so
 * until it runs lookups keep using the earlier current language.
 */
#include "i18n/locale.hpp"

#include "core/env.hpp"
#include "core/text.hpp"

namespace tolvar::i18n {

namespace {

constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

struct LocaleVariable {
  const char* name;
  std::string value;
};

std::optional<LocaleVariable> first_locale_variable(const EnvReader& read_env) {
  for (const char* name : kLocaleVariables) {
    auto value = read_env(name);
    if (value && !value->empty()) return LocaleVariable{name, std::move(*value)};
  }
  return std::nullopt;
}

bool locale_value_contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (text.find(part) != std::string_view::npos) return true;
  }
  return false;
}

// "zh_TW.UTF-8@euro" reads as "zh_TW"; a LANGUAGE list "en_US:en" as "en_US".
std::string_view locale_code_part(std::string_view value) {
  // A value that begins with one of these characters, such as ":en", leaves an empty code, which
  // names no language.
  const std::size_t cut = value.find_first_of(".@:");
  return cut == std::string_view::npos ? value : value.substr(0, cut);
}

std::optional<Lang> lang_of_locale_value(std::string_view raw) {
  // The prefix and region tests below compare with lower-case text, so "zh_HK" has to become
  // "zh_hk" first.
  const std::string code = tolvar::text::to_lower_ascii(locale_code_part(raw));
  if (auto lang = parse_lang_code(code)) return lang;
  if (code.starts_with("zh")) {
    // Reached by codes missing from the exact table: "zh_hant_hk" contains "hk" and gives ZhTw,
    // "zh_sg" contains none of the parts and gives ZhCn.
    return locale_value_contains_any(code, {"tw", "hk", "mo", "hant"}) ? Lang::ZhTw : Lang::ZhCn;
  }
  if (code.starts_with("en")) return Lang::En;
  return std::nullopt;
}

}  // namespace

LocaleChoice resolve_locale(std::optional<std::string_view> configured_lang, const EnvReader& read_env) {
  if (configured_lang) {
    if (auto lang = parse_lang_code(*configured_lang)) {
      return LocaleChoice{*lang, LocaleSource::Config, std::string(*configured_lang)};
    }
  }
  // An unrecognised configured code ends up here too, and `detail` then speaks only of the
  // environment.
  const auto variable = first_locale_variable(read_env);
  if (!variable) return LocaleChoice{Lang::En, LocaleSource::Default, {}};
  std::string detail = std::string(variable->name) + "=" + variable->value;
  if (auto lang = lang_of_locale_value(variable->value)) {
    return LocaleChoice{*lang, LocaleSource::Environment, std::move(detail)};
  }
  // With LANG=de_DE.UTF-8 the result is English with source Default, and `detail` still holds
  // "LANG=de_DE.UTF-8".
  return LocaleChoice{Lang::En, LocaleSource::Default, std::move(detail)};
}

Lang detect_locale(std::optional<std::string_view> configured_lang, const EnvReader& read_env) {
  return resolve_locale(configured_lang, read_env).lang;
}

LocaleChoice resolve_locale(std::optional<std::string_view> configured_lang) {
  return resolve_locale(configured_lang, [](const char* name) { return tolvar::env::get(name); });
}

Lang detect_locale(std::optional<std::string_view> configured_lang) {
  return resolve_locale(configured_lang).lang;
}

Lang apply_locale(std::optional<std::string_view> configured_lang) {
  const Lang lang = detect_locale(configured_lang);
  set_lang(lang);
  return lang;
}

}  // namespace tolvar::i18n
