#pragma once

// The parsed catalogs behind the lookups (internal to the i18n area and its
// tests).

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "i18n/lang.hpp"

namespace tolvar::i18n::detail {

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using CatalogMap = std::unordered_map<std::string, std::string, TransparentHash, std::equal_to<>>;

// One catalog source as a map from key to text; a source that is not TOML, or
// holds any value that is not a string, gives an empty map.
CatalogMap parse_catalog(std::string_view source);

// The embedded source text of a language's catalog.
std::string_view embedded_catalog_source(Lang lang) noexcept;

// The three catalogs indexed by Lang (zh-CN, zh-TW, en).
using CatalogTable = std::array<CatalogMap, 3>;

// The table of the embedded catalogs, built on first use.
const CatalogTable& catalog_table();

// The text of `key` in `lang` of `table`, falling back to zh-CN; nothing when
// neither has it.
std::optional<std::string_view> lookup(const CatalogTable& table, Lang lang, std::string_view key);

}  // namespace tolvar::i18n::detail
