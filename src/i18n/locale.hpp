#pragma once

// Resolving the interface language from the user's configured code and the
// locale environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/lang.hpp"

namespace tolvar::i18n {

// Reads one environment variable: its value, or nothing when unset or not valid UTF-8.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The interface language, first rule that yields one wins:
//  1. the configured code, when `parse_lang_code` recognises it;
//  2. the first of LC_ALL, LC_MESSAGES, LANG, LANGUAGE that is set and not empty
//     (later ones are not read even when this one proves useless): ignored when
//     one character long; a value starting with "zh" gives ZhTw when it contains
//     "tw", "hk", "mo" or "hant" anywhere, else ZhCn; a value starting with "en"
//     gives En; any other value gives ZhCn;
//  3. ZhCn.
// The desktop display-language query some systems offer has no POSIX
// counterpart, so a non-Chinese locale value decides directly.
// Never fails and changes nothing.
Lang detect_locale(std::optional<std::string_view> configured_lang, const EnvReader& read_env);

// As above, reading the process environment.
Lang detect_locale(std::optional<std::string_view> configured_lang);

// Resolves with `detect_locale`, stores the result as the current language and returns it.
Lang apply_locale(std::optional<std::string_view> configured_lang);

}  // namespace tolvar::i18n
