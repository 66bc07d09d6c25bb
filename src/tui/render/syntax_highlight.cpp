/*
 * Turns code lines into coloured spans through a chain of tables: fence word to language key, key
 * to definition file, element name to kind word, kind word to palette role. highlight_block
 * expects a key as highlight_key returns it and feeds the lines through one highlighter, whose
 * formatters append to a shared token list that is turned into spans after each line. Definitions
 * are kept per thread; the highlighter, formatters and tokens last for one call.
 */
#include "tui/render/syntax_highlight.hpp"

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/sourcehighlighter.h>

#include <array>
#include <filesystem>
#include <memory>
#include <utility>

namespace tolvar::tui::render {

namespace {

// Where the distribution installs the language definitions.
constexpr std::string_view kLanguageDir = "/usr/share/source-highlight";

// Seven slots fit the longest list, that of cpp; shorter lists leave the rest as empty views,
// which highlight_key skips.
struct KeyWords {
  std::string_view key;
  std::array<std::string_view, 7> words;
};

// A key may stand here without a definition file in the next table: ts, kt and toml map to a key,
// and highlight_block then returns none for them.
constexpr std::array<KeyWords, 27> kFenceWords{{
    {"c", {"c", "h"}},
    {"r", {"r"}},
    {"rs", {"rs", "rust"}},
    {"py", {"py", "py3", "python", "python3"}},
    {"js", {"js", "jsx", "mjs", "cjs", "node", "javascript"}},
    {"ts", {"ts", "tsx", "typescript"}},
    {"go", {"go", "golang"}},
    {"kt", {"kt", "kts", "kotlin"}},
    {"cpp", {"cc", "hh", "cpp", "c++", "cxx", "hpp", "hxx"}},
    {"cs", {"cs", "c#", "csharp"}},
    {"rb", {"rb", "ruby"}},
    {"hs", {"hs", "haskell"}},
    {"sh", {"sh", "zsh", "bash", "shell", "shellscript"}},
    {"md", {"md", "markdown"}},
    {"php", {"php"}},
    {"lua", {"lua"}},
    {"yaml", {"yml", "yaml"}},
    {"sql", {"sql"}},
    {"html", {"htm", "html", "xhtml"}},
    {"xml", {"xml", "svg"}},
    {"css", {"css"}},
    {"java", {"java"}},
    {"dart", {"dart"}},
    {"json", {"json", "json5", "jsonc"}},
    {"toml", {"toml"}},
    {"swift", {"swift"}},
    {"scala", {"scala"}},
}};

// The definition file of each key source-highlight ships a language for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kLanguageFiles{{
    {"c", "c.lang"},          {"r", "r.lang"},         {"rs", "rust.lang"},     {"py", "python.lang"},
    {"js", "javascript.lang"}, {"go", "go.lang"},      {"cpp", "cpp.lang"},     {"cs", "csharp.lang"},
    {"rb", "ruby.lang"},      {"hs", "haskell.lang"},  {"sh", "sh.lang"},       {"php", "php.lang"},
    {"lua", "lua.lang"},      {"sql", "sql.lang"},     {"html", "html.lang"},   {"xml", "xml.lang"},
    {"css", "css.lang"},      {"java", "java.lang"},   {"scala", "scala.lang"},   {"json", "json.lang"},
}};

// source-highlight's element names that differ from the kind words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kElementKinds{{
    {"symbol", "operator"}, {"preproc", "macro"}, {"url", "link"},
    {"classname", "type"},  {"usertype", "type"}, {"specialchar", "character"},
}};

// Each word gets a formatter of its own in highlight_block and has a role in syntax_role. A word
// added only here would be drawn in the plain text colour.
constexpr std::array<std::string_view, 19> kKindWords{
    "keyword", "boolean", "tag",    "global",   "header",    "attribute", "string",
    "character", "number", "digit", "type",     "struct",    "namespace", "reference",
    "function", "macro",   "comment", "operator", "link"};

// `kind` views a string literal from the tables above, so it stays valid without a copy. It is
// empty for text that reached the default formatter.
struct Token {
  std::string text;
  std::string_view kind;
};

