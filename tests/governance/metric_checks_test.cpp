#include "governance/metric_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check_case.hpp"
#include "draws.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

const std::string kFourMagic = "a === 42\nb == 7\nc == 404\nd === 8080\ne == 11\nf == 999\n";

const std::vector<CheckCase> kMetricCases = {
    // slot 30
    {"magic_two_pass", &check_magic_numbers, "src/a.ts", "a === 42\nb == 7\nc == 404\nd === 8080\n", false},
    {"magic_four_fire", &check_magic_numbers, "src/a.ts", kFourMagic, true, "has 4 numeric literals"},
    {"magic_string_blanked", &check_magic_numbers, "src/a.ts", "x == '5000000'\nx == '5000000'\nx == '5000000'\nx == '5000000'\n", false},
    {"magic_comment_lines", &check_magic_numbers, "a.py", "# a == 42\n// b == 43\n# c == 44\n# d == 45\n", false},
    {"magic_test_path", &check_magic_numbers, "src/app.test.ts", kFourMagic, false},
    {"magic_test_underscore", &check_magic_numbers, "src/latest_config.ts", kFourMagic, false},
    {"magic_too_large", &check_magic_numbers, "a.js", "a == 99999999999999999999\nb == 99999999999999999999\nc == 99999999999999999999\nd == 99999999999999999999\n", false},
    {"magic_tsx_out_of_scope", &check_magic_numbers, "a.tsx", kFourMagic, false},
    {"magic_not_equal_counts_twice", &check_magic_numbers, "a.js", "x !== 42\ny !== 43\n", true, "has 4 numeric"},
    // slot 31
    {"todo_three", &check_todo_comments, "a.txt", "// TODO a\n# fixme b\n<!-- XXX: c -->\n", true, "has 3 TODO"},
    {"todo_hack_needs_colon", &check_todo_comments, "a.txt", "// TODO a\n# fixme b\n * hack c\n", false},
    {"todo_end_of_line", &check_todo_comments, "a.js", "x = 1; // TODO\ny = 2; // TODO\nz = 3; // TODO\n", false},
    {"todo_test_path", &check_todo_comments, "test_x.py", "# TODO\n# TODO\n# TODO\n", false},
    // slot 32
    {"unused_five_listed", &check_unused_variables, "a.js", "const alpha = 1\nlet beta = 2\nconst gamma = 3\nconst delta = 4\nconst eps = 5\nconst zeta = 6\n", true, "referenced: alpha, beta, gamma, delta, eps. "},
    {"unused_skipped_names", &check_unused_variables, "a.js", "const API = 1\nconst _tmp = 1\nconst ID = 2\nconst one = 1\nconst two = 2\n", false},
    {"unused_digit_name_counts", &check_unused_variables, "a.js", "const MAX_SIZE = 1\nconst V2 = 2\nconst other = 3\n", true, "MAX_SIZE, V2, other"},
    {"unused_used_names", &check_unused_variables, "a.js", "const a1 = 1\nconst b1 = a1\nconst c1 = b1\nconsole.log(c1)\n", false},
    {"unused_single_letter_used", &check_unused_variables, "a.ts", "const x = 1\nconst yy = 2\nconst zz = 3\nexport default max\n", false},
    {"unused_tsx_out_of_scope", &check_unused_variables, "a.tsx", "const alpha = 1\nconst beta = 2\nconst gamma = 3\n", false},
    {"unused_plain_substring", &check_unused_variables, "a.js", "const on = 1\nconst bb = 2\nconst cc = 3\nconst dd = 4\n", true, "referenced: bb, cc, dd."},
    {"unused_spec_exempt", &check_unused_variables, "a.spec.js", "const alpha = 1\nconst beta = 2\nconst gamma = 3\n", false},
    // Names used only inside longer words count as used; names declared twice too.
    {"unused_inside_longer_words", &check_unused_variables, "a.js", "const val = 1\nconst item = 2\nconst id = 3\nconst dup = 4\nconst dup = 5\nx(value, items, idle)\n", false},
    {"unused_non_ascii_names", &check_unused_variables, "a.js", "const caf\u00E9 = 1\nconst na\u00EFve = 2\nconst \u540D\u524D = 3\n", true, "caf\u00E9, na\u00EFve, \u540D\u524D"},
    {"unused_name_glued_to_non_ascii_letter", &check_unused_variables, "a.js", "const abc = 1\nconst def = 2\nconst ghi = 3\nx(abc\u00E9, def\u00E9, ghi\u00E9)\n", false},
    {"unused_name_after_non_ascii_letter", &check_unused_variables, "a.js", "const abc = 1\nconst def = 2\nconst ghi = 3\nx(\u00E9abc, \u00E9def, \u00E9ghi)\n", false},
    {"unused_name_twice_in_one_word", &check_unused_variables, "a.js", "const ab = 1\nconst cd = 2\nconst ef = 3\nconst gh = 4\nx(abab, cdcd, efx)\n", false},
    {"unused_not_utf8_used", &check_unused_variables, "a.js", "const abc = 1\nconst def = 2\nconst ghi = 3\n\xff x(abcz, \xe2" "defz, ghiz)\n", false},
    {"unused_not_utf8_unused", &check_unused_variables, "a.js", "const abc = 1\nconst def = 2\nconst ghi = 3\n\xff\xe2 x(ab, de, gh)\n", true, "referenced: abc, def, ghi."},
    // slot 33
    {"nesting_seven", &check_deep_nesting, "a.go", "{{{{{{{}}}}}}}", true, "nests 7 levels"},
    {"nesting_six", &check_deep_nesting, "a.go", "{{{{{{}}}}}}", false},
    {"nesting_in_strings", &check_deep_nesting, "a.ts", "const s = \"{{{{{{{\"", true},
    {"nesting_surplus_close", &check_deep_nesting, "a.c", "}}}{{{{{{{", true, "nests 7"},
    {"nesting_py_out_of_scope", &check_deep_nesting, "a.py", "{{{{{{{{", false},
    // Longer texts, braces on both sides of every sixteen-byte step and in the short tail.
    {"nesting_eight_across_steps", &check_deep_nesting, "a.go",
     "func f() {              {\n               {{\n              {{{  {\n  }}}}}}  } x } {}", true, "nests 8 levels"},
    {"nesting_six_across_steps", &check_deep_nesting, "a.go",
     "}}}}}}}}}}}}}}}}}}{ a { b { c { d { e {        }}}}}}  {{{{{{         }}}}}}", false},
    {"nesting_surplus_close_long", &check_deep_nesting, "a.c",
     "}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}{{{{{{{", true, "nests 7"},
};

