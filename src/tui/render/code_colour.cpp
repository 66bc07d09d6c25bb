/*
 * Splits one source line into coloured spans and remembers the result per thread. highlight_line
 * first makes the text valid UTF-8, then looks it up by a hash of line, language and theme; on a
 * miss lex_line scans it and the spans are stored. The scan settles whole-line cases first, then
 * walks character by character, feeding a Lexer that gathers words and plain text and emits
 * strings, numbers, operators and comments directly. Each line is lexed on its own, so a string or
 * comment that spans lines is not carried over.
 */
#include "tui/render/code_colour.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "core/hashes.hpp"
#include "core/text.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Span;

constexpr std::string_view kRustKeywords[] = {
    "fn",   "let",   "mut",   "pub",   "use",  "mod",      "struct", "enum",  "trait", "impl",
    "for",  "while", "loop",  "if",    "else", "match",    "return", "self",  "Self",  "where",
    "async", "await", "move", "ref",   "const", "static",  "type",   "as",    "in",    "break",
    "continue", "dyn", "crate", "super", "unsafe", "true", "false"};
constexpr std::string_view kPythonKeywords[] = {
    "def",   "class",  "return", "if",     "elif",   "else",  "for",  "while", "import",   "from",
    "as",    "with",   "try",    "except", "finally", "raise", "yield", "lambda", "pass",  "break",
    "continue", "in",  "is",     "not",    "and",    "or",    "None", "True",  "False",    "async",
    "await", "global", "nonlocal", "del",  "assert"};
constexpr std::string_view kScriptKeywords[] = {
    "function", "const",  "let",     "var",      "return",    "if",       "else",    "for",       "while",
    "switch",   "case",   "break",   "continue", "class",     "extends",  "new",     "this",      "import",
    "export",   "from",   "default", "async",    "await",     "yield",    "try",     "catch",     "finally",
    "throw",    "typeof", "instanceof", "in",    "of",        "null",     "undefined", "true",    "false",
    "interface", "type",  "enum",    "public",   "private",   "protected", "readonly"};
constexpr std::string_view kGoKeywords[] = {
    "func",  "package", "import", "var",    "const",  "type",   "struct", "interface",   "map",
    "chan",  "go",      "defer",  "return", "if",     "else",   "for",    "range",       "switch",
    "case",  "select",  "break",  "continue", "fallthrough", "nil", "true", "false"};
constexpr std::string_view kSqlKeywords[] = {
    "select", "from",    "where",   "insert", "into",  "values", "update", "set",   "delete",
    "create", "table",   "drop",    "alter",  "join",  "left",   "right",  "inner", "outer",
    "on",     "group",   "by",      "order",  "having", "limit", "and",    "or",    "not",
    "null",   "as",      "primary", "key",    "foreign", "references", "index"};
constexpr std::string_view kDefaultKeywords[] = {
    "function", "fn", "def", "class", "struct", "return", "if", "else", "for",
    "while", "import", "from", "const", "let", "var", "true", "false", "null", "public", "private"};

constexpr std::string_view kPrimitiveTypes[] = {
    "u8",  "i8",  "int",   "str",  "u16",  "u32",  "u64",    "i16",   "i32",   "i64",    "f32",
    "f64", "bool", "char", "void", "byte", "float", "usize", "isize", "double", "string", "number", "boolean"};

// Brackets and punctuation count as operators too. All are single ASCII bytes, which the lookup in
// lex_line relies on.
constexpr std::string_view kOperators = "+-*/%=<>!&|^~?:.,;(){}[]";

template <std::size_t N>
bool contains(const std::string_view (&words)[N], std::string_view word) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

enum class Keywords { Rust, Python, Script, Go, Sql, Default };

// Maps the aliases of a language to one keyword list. The comparison is exact, so a name in
// another case, like an unknown or absent one, gets the default list.
Keywords keywords_for(std::optional<std::string_view> language) {
  if (!language) return Keywords::Default;
  const std::string_view l = *language;
  if (l == "rs" || l == "rust") return Keywords::Rust;
  if (l == "py" || l == "python") return Keywords::Python;
  if (l == "js" || l == "ts" || l == "jsx" || l == "tsx" || l == "javascript" || l == "typescript") {
    return Keywords::Script;
  }
  if (l == "go" || l == "golang") return Keywords::Go;
  if (l == "sql") return Keywords::Sql;
  return Keywords::Default;
}

bool is_keyword(Keywords list, std::string_view word) {
  switch (list) {
    case Keywords::Rust: return contains(kRustKeywords, word);
    case Keywords::Python: return contains(kPythonKeywords, word);
    case Keywords::Script: return contains(kScriptKeywords, word);
    case Keywords::Go: return contains(kGoKeywords, word);
    case Keywords::Sql: return contains(kSqlKeywords, word);
    case Keywords::Default: return contains(kDefaultKeywords, word);
  }
  // Reached only for a value outside the enumeration.
  return false;
}

