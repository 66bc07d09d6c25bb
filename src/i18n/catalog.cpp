#include "i18n/catalog.hpp"

#include <toml++/toml.h>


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

const CatalogTable& catalog_table() {
  // A function-local static is initialised exactly once, other threads waiting
  // until it is complete; it is never released before the process ends.
  static const CatalogTable table = {
      parse_catalog(embedded_catalog_source(Lang::ZhCn)),
      parse_catalog(embedded_catalog_source(Lang::ZhTw)),
      parse_catalog(embedded_catalog_source(Lang::En)),
  };
  return table;
}

std::optional<std::string_view> lookup(const CatalogTable& table, Lang lang, std::string_view key) {
  const auto& own = table[static_cast<std::size_t>(lang)];
  if (auto it = own.find(key); it != own.end()) return std::string_view(it->second);
  const auto& fallback = table[static_cast<std::size_t>(Lang::ZhCn)];
  if (auto it = fallback.find(key); it != fallback.end()) return std::string_view(it->second);
  return std::nullopt;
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
  return detail::lookup(detail::catalog_table(), current_lang(), key).value_or(std::string_view{});
}

std::string t_args(std::string_view key, std::span<const std::string_view> args) {
  return fill_placeholders(t(key), args);
}

std::string t_args(std::string_view key, std::initializer_list<std::string_view> args) {
  return t_args(key, std::span<const std::string_view>(args.begin(), args.size()));
}

std::string_view t_in(Lang lang, std::string_view key) {
  return detail::lookup(detail::catalog_table(), lang, key).value_or(key);
}

std::string t_args_in(Lang lang, std::string_view key, std::span<const std::string_view> args) {
  return fill_placeholders(t_in(lang, key), args);
}

std::string t_args_in(Lang lang, std::string_view key, std::initializer_list<std::string_view> args) {
  return t_args_in(lang, key, std::span<const std::string_view>(args.begin(), args.size()));
}

}  // namespace tolvar::i18n