const std::vector<ExactCase> kMetricExact = {
    {"magic", &check_magic_numbers, "src/a.ts", "a === 42\nb == 7\nc == 404\nd === 8080\ne == 11\nf == 999\n", "QK-CODE-004",
     R"m(Tolvar: too many magic numbers (QK-CODE-004). `src/a.ts` has 4 numeric literals in comparison contexts. Magic numbers make code unreadable — extract them to named constants: `const NOT_FOUND = 404; if (status === NOT_FOUND)`.)m"},
    {"todo", &check_todo_comments, "a.py", "// TODO a\n# fixme b\n<!-- XXX: c -->\n", "QK-CODE-018",
     R"m(Tolvar: too many TODO/FIXME comments (QK-CODE-018). `a.py` has 3 TODO/FIXME/HACK/XXX markers. Incomplete work in shipped code causes bugs. Resolve the markers or track them in your issue tracker instead of leaving them in source.)m"},
    {"unused", &check_unused_variables, "a.js", "const alpha = 1\nlet beta = 2\nconst gamma = 3\nconst delta = 4\nconst eps = 5\nconst zeta = 6\n", "QK-CODE-006",
     R"m(Tolvar: unused variables detected (QK-CODE-006). `a.js` declares variables that are never referenced: alpha, beta, gamma, delta, eps. Remove dead code, or prefix with `_` if intentionally unused.)m"},
    {"nesting", &check_deep_nesting, "a.go", "{{{{{{{}}}}}}}\n", "QK-CODE-007",
     R"m(Tolvar: excessively deep nesting (QK-CODE-007). `a.go` nests 7 levels deep — code this nested is unreadable and error-prone. Extract inner logic into helper functions, use early returns (guard clauses), or flatten with `&&`/optional chaining. Target ≤4 levels of nesting.)m"},
};

TOLVAR_CHECK_SUITES(Metric, kMetricCases, kMetricExact);

// Names used once near the end of a large file must not make the check
// quadratic; the result must still be exact.
TEST(UnusedVariables, ManyDeclarationsUsedAtTheEnd) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "const name" + std::to_string(i) + "x = " + std::to_string(i) + ";\n";
  for (int i = 0; i < 20000; ++i) content += "use(name" + std::to_string(i) + "x);\n";
  EXPECT_FALSE(check_unused_variables("big.js", content).fired);
  content += "const lonelyA = 1\nconst lonelyB = 2\nconst lonelyC = 3\n";
  const Decision d = check_unused_variables("big.js", content);
  ASSERT_TRUE(d.fired);
  EXPECT_THAT(d.message, ::testing::HasSubstr("referenced: lonelyA, lonelyB, lonelyC."));
}

