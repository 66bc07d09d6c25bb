/*
 * Checks the knowledge and version pages as whole texts, in English and both Chinese scripts. Each
 * test sets up the `knowledge/` tree, the settings file or fields of the app, opens the page and
 * compares its title and text. Language, worker label and model are read when the page is opened,
 * so changing a field needs a new show call before the text is read again. Expected texts are
 * spelled out in full, so a change in wording or spacing on either page has to be made here too.
 */
#include "tui/commands/pages/knowledge_pages.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "page_fixture.hpp"
#include "support/scoped_env.hpp"
#include "tui/commands/pages/build_info.hpp"

namespace tolvar::tui::test {
namespace {

class KnowledgePages : public PageTest {};

TEST_F(KnowledgePages, WithoutAKnowledgeFolderSaysWhatSetsItUp) {
  pages::show_knowledge_page(app);
  EXPECT_EQ(page_title(), " knowledge — Esc close ");
  EXPECT_EQ(page_text(), "knowledge base\n==============\n\n"
                         "This folder has no knowledge/ yet: /init scaffolds its design systems, seed templates and "
                         "knowledge files. Type /init, then /knowledge again.\n");
  // A file in its place is no folder either.
  write("knowledge", "x");
  pages::show_knowledge_page(app);
  EXPECT_NE(page_text().find("Type /init"), std::string::npos);
}

TEST_F(KnowledgePages, AnEmptyKnowledgeFolderListsItsEmptySections) {
  // The `.keep` file only makes the folder exist. It is neither listed nor counted, so the total
  // stays 0 and the page shows its sections instead of the /init hint.
  write("knowledge/.keep", "");
  pages::show_knowledge_page(app);
  EXPECT_EQ(page_text(), "knowledge base\n==============\n\n"
                         "## Design systems (knowledge/design-systems/)\n\n  (none found)\n\n"
                         "## Seed templates (knowledge/seed-templates/)\n\n  (none found)\n\n"
                         "## Knowledge files (knowledge/)\n\n\n  Total: 0 knowledge files\n");
}

TEST_F(KnowledgePages, FoldersAreCountedOneLevelDeep) {
  // The configured template gets the `●` mark and the other one stays `[pending]`. No design
  // system is chosen, so `modern` is pending too.
  app.user_config.seed_template = "blog";
  write("knowledge/design-systems/modern.md", "x");
  write("knowledge/seed-templates/blog.md", "x");
  write("knowledge/seed-templates/shop.md", "x");
  // `backend/` counts 4: `a.md`, `b.md`, `c.txt` and one for `nested/`, so the extension does not
  // matter here. With the single entry of `api/` the total is 5. `loose.md` lies directly in
  // `knowledge/` and adds nothing, and the two folders that have sections of their own are left
  // out of this list.
  for (const char* name : {"a.md", "b.md", "c.txt", "nested/d.md"}) write(std::string("knowledge/backend/") + name, "x");
  write("knowledge/api/one.md", "x");
  write("knowledge/loose.md", "x");
  pages::show_knowledge_page(app);
  EXPECT_EQ(page_text(), "knowledge base\n==============\n\n"
                         "## Design systems (knowledge/design-systems/)\n\n  [pending] modern\n\n"
                         "## Seed templates (knowledge/seed-templates/)\n\n  ● blog\n  [pending] shop\n\n"
                         "## Knowledge files (knowledge/)\n\n"
                         "  [dir] api/ (1 files)\n  [dir] backend/ (4 files)\n\n  Total: 5 knowledge files\n");
}

TEST_F(KnowledgePages, TheListingFollowsTheInterfaceLanguage) {
  write("knowledge/design-systems/modern.md", "x");
  write("knowledge/backend/a.md", "x");
  // The Chinese text uses full-width brackets and colons, and the rule under the title is measured
  // in screen columns: three characters of two columns each give six `=` signs.
  app.lang = i18n::Lang::ZhCn;
  pages::show_knowledge_page(app);
  EXPECT_EQ(page_title(), " 知识库 —— 按 Esc 关闭 ");
  EXPECT_EQ(page_text(), "知识库\n======\n\n"
                         "## 设计系统（knowledge/design-systems/）\n\n  [pending] modern\n\n"
                         "## 种子模板（knowledge/seed-templates/）\n\n  （一个也没有）\n\n"
                         "## 知识文件（knowledge/）\n\n"
                         "  [dir] backend/（1 个文件）\n\n  合计：1 个知识文件\n");
  // With the folder gone, the second half reaches the /init hint, this time in Traditional
  // Chinese.
  std::filesystem::remove_all(root() / "knowledge");
  app.lang = i18n::Lang::ZhTw;
  pages::show_knowledge_page(app);
  EXPECT_EQ(page_title(), " 知識庫 —— 按 Esc 關閉 ");
  EXPECT_EQ(page_text(), "知識庫\n======\n\n"
                         "這個資料夾裡還沒有 knowledge/：/init 會產生它的設計系統、種子範本和知識檔案。輸入 /init，"
                         "然後再輸入 /knowledge。\n");
}

TEST_F(KnowledgePages, VersionPageOfTheOfflineWorker) {
  app.worker_label = "offline";
  pages::show_version_page(app);
  EXPECT_EQ(page_title(), " version — Esc close ");
  EXPECT_EQ(page_text(), "Tolvar — version\n===================\n\n"
                         "binary       tolvar 1.0.40 (built from rev unreleased)\n"
                         "spec         TOLVAR_HOST_SPEC_V1\n"
                         "worker       offline\n"
                         "model        offline login default (the base's own)\n"
                         "design       (none — use /design to pick)\n"
                         "template     (auto-detect)\n"
                         "workspace    " + root().string() + "\n"
                         "config       " + app.config_path.string() + "\n"
                         "\nProject home: " + std::string(pages::project_home()) + "\n");
}

// The labels keep one column for the values, counted in screen columns.
TEST_F(KnowledgePages, VersionPageFollowsTheInterfaceLanguage) {
  app.worker_label = "offline";
  app.lang = i18n::Lang::ZhTw;
  pages::show_version_page(app);
  EXPECT_EQ(page_title(), " 版本 —— 按 Esc 關閉 ");
  // Each Chinese character takes two columns, so 程式 (4) is followed by nine spaces and 設計系統 (8) by
  // five. Both values then start after column 13, as they do in English. Padding by bytes or by
  // characters would break this.
  EXPECT_EQ(page_text(), "Tolvar — 版本\n=============\n\n"
                         "程式         tolvar 1.0.40（建置自修訂 unreleased）\n"
                         "規格         TOLVAR_HOST_SPEC_V1\n"
                         "底座         offline\n"
                         "模型         offline 登入預設（底座自己的）\n"
                         "設計系統     （未選擇 —— 用 /design 選擇）\n"
                         "種子範本     （自動偵測）\n"
                         "工作區       " + root().string() + "\n"
                         "設定         " + app.config_path.string() + "\n"
                         "\n專案首頁：" + std::string(pages::project_home()) + "\n");
}

TEST_F(KnowledgePages, VersionPageModelAndReasoningLines) {
  // Clears the variable for this test, so that a model named in the developer's own environment
  // cannot show up on the page.
  test_support::ScopedEnv model_env("ANTHROPIC_MODEL", nullptr);
  app.worker_label = "claude-code";
  app.backend = "claude-code";
  // The settings file names a model as well, yet the one reported by the base wins while it is
  // present. The reasoning line still comes from `effortLevel` in this file.
  write(".claude/settings.json", R"({"model": "configured-model", "effortLevel": "high"})");
  app.model = "reported-model";
  app.model_known = true;
  pages::show_version_page(app);
  EXPECT_NE(page_text().find("model        reported-model (reported by the base)\n"
                             "reasoning    high (from claude-code, not overridden)\n"),
            std::string::npos)
      << page_text();
  // A model of spaces only counts as not reported, even though `model_known` stays true, so the
  // page falls back to the configured model.
  app.model = "   ";
  pages::show_version_page(app);
  EXPECT_NE(page_text().find("model        configured-model (configured by the base)\n"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::tui::test
