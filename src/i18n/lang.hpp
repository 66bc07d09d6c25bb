#pragma once

// The interface language and the one process-wide current language.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvar::i18n {

// The value is the index of the language's catalog and the order in which the
// languages are offered to the user. ZhCn is the default and the fallback.
enum class Lang : std::uint8_t { ZhCn = 0, ZhTw = 1, En = 2 };

inline constexpr Lang kAllLangs[] = {Lang::ZhCn, Lang::ZhTw, Lang::En};

// "zh-CN", "zh-TW" or "en".
std::string_view code(Lang lang) noexcept;

// The language's own name: "简体中文", "繁體中文" or "English".
std::string_view native_name(Lang lang) noexcept;

// Maps a stored byte to a language: 1 is ZhTw, 2 is En, anything else ZhCn.
Lang lang_from_byte(std::uint8_t value) noexcept;

// The process-wide current language (ZhCn at process start).
Lang current_lang() noexcept;

// Replaces the process-wide current language; the next lookup uses it.
void set_lang(Lang lang) noexcept;

// A written language code ("zh_CN", " en ", "zh-Hant", "C", ...) as a language;
// nothing when it names none of the accepted codes. Never fails.
std::optional<Lang> parse_lang_code(std::string_view text);

}  // namespace tolvar::i18n
