#pragma once

// Resolving the interface language from the user's configured code and the
// locale environment.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/lang.hpp"

namespace tolvar::i18n {

// Reads one environment variable: its value, or nothing when unset or not valid UTF-8.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// Where the language in force came from, so `doctor` can say why.
enum class LocaleSource : std::uint8_t { Config, Environment, Default };

struct LocaleChoice {
  Lang lang = Lang::En;
  LocaleSource source = LocaleSource::Default;
  // The configured code or "NAME=value" of the variable that decided (or
  // that was read and named no language we have); empty when none was read.
  std::string detail;
};

// The interface language, first rule that yields one wins:
//  1. the configured code, when `parse_lang_code` recognises it;
//  2. the first of LC_ALL, LC_MESSAGES, LANG, LANGUAGE that is set and not
//     empty (later ones are not read even when this one proves useless; of a
//     LANGUAGE list only the first entry counts), with any ".encoding" or
//     "@modifier" cut off: a code `parse_lang_code` knows ("C", "POSIX",
//     "en_US", "zh_TW"); else a value starting with "zh" gives ZhTw when it
//     contains "tw", "hk", "mo" or "hant", else ZhCn; a value starting with
//     "en" gives En;
//  3. English, the language a locale without a catalog of its own reads best.
// Never fails and changes nothing.
LocaleChoice resolve_locale(std::optional<std::string_view> configured_lang, const EnvReader& read_env);

Lang detect_locale(std::optional<std::string_view> configured_lang, const EnvReader& read_env);

// As above, reading the process environment.
Lang detect_locale(std::optional<std::string_view> configured_lang);
LocaleChoice resolve_locale(std::optional<std::string_view> configured_lang);

// Resolves with `detect_locale`, stores the result as the current language and returns it.
Lang apply_locale(std::optional<std::string_view> configured_lang);

}  // namespace tolvar::i18n
