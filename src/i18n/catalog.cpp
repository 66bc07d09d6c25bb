#include "i18n/catalog.hpp"

#include <toml++/toml.h>

#include <array>
#include <mutex>
#include <optional>

#include "core/text.hpp"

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

namespace {

// The catalogs are written in a plain subset of TOML: comments, blank lines
// and `"key" = "text"` lines whose text uses only the common escapes. Read
// by hand, that subset costs a small part of a general TOML parse, which
// was most of a short command's start. Anything outside it (another value
// type, an unusual escape, a table, a repeated key) returns nothing, and the
// general parser decides, so both readings always agree.
class PlainCatalogReader {
 public:
  explicit PlainCatalogReader(std::string_view source) : source_(source) {}

  std::optional<CatalogMap> read() {
    if (!text::is_valid_utf8(source_)) return std::nullopt;
    CatalogMap map;
    map.reserve(source_.size() / 64);
    while (pos_ < source_.size()) {
      skip_blanks();
      if (at_line_end()) {
        if (!end_line()) return std::nullopt;
        continue;
      }
      if (peek() == '#') {
        if (!skip_comment() || !end_line()) return std::nullopt;
        continue;
      }
      std::string key;
      std::string value;
      if (!read_key(key)) return std::nullopt;
      skip_blanks();
      if (!take('=')) return std::nullopt;
      skip_blanks();
      if (!read_value(value)) return std::nullopt;
      skip_blanks();
      if (peek() == '#' && !skip_comment()) return std::nullopt;
      if (!end_line()) return std::nullopt;
      if (!map.emplace(std::move(key), std::move(value)).second) return std::nullopt;
    }
    return map;
  }

 private:
  char peek() const { return pos_ < source_.size() ? source_[pos_] : '\0'; }
  bool take(char c) {
    if (peek() != c || pos_ >= source_.size()) return false;
    ++pos_;
    return true;
  }
  void skip_blanks() {
    while (pos_ < source_.size() && (source_[pos_] == ' ' || source_[pos_] == '\t')) ++pos_;
  }
  bool at_line_end() const { return pos_ >= source_.size() || source_[pos_] == '\n' || source_[pos_] == '\r'; }
  // A line ends in LF, CRLF or the end of the text.
  bool end_line() {
    if (pos_ >= source_.size()) return true;
    if (source_[pos_] == '\r') ++pos_;
    return take('\n');
  }
  // Control characters other than tab are not allowed in a comment.
  bool skip_comment() {
    ++pos_;
    while (pos_ < source_.size() && source_[pos_] != '\n' && source_[pos_] != '\r') {
      const auto c = static_cast<unsigned char>(source_[pos_]);
      if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
      ++pos_;
    }
    return true;
  }
  // A quoted key without escapes.
  bool read_key(std::string& out) {
    if (!take('"')) return false;
    const std::size_t start = pos_;
    while (pos_ < source_.size() && source_[pos_] != '"') {
      const auto c = static_cast<unsigned char>(source_[pos_]);
      if (c == '\\' || (c < 0x20 && c != '\t') || c == 0x7f) return false;
      ++pos_;
    }
    out.assign(source_.substr(start, pos_ - start));
    return take('"');
  }
  // A basic string on one line with \n, \t, \r, \" and \\ as its only escapes.
  bool read_value(std::string& out) {
    if (!take('"')) return false;
    if (peek() == '"') {  // `""` is empty, `"""` opens a multi-line string
      ++pos_;
      return peek() != '"';
    }
    while (pos_ < source_.size()) {
      const std::size_t start = pos_;
      while (pos_ < source_.size()) {
        const auto c = static_cast<unsigned char>(source_[pos_]);
        if (c == '"' || c == '\\') break;
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
        ++pos_;
      }
      out.append(source_.substr(start, pos_ - start));
      if (pos_ >= source_.size()) return false;
      if (source_[pos_++] == '"') return true;
      switch (peek()) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        default: return false;
      }
      ++pos_;
    }
    return false;
  }

  std::string_view source_;
  std::size_t pos_ = 0;
};

}  // namespace

CatalogMap parse_catalog(std::string_view source) {
  if (std::optional<CatalogMap> plain = PlainCatalogReader(source).read()) return std::move(*plain);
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
// exactly once per language, other threads waiting until it is complete.
// Never destroyed: freeing a parsed catalog's thousands of strings is most of
// what a command does at its exit, and a lookup from another static object's
// destructor still finds its text.
struct EmbeddedCatalogs {
  std::array<std::once_flag, 3> parsed;
  CatalogTable table;
};

EmbeddedCatalogs& embedded_catalogs() {
  static EmbeddedCatalogs& catalogs = *new EmbeddedCatalogs;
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

std::string_view list_separator(Lang lang, ListKind kind) noexcept {
  const bool items = kind == ListKind::Items;
  if (lang == Lang::En) return items ? ", " : "; ";
  return items ? "、" : "；";
}

std::string join_list(std::span<const std::string> items, ListKind kind, std::size_t limit) {
  const std::string_view separator = list_separator(current_lang(), kind);
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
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
