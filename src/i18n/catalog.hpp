#pragma once

// Lookup of user-facing texts by flat dotted key in the three embedded
// catalogs. The catalogs are parsed once, on the first lookup, and never
// change afterwards, so returned views stay valid for the whole run.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "i18n/lang.hpp"

namespace tolvar::i18n {

// The text in the current language, else the zh-CN text, else empty.
std::string_view t(std::string_view key);

// As `t`, with the "{}" placeholders filled from `args` left to right.
std::string t_args(std::string_view key, std::span<const std::string_view> args);
std::string t_args(std::string_view key, std::initializer_list<std::string_view> args);

// The text in `lang`, else the zh-CN text, else the key itself (the view then
// points into the caller's key).
std::string_view t_in(Lang lang, std::string_view key);

// As `t_in`, with the "{}" placeholders filled from `args` left to right.
std::string t_args_in(Lang lang, std::string_view key, std::span<const std::string_view> args);
std::string t_args_in(Lang lang, std::string_view key, std::initializer_list<std::string_view> args);

// Fills each "{}" of `text`, left to right, with the next argument. Inserted
// text is never searched again; surplus placeholders stay, surplus arguments
// are dropped.
std::string fill_placeholders(std::string_view text, std::span<const std::string_view> args);

// What a list in running text separates: items of one enumeration, or
// clauses that each say something of their own.
enum class ListKind { Items, Clauses };

// The separator of `kind` in `lang`: ", " and "; " in English, "、" and "；"
// in Chinese (full width, no space: a Chinese sentence keeps one width).
std::string_view list_separator(Lang lang, ListKind kind) noexcept;

// The first `limit` of `items` joined by the current language's separator.
std::string join_list(std::span<const std::string> items, ListKind kind = ListKind::Items,
                      std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace tolvar::i18n
