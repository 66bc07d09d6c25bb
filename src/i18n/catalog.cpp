#include "i18n/catalog.hpp"

#include <toml++/toml.h>

#include <array>
#include <mutex>

#include "i18n/catalog_table.hpp"

// The three catalog files are linked into the library by the build (see this
// folder's CMakeLists.txt); each is followed by one NUL byte.
extern "C" const char tolvar_catalog_zh_CN_begin[];
extern "C" const char tolvar_catalog_zh_CN_end[];
extern "C" const char tolvar_catalog_zh_TW_begin[];
extern "C" const char tolvar_catalog_zh_TW_end[];
extern "C" const char tolvar_catalog_en_begin[];
extern "C" const char tolvar_catalog_en_end[];

namespace tolvar::i18n {

namespace detail {

CatalogMap parse_catalog(std::string_view source) {
  CatalogMap map;
  try {
    const toml::table root = toml::parse(source);
    map.reserve(root.size());
    for (const auto& [key, node] : root) {
      const auto* value = node.as_string();
      if (value == nullptr) return {};
      map.emplace(std::string(key.str()), value->get());
    }
  } catch (const toml::parse_error&) {
    return {};
  }
  return map;
}

std::string_view embedded_catalog_source(Lang lang) noexcept {
  const auto view = [](const char* begin, const char* end) {
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
  };
  switch (lang) {
    case Lang::ZhTw: return view(tolvar_catalog_zh_TW_begin, tolvar_catalog_zh_TW_end);
    case Lang::En: return view(tolvar_catalog_en_begin, tolvar_catalog_en_end);
    case Lang::ZhCn: break;
  }
  return view(tolvar_catalog_zh_CN_begin, tolvar_catalog_zh_CN_end);
}

namespace {

// Each language's catalog is parsed on its first lookup: a process reads
// one language (zh-CN too only for a key its own catalog lacks), and
// parsing all three made up most of a short command's start. Initialised
// exactly once per language, other threads waiting until it is complete;
// never released before the process ends.
struct EmbeddedCatalogs {
  std::array<std::once_flag, 3> parsed;
  CatalogTable table;
};

EmbeddedCatalogs& embedded_catalogs() {
  static EmbeddedCatalogs catalogs;
  return catalogs;
}

const CatalogMap& embedded_catalog(Lang lang) {
  EmbeddedCatalogs& catalogs = embedded_catalogs();
  const auto index = static_cast<std::size_t>(lang);
  std::call_once(catalogs.parsed[index],
                 [&] { catalogs.table[index] = parse_catalog(embedded_catalog_source(lang)); });
  return catalogs.table[index];
}

// The text of `key` in `catalog_of(lang)`, falling back to zh-CN's; zh-CN's
// catalog is asked for only when the own one lacks the key.
template <class CatalogOf>
std::optional<std::string_view> find_with_fallback(const CatalogOf& catalog_of, Lang lang, std::string_view key) {
  const CatalogMap& own = catalog_of(lang);
  if (auto it = own.find(key); it != own.end()) return std::string_view(it->second);
  const CatalogMap& fallback = catalog_of(Lang::ZhCn);
  if (auto it = fallback.find(key); it != fallback.end()) return std::string_view(it->second);
  return std::nullopt;
}

// `lookup` over the embedded catalogs, parsing only those it reads.
std::optional<std::string_view> lookup_embedded(Lang lang, std::string_view key) {
  return find_with_fallback(embedded_catalog, lang, key);
}

}  // namespace

const CatalogTable& catalog_table() {
  for (const Lang lang : {Lang::ZhCn, Lang::ZhTw, Lang::En}) (void)embedded_catalog(lang);
  return embedded_catalogs().table;
}

std::optional<std::string_view> lookup(const CatalogTable& table, Lang lang, std::string_view key) {
  const auto catalog_of = [&](Lang which) -> const CatalogMap& { return table[static_cast<std::size_t>(which)]; };
  return find_with_fallback(catalog_of, lang, key);
}

}  // namespace detail

std::string fill_placeholders(std::string_view text, std::span<const std::string_view> args) {
  std::string result(text);
  std::size_t pos = 0;
  for (std::string_view arg : args) {
    const std::size_t at = result.find("{}", pos);
    if (at == std::string::npos) break;
    result.replace(at, 2, arg);
    pos = at + arg.size();
  }
  return result;
}

std::string_view t(std::string_view key) {
  return detail::lookup_embedded(current_lang(), key).value_or(std::string_view{});
}

std::string t_args(std::string_view key, std::span<const std::string_view> args) {
  return fill_placeholders(t(key), args);
}

std::string t_args(std::string_view key, std::initializer_list<std::string_view> args) {
  return t_args(key, std::span<const std::string_view>(args.begin(), args.size()));
}

std::string_view t_in(Lang lang, std::string_view key) {
  return detail::lookup_embedded(lang, key).value_or(key);
}

std::string t_args_in(Lang lang, std::string_view key, std::span<const std::string_view> args) {
  return fill_placeholders(t_in(lang, key), args);
}

std::string t_args_in(Lang lang, std::string_view key, std::initializer_list<std::string_view> args) {
  return t_args_in(lang, key, std::span<const std::string_view>(args.begin(), args.size()));
}

}  // namespace tolvar::i18n
