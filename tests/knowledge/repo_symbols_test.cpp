/*
 * Checks how declarations are found in source text and how files are ranked by them. A table feeds
 * short texts in several languages to scan_source_text and compares complete symbol lists. The
 * remaining tests cover the limits on symbols and bytes per file and, through extract_repo_map on
 * real files, the parts of the score.
 */
#include "knowledge/repo_symbols.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repo_symbol_builder.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::sym;
using test_support::TempDir;
using test_support::write_file;

// The text is a std::string and not a literal because some rows are assembled around very long
// lines.
struct ScanCase {
  const char* label;
  SourceLang lang;
  std::string text;
  std::vector<RepoSymbol> expected;
};

// Expected line numbers start at 1 and count the skipped lines too. Signatures are the declaration
// lines with outer white space removed, including the wide U+3000 spaces and the carriage return.
TEST(RepoSymbols, DeclarationLines) {
  using K = SymbolKind;
  const std::vector<ScanCase> cases = {
      {"js arrow and constants",
       SourceLang::JsTs,
       "export const load = async () => {\nexport const LIMIT = 3;\nconst plain = 4;\nconst inner = x => x;\n",
       {sym("load", "export const load = async () => {", 1, true, K::Function),
        sym("LIMIT", "export const LIMIT = 3;", 2, true, K::Const),
        sym("inner", "const inner = x => x;", 4, false, K::Function)}},
      {"go kinds and receiver",
       SourceLang::Go,
       "type A struct{}\ntype b interface {\ntype C = int\nfunc (r *A) Run() {}\nfunc (r A) stop() {}\n",
       {sym("A", "type A struct{}", 1, true, K::Class), sym("b", "type b interface {", 2, false, K::Interface),
        sym("C", "type C = int", 3, true, K::Type), sym("Run", "func (r *A) Run() {}", 4, true, K::Function),
        sym("stop", "func (r A) stop() {}", 5, false, K::Function)}},
      {"python docstrings",
       SourceLang::Python,
       "def a():\n    \"\"\"\n    def hidden():\n    \"\"\"\n    '''one line'''\ndef __dunder__(self):\n",
       {sym("a", "def a():", 1, true, K::Function), sym("__dunder__", "def __dunder__(self):", 6, false, K::Function)}},
      {"block comments",
       SourceLang::Rust,
       "/* one line */\nfn a() {}\n/*\nfn hidden() {}\n*/\n  /* open\n" + std::string(2100, 'x') +
           "*/\nfn b() {}\n*/\nfn c() {}\n",
       {sym("a", "fn a() {}", 2, false, K::Function), sym("c", "fn c() {}", 10, false, K::Function)}},
      {"hash lines",
       SourceLang::Ruby,
       "# def hidden\n#def x\ndef shown\n",
       {sym("shown", "def shown", 3, true, K::Function)}},
      {"hash skipped elsewhere",
       SourceLang::Php,
       "# function hidden() {}\nfunction shown() {}\n",
       {sym("shown", "function shown() {}", 2, false, K::Function)}},
      {"rust attributes and restricted visibility",
       SourceLang::Rust,
       "#[test]\npub(in crate::a) fn scoped() {}\n",
       {sym("scoped", "pub(in crate::a) fn scoped() {}", 2, true, K::Function)}},
      {"php visibility",
       SourceLang::Php,
       "  public static function run() {}\nfunction free() {}\n",
       {sym("run", "public static function run() {}", 1, true, K::Function),
        sym("free", "function free() {}", 2, false, K::Function)}},
      {"dart exports all",
       SourceLang::Dart,
       "class _Hidden {}\n",
       {sym("_Hidden", "class _Hidden {}", 1, true, K::Class)}},
      {"swift open",
       SourceLang::Swift,
       "open func draw() {}\ninternal func x() {}\n",
       {sym("draw", "open func draw() {}", 1, true, K::Function),
        sym("x", "internal func x() {}", 2, false, K::Function)}},
      {"unicode white space and crlf",
       SourceLang::Python,
       "\u3000def wide():\u3000\r\nclass K:\r\n",
       {sym("wide", "def wide():", 1, true, K::Function), sym("K", "class K:", 2, true, K::Class)}},
      {"long line counted but skipped",
       SourceLang::Go,
       "func " + std::string(2000, 'a') + "() {}\nfunc B() {}\n",
       {sym("B", "func B() {}", 2, true, K::Function)}},
  };
  // Comparing whole lists catches surplus symbols as well as missing ones.
  for (const auto& c : cases) EXPECT_EQ(scan_source_text(c.text, c.lang), c.expected) << c.label;
}

