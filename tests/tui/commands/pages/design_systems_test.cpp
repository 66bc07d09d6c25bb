/*
 * Checks the summary of a design system file, the page that lists the systems, and the hint shown
 * while none is chosen. The tests write Markdown files with file(); the names found on disk go
 * from design_system_names to render_design_systems_list, which puts a summary under each name.
 * The marker before a name depends on app.user_config.design_system.
 */
#include "tui/commands/pages/design_systems.hpp"

#include <gtest/gtest.h>

#include "page_fixture.hpp"

namespace tolvar::tui::test {
namespace {

using pages::summarize_design_system;

class DesignSystems : public PageTest {
 protected:
  std::filesystem::path file(std::string_view name, std::string_view content) {
    const std::filesystem::path path = root() / "knowledge/design-systems" / (std::string(name) + ".md");
    test_support::write_file(path, content);
    return path;
  }
};

TEST_F(DesignSystems, SummaryPicksTaglineUsePaletteTypographyAndCountsTokens) {
  // The palette row keeps the first four --color entries in file order, repeats included, so the
  // accent is left out. Trailing semicolons go, and a value ends at the next colon, as in
  // url(https.
  const auto path = file("soft-warm",
                         "---\nid: soft-warm\n---\n"
                         "# Soft Warm\r\n"
                         "> Friendly, rounded, calm.\n"
                         "## When to use\n\n"
                         "  Consumer apps with a human voice.  \n"
                         "## Palette\n"
                         "  --color-bg: #fffaf5;;\n"
                         "  --color-primary: url(https://x.test/a) ;\n"
                         "  --color-bg: #1a1410;\n"
                         "  --color-text: #2b2118;\n"
                         "  --color-accent: #e07a5f;\n"
                         "- **Headings**: Nunito 700\n"
                         "- - **Body**: Inter 400\n");
  // The token count is the number of non-overlapping "--" pairs in the whole file, front matter
  // included: two "---" lines and five --color lines make 7.
  EXPECT_EQ(summarize_design_system(path),
            "  Friendly, rounded, calm.\n"
            "  Use: Consumer apps with a human voice.\n"
            "  Palette: color-bg: #fffaf5 · color-primary: url(https · color-bg: #1a1410 · color-text: #2b2118\n"
            "  **Headings**: Nunito 700\n"
            "  **Body**: Inter 400\n"
            "  Tokens: 7 CSS variables");
}

TEST_F(DesignSystems, SummaryOfAPlainOrMissingFile) {
  // The heading that follows "When to use" must not be taken as its text, so there is no Use row.
  EXPECT_EQ(summarize_design_system(file("plain", "# Plain\n\n## When to use\n\n## Next\ntext\n")),
            "  Tokens: 0 CSS variables");
  // "---" holds one pair and "----" two, which gives 3.
  EXPECT_EQ(summarize_design_system(file("rules", "---\n----\n")), "  Tokens: 3 CSS variables");
  EXPECT_EQ(summarize_design_system(root() / "none.md"), "  (file not readable)");
}

TEST_F(DesignSystems, PageMarksTheChosenSystem) {
  file("a-one", "> A.\n");
  file("b-two", "x");
  app.user_config.design_system = "b-two";
  pages::render_design_systems_list(app, pages::design_system_names(app));
  EXPECT_EQ(page_title(), " /design — pick a design system · Esc close ");
  EXPECT_EQ(page_text(), "Design Systems\n==============\n\nUsage: /design <name>\n\n"
                         "[pending] a-one\n  A.\n  Tokens: 0 CSS variables\n\n"
                         "● b-two\n  Tokens: 0 CSS variables\n\n");
  // The files still exist, so the empty page shows that the list comes from the names passed in,
  // not from the disk.
  pages::render_design_systems_list(app, {});
  EXPECT_EQ(page_text(),
            "Design Systems\n==============\n\nNo design systems found.\nRun /init to scaffold them into knowledge/design-systems/\n");
}

TEST_F(DesignSystems, ThePageFollowsTheInterfaceLanguage) {
  file("a-one", "x");
  app.lang = i18n::Lang::ZhTw;
  pages::render_design_systems_list(app, pages::design_system_names(app));
  EXPECT_EQ(page_title(), " /design — 選擇設計系統 · 按 Esc 關閉 ");
  // The underline follows the heading's width in cells: four Han characters, eight signs.
  EXPECT_TRUE(page_text().starts_with("設計系統\n========\n\n用法：/design <名稱>\n\n[pending] a-one\n")) << page_text();
  app.lang = i18n::Lang::ZhCn;
  pages::render_design_systems_list(app, {});
  EXPECT_EQ(page_text(), "设计系统\n========\n\n没有找到设计系统。\n运行 /init 把它们生成到 knowledge/design-systems/\n");
}

TEST_F(DesignSystems, HintOnlyWhileNoneIsChosen) {
  pages::suggest_design_system(app);
  EXPECT_TRUE(app.transcript.empty());
  file("b", "x");
  file("a", "x");
  pages::suggest_design_system(app);
  // b was written first, so this also checks that the names are sorted.
  EXPECT_NE(last_text().find("\n  a · b.\n"), std::string::npos) << last_text();
  // Emptied so that the last check sees only what the next call adds.
  app.transcript.clear();
  app.user_config.design_system = "a";
  pages::suggest_design_system(app);
  EXPECT_TRUE(app.transcript.empty());
}

}  // namespace
}  // namespace tolvar::tui::test
