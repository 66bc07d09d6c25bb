/*
 * Feeds key presses one at a time through ReportFilter and compares what comes out with what the
 * key handler should see. Terminal reports that arrive as separate keys are swallowed, while keys
 * that turn out not to form a report come back in the order typed. The filter keeps its held keys
 * between calls, so what a call returns depends on the calls before it, and flush() gets held keys
 * out without another key.
 */
#include "tui/input/report_filter.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvar::tui::input {
namespace {

KeyPress esc() { return KeyPress::of(KeyCode::Esc); }
KeyPress ch(char32_t c, Modifiers m = Modifiers::None) { return KeyPress::character(c, m); }

// U+001B becomes an Esc key press and the other code points become unmodified characters, so a
// report can be written as one string literal.
std::vector<KeyPress> keys(std::u32string_view text) {
  std::vector<KeyPress> out;
  for (const char32_t c : text) out.push_back(c == U'\x1b' ? esc() : ch(c));
  return out;
}

// Every key through the filter; what reached the handler, without a flush.
std::vector<KeyPress> through(ReportFilter& filter, const std::vector<KeyPress>& input) {
  std::vector<KeyPress> out;
  for (const KeyPress& key : input) {
    // One key can give back several, because a key that breaks a report releases the held ones
    // with it.
    for (const KeyPress& passed : filter.filter(key)) out.push_back(passed);
  }
  return out;
}

TEST(ReportFilter, CompleteReportsNeverReachTheKeyHandler) {
  struct Case {
    const char* name;
    std::u32string input;
    std::u32string passed;  // what reaches the handler
  };
  const std::vector<Case> cases = {
      {"x10 mouse, then the fifth key passes", U"\x1b[M#!!a", U"a"},
      {"sgr mouse press", U"\x1b[<0;12;7M", U""},
      {"sgr mouse release", U"\x1b[<0;12;7m", U""},
      {"focus in and out", U"\x1b[I\x1b[O", U""},
      {"private-mode reply", U"\x1b[?2026;2$y", U""},
      {"esc then x", U"\x1bx", U"\x1bx"},
      {"an arrow typed as keys", U"\x1b[A", U"\x1b[A"},
      {"text around a report", U"ab\x1b[Icd", U"abcd"},
      {"broken sgr report", U"\x1b[<1;x", U"\x1b[<1;x"},
  };
  for (const Case& c : cases) {
    ReportFilter filter;
    EXPECT_EQ(through(filter, keys(c.input)), keys(c.passed)) << c.name;
    // An empty output could also mean that keys are still held, so this tells a swallowed report
    // from a waiting one.
    EXPECT_FALSE(filter.holding()) << c.name;
  }
}

TEST(ReportFilter, AModifiedKeyNeverStartsOrContinuesAReport) {
  ReportFilter filter;
  const std::vector<KeyPress> input{esc(), ch(U'[', Modifiers::Control)};
  EXPECT_EQ(through(filter, input), input);
  // The key code is the one that starts a report, but with Alt held it passes at once instead of
  // waiting.
  const std::vector<KeyPress> alt_esc{KeyPress::of(KeyCode::Esc, Modifiers::Alt)};
  EXPECT_EQ(through(filter, alt_esc), alt_esc);
}

TEST(ReportFilter, FortyHeldKeysAreGivenBackAtTheNext) {
  ReportFilter filter;
  std::u32string input = U"\x1b[<";
  // 3 + 38 = 41 keys: the first 40 are held, and the last one makes the filter give up.
  input += std::u32string(38, U'1');
  const std::vector<KeyPress> all = keys(input);
  std::vector<KeyPress> passed;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::vector<KeyPress> out = filter.filter(all[i]);
    if (i + 1 < all.size()) {
      EXPECT_TRUE(out.empty()) << "key " << i;
    } else {
      passed = out;
    }
  }
  EXPECT_EQ(passed, all);  // the 41st key releases all of them, in order
  EXPECT_FALSE(filter.holding());
  // The filter starts over: a following digit passes as a key.
  EXPECT_EQ(filter.filter(ch(U'1')), keys(U"1"));
}

TEST(ReportFilter, ALoneEscWaitsForTheNextKeyOrAFlush) {
  ReportFilter filter;
  EXPECT_TRUE(filter.filter(esc()).empty());
  EXPECT_TRUE(filter.holding());
  EXPECT_EQ(filter.flush(), keys(U"\x1b"));
  EXPECT_FALSE(filter.holding());
  // After a flush a "[" is an ordinary key again.
  EXPECT_EQ(filter.filter(ch(U'[')), keys(U"["));
}

}  // namespace
}  // namespace tolvar::tui::input
