#include "tui/toolkit/wrap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::toolkit {
namespace {

using Rows = std::vector<std::string>;

TEST(WrapText, BreaksBetweenWordsByDisplayWidth) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    Rows rows;
  };
  const std::vector<Case> cases{
      {"fits", "records the moves", 40, {"records the moves"}},
      {"a word moves whole", "records the moves", 14, {"records the", "moves"}},
      {"hyphenated word stays", "set color-accent now", 12, {"set", "color-accent", "now"}},
      {"spaces at a break go", "installed   fine", 10, {"installed", "fine"}},
      {"an over-long word breaks", "abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},
      {"line feeds end rows", "one\n\ntwo three", 5, {"one", "", "two", "three"}},
      {"CJK breaks between characters", "配置文件已保存", 6, {"配置文", "件已保", "存"}},
      {"CJK next to Latin", "用 /run 开始", 7, {"用 /run", "开始"}},
      {"zero width counts as one", "ab", 0, {"a", "b"}},
  };
  for (const Case& c : cases) {
    const Rows rows = wrap_text(c.text, c.width);
    EXPECT_EQ(rows, c.rows) << c.name;
    for (const std::string& row : rows) EXPECT_LE(display_width(row), std::max<std::size_t>(c.width, 1)) << c.name;
  }
}

TEST(FitWidth, KeepsWhatFitsAndCutsTheRestWithAnEllipsis) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"fits exactly", "internal fallback", 17, "internal fallback"},
      {"cut", "internal fallback", 12, "internal fa…"},
      {"no trailing space before the ellipsis", "internal fallback", 10, "internal…"},
      {"a wide character never splits", "门禁检查", 6, "门禁…"},
      {"one column", "abc", 1, "…"},
      {"no room", "abc", 0, ""},
      {"controls are dropped first", "a\x1b[31mb", 10, "a[31mb"},
  };
  for (const Case& c : cases) {
    const std::string shown = fit_width(c.text, c.width);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_LE(display_width(shown), c.width) << c.name;
  }
}

}  // namespace
}  // namespace tolvar::tui::toolkit