// Names settled one by one and the rest counted together give the first
// five unused names in declaration order, wherever they stand.
TEST(UnusedVariables, ListsTheFirstFiveUnusedInDeclarationOrderPastTheFirstNames) {
  const auto name = [](char head, int i) {
    return std::string{head, static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26), 'q'};
  };
  const std::vector<int> unused_at = {10, 35, 50, 80, 81, 82};
  std::string content;
  std::string uses;
  int unused = 0;
  for (int i = 0; i < 90; ++i) {
    if (std::find(unused_at.begin(), unused_at.end(), i) != unused_at.end()) {
      content += "const " + name('w', unused++) + " = 1\n";
    } else {
      content += "let " + name('v', i) + " = 2\n";
      uses += "z" + name('v', i) + "z ";  // used, but inside a longer word
    }
  }
  content += uses + "\n";
  const Decision d = check_unused_variables("a.js", content);
  ASSERT_TRUE(d.fired);
  EXPECT_THAT(d.message, ::testing::HasSubstr("referenced: waaq, wabq, wacq, wadq, waeq. ")) << d.message;
}

// The reference: a name declared once and found nowhere else is unused;
// the check fires on three and lists the first five. (The walk over whole
// names only spares exact counts, so what these tests catch in it is a
// read out of bounds or a walk that does not end.)
void expect_plain_count_verdict(const std::string& content, const std::vector<std::string>& declared) {
  std::vector<std::string> unused;
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const std::string& name = declared[i];
    if (std::find(declared.begin(), declared.begin() + static_cast<std::ptrdiff_t>(i), name) !=
        declared.begin() + static_cast<std::ptrdiff_t>(i))
      continue;
    std::size_t count = 0;
    for (std::size_t at = content.find(name); at != std::string::npos && count < 2;
         at = content.find(name, at + name.size()))
      ++count;
    if (count < 2) unused.push_back(name);
  }
  // Judged from a buffer of exactly the text's size, so that a read past its
  // end (the walk reads many bytes at once) is caught by the sanitizer.
  const auto exact = std::make_unique<char[]>(content.size());
  std::copy(content.begin(), content.end(), exact.get());
  const Decision d = check_unused_variables("a.js", std::string_view(exact.get(), content.size()));
  ASSERT_EQ(d.fired, unused.size() >= 3) << content;
  if (!d.fired) return;
  std::string listed;
  for (std::size_t i = 0; i < unused.size() && i < 5; ++i) listed += (i > 0 ? ", " : "") + unused[i];
  EXPECT_THAT(d.message, ::testing::HasSubstr("referenced: " + listed + ".")) << content;
}