TEST(RepoSymbols, AFileKeepsItsFirstFourHundredSymbols) {
  std::string text;
  for (int i = 1; i <= 500; ++i) text += "def f" + std::to_string(i) + "():\n";
  const auto symbols = scan_source_text(text, SourceLang::Python);
  ASSERT_EQ(symbols.size(), 400u);
  // f400 at the end shows that the surplus is cut from the back, in source order.
  EXPECT_EQ(symbols.back().name, "f400");
}

TEST(RepoSymbols, OnlyTheFirst512KiBAreReadAndACutCharacterIsReplaced) {
  TempDir dir;
  // The two bytes of "é" straddle the boundary; a declaration after it is never seen.
  std::string head = "def first():\n";
  const std::string last = "def cut_";
  // 524288 is 512 KiB. With 13 bytes of head, 8 of last and 2 subtracted, 524265 newlines are
  // added; the next line's newline and "def cut_" then end at 524287 bytes. The byte C3 is thus
  // the last one read and A9 the first one left out.
  head += std::string(524288 - head.size() - last.size() - 2, '\n');  // blank lines keep it short per line
  head += "\n" + last + "\xC3\xA9():\n" + std::string(80000, '#') + "\ndef after():\n";
  write_file(dir.path() / "big.py", head);
  const auto map = extract_repo_map(dir.path());
  ASSERT_EQ(map.size(), 1u);
  ASSERT_EQ(map[0].symbols.size(), 2u);
  EXPECT_EQ(map[0].symbols[1].name, "cut_");
  // The cut byte becomes U+FFFD, three bytes in UTF-8. It shows in the signature but is no part of
  // the name.
  EXPECT_EQ(map[0].symbols[1].signature, "def cut_\xEF\xBF\xBD");
}

TEST(RepoSymbols, RankingTerms) {
  TempDir dir;
  // Both names are also defined in deep.py, but only "shared" links the two files; "ab" must not
  // count towards the degree.
  write_file(dir.path() / "main.py", "def shared():\ndef ab():\n");
  write_file(dir.path() / "a/b/c/d/e/deep.py", "def shared():\ndef ab():\n");
  write_file(dir.path() / "a/lib.test.py", "def x():\n");
  const auto map = extract_repo_map(dir.path());
  ASSERT_EQ(map.size(), 3u);
  // bonus 6 + depth 4 + 2 exported × 0.5 + degree 1 × 1.5 + 2 symbols × 0.1; "ab" adds no degree.
  EXPECT_EQ(map[0].path, "main.py");
  EXPECT_DOUBLE_EQ(map[0].score, 12.7);
  // several dots: the stem keeps "lib.test", no bonus; depth term 3.
  EXPECT_EQ(map[1].path, "a/lib.test.py");
  // 3 for depth + 1 exported × 0.5 + 1 symbol × 0.1 = 3.6; no other file defines x, so the degree
  // is 0.
  EXPECT_DOUBLE_EQ(map[1].score, 3.6);
  // five levels deep: no depth term.
  EXPECT_EQ(map[2].path, "a/b/c/d/e/deep.py");
  // 2 × 0.5 + 1 × 1.5 + 2 × 0.1 = 2.7. The depth term stops at 0 and does not turn negative, which
  // would lower the sum.
  EXPECT_DOUBLE_EQ(map[2].score, 2.7);
}

}  // namespace
}  // namespace tolvar::knowledge