// An empty result means that no comment syntax is known. Callers must test for that before using
// it as a prefix, since every string starts with the empty string and the whole line would turn
// muted.
std::string_view comment_marker(std::optional<std::string_view> language) {
  if (!language) return {};
  static constexpr std::string_view kSlash[] = {
      "rs",   "js",   "ts",    "go",    "kt",    "cpp",   "c++",   "hpp",    "jsx",        "tsx",        "php", "rust",
      "java", "dart", "json",  "swift", "scala", "json5", "golang", "kotlin", "javascript", "typescript", "c",   "h"};
  static constexpr std::string_view kHash[] = {
      "py",   "rb",   "sh",   "zsh",  "yml",   "ini",    "ruby",     "bash",
      "yaml", "toml", "perl", "shell", "python", "makefile", "dockerfile", "r"};
  static constexpr std::string_view kDash[] = {"hs", "sql", "lua", "haskell"};
  if (contains(kSlash, *language)) return "//";
  if (contains(kHash, *language)) return "#";
  if (contains(kDash, *language)) return "--";
  return {};
}

bool is_upper_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0x80 && u_isUUppercase(static_cast<UChar32>(c))); }

// Digits are left out on purpose of the scan: they may continue a word but not start one, and
// lex_line decides which case applies.
bool is_word_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_' ||
         (c >= 0x80 && u_isUAlphabetic(static_cast<UChar32>(c)));
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Collects spans in line order. The pending text is one run of a single kind, either a word or
// plain text, and is turned into a span when the kind changes or flush_token is called.
class Lexer {
 public:
  Lexer(Keywords keywords, Theme theme) : keywords_(keywords), theme_(theme) {}

  // Writes past the pending run, so the caller must flush first or the spans come out in the wrong
  // order.
  void append(std::string_view text, Role role) { spans_.emplace_back(std::string(text), toolkit::fg(theme_[role])); }

  // Colours the pending run as a whole, because a word can be classified only once it is complete.
  // Plain runs keep the text colour, and an empty run adds no span.
  void flush_token() {
    if (pending_.empty()) return;
    Role role = Role::Text;
    if (pending_is_word_) {
      std::size_t pos = 0;
      const char32_t first = text::next_code_point(pending_, pos);
      // Keywords are tested before the capital letter rule, so "Self" in Rust or "None" in Python
      // is purple and not teal like a type name.
      if (is_keyword(keywords_, pending_)) {
        role = Role::Purple;
      } else if (is_upper_letter(first) || contains(kPrimitiveTypes, pending_)) {
        role = Role::Teal;
      }
    }
    append(pending_, role);
    pending_.clear();
    pending_is_word_ = false;
  }

  void add_word(std::string_view c) {
    if (!pending_is_word_ && !pending_.empty()) flush_token();
    pending_is_word_ = true;
    pending_ += c;
  }

  // Needs no assignment to pending_is_word_, since the flush has already reset it to false.
  void add_plain(std::string_view c) {
    if (pending_is_word_) flush_token();
    pending_ += c;
  }

  // Lets a digit join the word before it, so "u8" stays one token and is found among the primitive
  // types.
  bool pending_word() const noexcept { return pending_is_word_ && !pending_.empty(); }
  // Moves the spans out, so this is the last call on a Lexer, after a final flush_token.
  Spans take() { return std::move(spans_); }

 private:
  Keywords keywords_;
  Theme theme_;
  Spans spans_;
  std::string pending_;
  bool pending_is_word_ = false;
};