// Receives the text of one element kind and appends it to the current line.
class KindFormatter : public srchilite::Formatter {
 public:
  KindFormatter(std::string_view kind, std::vector<Token>& sink) : kind_(kind), sink_(sink) {}
  void format(const std::string& text, const srchilite::FormatterParams* /*params*/) override {
    if (!text.empty()) sink_.push_back({text, kind_});
  }

 private:
  std::string_view kind_;
  std::vector<Token>& sink_;
};

std::string expand_tabs(std::string_view line) {
  std::string out;
  for (const char c : line) {
    // A tab becomes four spaces wherever it stands, not a jump to the next tab stop: "ab", a tab
    // and "c" give "ab", four spaces and "c".
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

// The language definitions read so far on this thread; source-highlight
// keeps each built definition, so a language is read once.
class Languages {
 public:
  Languages() : manager_(&factory_) {}

  srchilite::HighlightStatePtr state(std::string_view file) {
    return manager_.getHighlightState(std::string(kLanguageDir), std::string(file));
  }

 private:
  // Must stay declared before `manager_`, which is built with its address: members are constructed
  // in declaration order and destroyed in reverse, so the factory outlives the manager.
  srchilite::RegexRuleFactory factory_;
  srchilite::LangDefManager manager_;
};

Languages& thread_languages() {
  thread_local Languages languages;
  return languages;
}

}  // namespace

std::optional<std::string_view> highlight_key(std::string_view fence_word) {
  for (const KeyWords& entry : kFenceWords) {
    for (const std::string_view word : entry.words) {
      // Without the empty check an empty fence word would match an unused slot of the first entry
      // and come back as "c".
      if (!word.empty() && word == fence_word) return entry.key;
    }
  }
  return std::nullopt;
}

Role syntax_role(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, Role>, 19> kRoles{{
      {"keyword", Role::Purple},  {"boolean", Role::Purple},  {"tag", Role::Purple},
      {"global", Role::Purple},   {"header", Role::Purple},   {"attribute", Role::Purple},
      {"string", Role::Success},  {"character", Role::Success}, {"number", Role::Orange},
      {"digit", Role::Orange},    {"type", Role::Teal},       {"struct", Role::Teal},
      {"namespace", Role::Teal},  {"reference", Role::Teal},  {"function", Role::Indigo},
      {"macro", Role::Indigo},    {"comment", Role::Muted},   {"operator", Role::Code},
      {"link", Role::AccentBright},
  }};
  for (const auto& [word, role] : kRoles) {
    if (word == kind) return role;
  }
  return Role::Text;
}

std::optional<std::vector<Spans>> highlight_block(std::string_view key, const std::vector<std::string_view>& lines,
                                                  Theme theme) {
  std::string_view file;
  for (const auto& [language, name] : kLanguageFiles) {
    if (language == key) file = name;
  }
  // The file is looked up on disk first, so a system without the definitions gets none here before
  // the library is asked to read one.
  if (file.empty() || !std::filesystem::exists(std::filesystem::path(kLanguageDir) / file)) return std::nullopt;

  std::vector<Token> tokens;
  // The default formatter takes the elements that have none registered below. Its empty kind
  // matches no role, so syntax_role gives that text the plain colour.
  srchilite::FormatterManager formatters(srchilite::FormatterPtr(new KindFormatter({}, tokens)));
  for (const std::string_view word : kKindWords) {
    formatters.addFormatter(std::string(word), srchilite::FormatterPtr(new KindFormatter(word, tokens)));
  }
  for (const auto& [element, kind] : kElementKinds) {
    formatters.addFormatter(std::string(element), srchilite::FormatterPtr(new KindFormatter(kind, tokens)));
  }
  srchilite::SourceHighlighter highlighter(thread_languages().state(file));
  highlighter.setFormatterManager(&formatters);
  highlighter.setOptimize(true);

  std::vector<Spans> out;
  for (const std::string_view line : lines) {
    // The formatters hold a reference to this very vector, so it is emptied and refilled for each
    // line. A line that yields no tokens still adds an empty entry to `out`, keeping one entry per
    // input line.
    tokens.clear();
    highlighter.highlightParagraph(expand_tabs(line));
    Spans spans;
    for (Token& token : tokens) spans.emplace_back(std::move(token.text), toolkit::fg(theme[syntax_role(token.kind)]));
    out.push_back(std::move(spans));
  }
  return out;
}

}  // namespace tolvar::tui::render