// Against a plain count of each declared name in the whole text: random
// files of a few syllables, so names recur inside longer words, after and
// before non-ASCII letters, and across a line's punctuation.
TEST(UnusedVariables, AgreesWithAPlainCountOfEachName) {
  const std::vector<std::string> syllables = {"ab", "ba", "a", "b", "cab", "\u00E9", "\u540D", "1", "_"};
  const std::vector<std::string> glue = {" ", "(", ", ", ".", "\n", "\u00B7", ""};
  std::uint32_t state = 6006;
  const auto next = [&](std::size_t below) {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::size_t>(state >> 8) % below;
  };
  const auto word = [&] {
    std::string w = syllables[next(5)];  // starts with a letter
    for (std::size_t n = next(3); n > 0; --n) w += syllables[next(syllables.size())];
    return w;
  };
  for (int round = 0; round < 400; ++round) {
    std::string content;
    std::vector<std::string> declared;
    // Half the rounds declare few names, half enough to be walked for.
    for (std::size_t line = 3 + next(round % 2 == 0 ? 8 : 40); line > 0; --line) {
      if (next(2) == 0) {
        declared.push_back(word());
        content += (next(2) == 0 ? "const " : "let ") + declared.back() + " = 1\n";
      } else {
        for (std::size_t n = next(4); n > 0; --n) content += word() + glue[next(glue.size())];
        content += "\n";
      }
    }
    expect_plain_count_verdict(content, declared);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Every ASCII byte and a few multi-byte characters, as the text between and
// around used names, at every place a name can take in a block of sixty-four
// bytes (the walk classifies sixty-four bytes at once, in parts of sixteen or
// thirty-two): the verdict is still the plain count's.
TEST(UnusedVariables, EveryByteAroundNamesAtEveryOffset) {
  std::vector<std::string> glue;
  for (int c = 1; c < 128; ++c)
    if (c != '\n') glue.emplace_back(1, static_cast<char>(c));
  for (const char* multi : {"\u00E9", "\u00B7", "\u540D", "\u3000", "\xff", "\xe2\x80"}) glue.emplace_back(multi);
  // More names than are counted without the walk, so the walk is what is tested.
  const std::vector<std::string> declared = {"ab", "cd9", "e_f", "gh", "ij", "kl", "mn", "op", "qr"};
  std::string head;
  for (const std::string& name : declared) head += "const " + name + " = 1\n";
  for (const std::string& g : glue) {
    for (std::size_t pad = 0; pad < 66; ++pad) {
      // ab and cd9 used, glued to the byte; e_f only inside a longer run
      // (unless the byte ends it); the others declared only.
      const std::string content = head + std::string(pad, ' ') + "ab" + g + "cd9" + g + "xe_f" + g + "\n";
      expect_plain_count_verdict(content, declared);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A name is declared only on a line that, after its white space (Unicode's,
// not only ASCII's), begins with "const " or "let " as written: every other
// place of those words, and every look-alike, declares nothing. Each row's
// line holds a name of its own, used nowhere else.
TEST(UnusedVariables, OnlyLinesThatBeginWithADeclarationDeclare) {
  // What a line starts with, and whether that makes it a declaration.
  const std::vector<std::pair<std::string, bool>> starts = {
      {"const ", true},          {"let ", true},           {"  const ", true},      {"\tlet ", true},
      {"\u00A0const ", true},    {"\u3000let ", true},     {"\u2003 \tconst ", true}, {"\r let ", true},
      {"\u200Bconst ", false},   {"x const ", false},      {"// let ", false},      {"CONST ", false},
      {"Let ", false},           {"const\t", false},       {"constant ", false},    {"letter ", false},
      {"f(const ", false},       {"\u00B7let ", false},    {"const  ", true},       {"let \u00A0", true},
      {"\u0085let ", true},       {"\u1680\u205Fconst ", true}, {"\xff const ", false},   {"\x1f let ", false},
  };
  testing::Draws draws(8531);
  for (int round = 0; round < 300; ++round) {
    std::string content;
    std::vector<std::string> declared;
    for (std::size_t line = 2 + draws.below(9); line > 0; --line) {
      const auto& [start, declares] = starts[draws.below(starts.size())];
      const std::string name = "n" + std::to_string(round) + "q" + std::to_string(line);
      if (declares) declared.push_back(name);
      content += start + name + " = 1" + (draws.below(3) == 0 ? "\r\n" : "\n");
    }
    if (draws.below(2) == 0) content.pop_back();  // a last line with no line break
    expect_plain_count_verdict(content, declared);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The deepest nesting a plain walk of every byte finds: the check fires from
// seven levels and names the depth. Random texts of every length up to
// several blocks of each width (64, 32 and 16 bytes, then single bytes),
// braces dense and sparse, opens and closes about as many or either more
// often, so that opens and closes share blocks, a close meets no open one,
// a block's opens reach the deepest depth so far or just past it, and all of
// them lie on each side of every block's edge.
TEST(DeepNesting, AgreesWithAPlainWalkOfEveryByte) {
  testing::Draws draws(4242);
  const std::string others = "x \n(\xe2\x80\x94[";
  for (int round = 0; round < 6000; ++round) {
    const std::size_t length = draws.below(600);
    const std::size_t braces = 1 + draws.below(15);  // of sixteen bytes
    const std::size_t opens = 1 + draws.below(7);    // of eight braces
    std::string content;
    for (std::size_t i = 0; i < length; ++i) {
      if (draws.below(16) >= braces) content += others[draws.below(others.size())];
      else content += draws.below(8) < opens ? '{' : '}';
    }
    std::int64_t depth = 0;
    std::int64_t deepest = 0;
    for (const char c : content) {
      if (c == '{') deepest = std::max(deepest, ++depth);
      else if (c == '}' && depth > 0) --depth;
    }
    // From a buffer of exactly the text's size: a read past its end is caught.
    const auto exact = std::make_unique<char[]>(content.size());
    std::copy(content.begin(), content.end(), exact.get());
    const Decision d = check_deep_nesting("a.go", std::string_view(exact.get(), content.size()));
    ASSERT_EQ(d.fired, deepest >= 7) << content;
    if (d.fired) {
      EXPECT_THAT(d.message, ::testing::HasSubstr("nests " + std::to_string(deepest) + " levels")) << content;
    }
  }
}

}  // namespace
}  // namespace tolvar::governance
