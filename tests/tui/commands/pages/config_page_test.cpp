/*
 * Renders the configuration page for a test app and compares its title and text. The page draws on
 * the saved user choices, on session state in app such as the slug and input history, and on an
 * optional .tolvarrc in the project root, so these are set up before show_config_page is called.
 * The English text is checked whole for a fresh user and in excerpts with overrides; the Chinese
 * test checks the language of the lines and the alignment of the values.
 */
#include "tui/commands/pages/config_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "page_fixture.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::test {
namespace {

// The tail of the English page, compared byte for byte, spacing included; the leading newline
// makes the blank line above the heading.
constexpr std::string_view kHowToChange =
    "\n## How to change\n\n"
    "  /claude /codex /opencode      switch base CLI (or /offline)\n"
    "  (model)                       set it in the base — Tolvar never overrides it\n"
    "  /manual  /auto                review mode: pause vs autonomous\n"
    "  /design <name>                switch design system\n"
    "  /template <name>              switch seed template\n"
    "  /run <slug> <req>             set slug + requirement\n"
    "  edit .tolvarrc               project-level overrides\n";

class ConfigPage : public PageTest {};

TEST_F(ConfigPage, AFreshUserSeesTheDefaults) {
  std::filesystem::create_directory(root() / ".tolvarrc");  // a directory of that name counts as absent
  pages::show_config_page(app);
  EXPECT_EQ(page_title(), " config — Esc close ");
  EXPECT_EQ(page_text(), "Configuration\n=============\n\n"
                         "language:        English\n"
                         "worker:          (use picker to select)\n"
                         "model:           (the base's own — Tolvar never sets one)\n"
                         "design system:   (none — /design to pick)\n"
                         "seed template:   (auto-detect)\n"
                         "slug:            (auto from dir name)\n"
                         "workspace:       " + root().string() + "\n"
                         "config file:     " + app.config_path.string() + "\n"
                         "input history:   " + (root() / ".tolvar/input-history.txt").string() + "\n"
                         "history entries: 0\n"
                         "\n## Project Config\n\n  no .tolvarrc — using defaults (threshold=90, rounds=3)\n" +
                             std::string(kHowToChange));
}

TEST_F(ConfigPage, ProjectOverridesShowOnlyWhatIsSet) {
  app.user_config.backend = "codex";
  app.slug = "shop";
  app.input_history = {"a", "b"};
  // The file sets a threshold but no round limit, so the page must show 80 next to the default of
  // 3.
  write(".tolvarrc", "[quality]\nthreshold = 80\n[pipeline]\nskip_phases = [\"research\", \"docs\"]\n");
  pages::show_config_page(app);
  const std::string text = page_text();
  EXPECT_NE(text.find("worker:          codex\nmodel:           (the base's own — Tolvar never sets one)\n"),
            std::string::npos);
  EXPECT_NE(text.find("slug:            shop\n"), std::string::npos);
  EXPECT_NE(text.find("history entries: 2\n"), std::string::npos);
  EXPECT_NE(text.find("## Project Config (.tolvarrc)\n\n"
                      "quality threshold:   80\n"
                      "max review rounds:   3\n"
                      "skip phases:         research, docs\n"
                      "\n## How to change"),
            std::string::npos)
      << text;
}

// In Chinese every line a person reads is Chinese: what stays in Latin
// letters is a path, a command, a file name or a value the user chose.
TEST_F(ConfigPage, ChineseSessionsReadChinese) {
  struct Case {
    i18n::Lang lang;
    std::string_view title;
    std::string_view worker_row;
    std::string_view change_row;
  };
  const Case cases[] = {
      {i18n::Lang::ZhCn, " 配置 —— 按 Esc 关闭 ", "界面语言：       简体中文\n底座：           codex\n", "  /design <名称>                切换设计系统\n"},
      {i18n::Lang::ZhTw, " 設定 —— 按 Esc 關閉 ", "介面語言：       繁體中文\n底座：           codex\n", "  /design <名稱>                切換設計系統\n"},
  };
  app.user_config.backend = "codex";
  write(".tolvarrc", "[quality]\nthreshold = 80\n");
  // The same app serves both languages: each pass changes app.lang and renders again, so the text
  // read back must be that of the new page.
  for (const Case& c : cases) {
    app.lang = c.lang;
    pages::show_config_page(app);
    EXPECT_EQ(page_title(), c.title);
    const std::string text = page_text();
    EXPECT_NE(text.find(c.worker_row), std::string::npos) << text;
    EXPECT_NE(text.find(c.change_row), std::string::npos) << text;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      // These are the UTF-8 lead bytes for U+4000 to U+9FFF, which covers the common Han
      // characters. The full-width colon starts with EF and the long dash with E2, so punctuation
      // alone does not make a line count as Chinese.
      const bool han = line.find_first_of("\xE4\xE5\xE6\xE7\xE8\xE9") != std::string::npos;
      // Lines that may lack Han characters are blank ones, the = underline, and those carrying the
      // workspace or configuration path.
      const bool latin_only_allowed = line.empty() || line.find_first_not_of('=') == std::string::npos ||
                                      line.find(root().string()) != std::string::npos ||
                                      line.find(app.config_path.string()) != std::string::npos;
      EXPECT_TRUE(han || latin_only_allowed) << i18n::code(c.lang) << ": an English line: " << line;
    }
    // The values of the saved choices start in one column, counted in cells.
    const std::size_t first = text.find("\n\n") + 2;
    const std::string block = text.substr(first, text.find("\n\n", first) - first);
    std::size_t at = 0;
    while (at < block.size()) {
      // The last row has no newline within block, so the npos from find is cut to the block's end.
      const std::size_t line_end = std::min(block.find('\n', at), block.size());
      const std::string line = block.substr(at, line_end - at);
      at = line_end + 1;
      // A label ends in a colon, full-width ("：", three bytes) beside Chinese.
      const std::size_t wide = line.find("：");
      const std::size_t value =
          line.find_first_not_of(' ', wide != std::string::npos ? wide + 3 : line.find(": ") + 1);
      ASSERT_NE(value, std::string::npos) << line;
      // 界面语言： takes 15 bytes but 10 cells, and with 7 spaces its value starts at cell 17; 底座：
      // takes 6 cells and 11 spaces. Counting bytes would give 22 and 20 for two rows that line up
      // on screen.
      EXPECT_EQ(toolkit::display_width(line.substr(0, value)), 17U) << line;
    }
  }
}

}  // namespace
}  // namespace tolvar::tui::test