Spans lex_line(std::string_view line, std::optional<std::string_view> language, Theme theme) {
  const auto single = [&](Role role) { return Spans{Span(std::string(line), toolkit::fg(theme[role]))}; };
  // File header lines that start with "---" or "+++" are not taken for changes; they go on to the
  // ordinary lexer, as do context lines.
  if (language && (*language == "diff" || *language == "patch") && !line.empty()) {
    if (line.starts_with('-') && !line.starts_with("---")) return single(Role::DiffDel);
    if (line.starts_with('+') && !line.starts_with("+++")) return single(Role::DiffAdd);
  }
  const Keywords keywords = keywords_for(language);
  const std::string_view marker = comment_marker(language);
  // The indentation is ignored for the test but stays inside the single muted span, which keeps
  // the joined text equal to the line.
  if (!marker.empty() && text::trim_start(line).starts_with(marker)) return single(Role::Muted);

  Lexer lexer(keywords, theme);
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    // Tested at each token start before anything else, since a marker such as "//" or "--" would
    // otherwise be split into operators. A marker inside quotes is not met here, because the
    // string branch consumes the literal whole: in x = "a//b" // c only the second one starts a
    // comment.
    if (!marker.empty() && line.substr(pos).starts_with(marker)) {
      lexer.flush_token();
      lexer.append(line.substr(pos), Role::Muted);
      pos = line.size();
      break;
    }
    const char32_t c = text::next_code_point(line, pos);
    const std::string_view bytes = line.substr(start, pos - start);
    if (c == U'"' || c == U'\'' || c == U'`') {
      lexer.flush_token();
      std::size_t end = pos;
      // Looks for the same quote character that opened the string. Without one the string colour
      // runs to the end of the line.
      while (end < line.size()) {
        const char b = line[end];
        // Steps over the backslash and the whole character after it, so an escaped quote does not
        // close the string. The bounds tests cover a backslash that ends the line.
        if (b == '\\') {
          end = std::min(line.size(), end + 1);
          if (end < line.size()) text::next_code_point(line, end);
          continue;
        }
        // Moving by single bytes is enough here: in UTF-8 no byte of a multi-byte character equals
        // an ASCII quote, so the scan can stop only on a character boundary.
        ++end;
        if (static_cast<char32_t>(static_cast<unsigned char>(b)) == c) break;
      }
      lexer.append(line.substr(start, end - start), Role::Success);
      pos = end;
    } else if (is_word_char(c)) {
      lexer.add_word(bytes);
    } else if (is_digit(c)) {
      if (lexer.pending_word()) {
        lexer.add_word(bytes);
      } else {
        lexer.flush_token();
        std::size_t end = pos;
        // Letters, underscores and dots extend the number, so "0xFF" and "1_000u64" are one span
        // each. A sign does not: "1e-3" becomes "1e", "-" and "3".
        while (end < line.size()) {
          const char b = line[end];
          const char32_t bc = static_cast<unsigned char>(b);
          if (!(is_digit(bc) || is_ascii_letter(bc) || b == '_' || b == '.')) break;
          ++end;
        }
        lexer.append(line.substr(start, end - start), Role::Orange);
        pos = end;
      }
    } else if (c < 0x80 && kOperators.find(static_cast<char>(c)) != std::string_view::npos) {
      lexer.flush_token();
      lexer.append(bytes, Role::Code);
    } else {
      // Whitespace and other symbols gather here in one run, which also ends the word before them.
      lexer.add_plain(bytes);
    }
  }
  lexer.flush_token();
  Spans spans = lexer.take();
  if (spans.empty()) return single(Role::Text);
  return spans;
}

// The byte 0xFF does not occur in valid UTF-8, so it keeps the fields apart: line "ab" with
// language "c" differs from line "a" with "bc". The last byte holds the two theme flags as 0 to 3;
// any further theme field that alters colours has to be added to it, or a switch would return
// spans in the old colours.
std::uint64_t cache_key(std::string_view line, std::optional<std::string_view> language, Theme theme) {
  std::string key;
  key.reserve(line.size() + (language ? language->size() : 0) + 3);
  key.append(line);
  key.push_back('\xFF');
  if (language) key.append(*language);
  key.push_back('\xFF');
  key.push_back(static_cast<char>((theme.light ? 1 : 0) | (theme.mono ? 2 : 0)));
  return hashes::siphash13(key);
}

// The calling thread's colourings, most recently used first.
class HighlightCache {
 public:
  // The returned pointer lasts only until the entry is replaced or evicted, so callers copy the
  // spans before they store again.
  const Spans* find(std::uint64_t key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

  bool holds(std::uint64_t key) const { return index_.contains(key); }

  void store(std::uint64_t key, Spans spans) {
    if (const auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(spans);
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    order_.emplace_front(key, std::move(spans));
    index_.emplace(key, order_.begin());
    while (order_.size() > kHighlightCacheEntries) {
      // The index entry goes first, because its key is read from the list node that is then
      // destroyed.
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

  std::size_t size() const noexcept { return order_.size(); }

 private:
  using Entry = std::pair<std::uint64_t, Spans>;
  std::list<Entry> order_;
  std::unordered_map<std::uint64_t, std::list<Entry>::iterator> index_;
};

// One cache per thread means that no locking is needed; a line coloured on one thread is coloured
// again on another.
HighlightCache& thread_cache() {
  thread_local HighlightCache cache;
  return cache;
}

}  // namespace

Spans highlight_line(std::string_view line, std::optional<std::string_view> language, Theme theme) {
  // The lexer walks characters, so a line that is not valid UTF-8 is
  // coloured as its lossy decoding.
  std::string repaired;
  if (!text::is_valid_utf8(line)) {
    repaired = text::decode_utf8_lossy(line);
    line = repaired;
  }
  // Computed after the repair, so an ill-formed line shares its entry with its decoded form.
  const std::uint64_t key = cache_key(line, language, theme);
  HighlightCache& cache = thread_cache();
  if (const Spans* hit = cache.find(key)) return *hit;
  Spans spans = lex_line(line, language, theme);
  cache.store(key, spans);
  return spans;
}

std::size_t highlight_cache_size() noexcept { return thread_cache().size(); }

bool highlight_cache_holds(std::string_view line, std::optional<std::string_view> language, Theme theme) {
  return thread_cache().holds(cache_key(line, language, theme));
}

}  // namespace tolvar::tui::render
