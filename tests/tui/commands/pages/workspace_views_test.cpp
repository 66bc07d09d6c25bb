#include "tui/commands/pages/workspace_views.hpp"

#include <gtest/gtest.h>

#include "page_fixture.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui::test {
namespace {

using pages::show_diff_page;
using pages::show_history_page;
using pages::show_runs_page;
using pages::show_verify_page;

class WorkspaceViews : public PageTest {};

TEST_F(WorkspaceViews, VerifyInAnEmptyProject) {
  show_verify_page(app);
  EXPECT_EQ(page_title(), " verify — press Esc to close ");
  EXPECT_EQ(page_text(), "Workspace Verify\n================\n\nworkspace: " + root().string() +
                             "\n\n"
                             "## Spec manifest (QK-META-001)\n  <missing — type /init to create>\n\n"
                             "## Workflow state\n  <none — pipeline has not run yet>\n\n"
                             "## Artifacts (output/)\n  (output/ not yet created)\n\n"
                             "## Quality gate\n  (quality phase has not produced a gate report yet)\n\n"
                             "## Proof packs (release/)\n  (release/ not yet created)\n");
}

// The page follows the UI's language, its workspace line too; the file names
// and the key=value rows it reads stay as written.
TEST_F(WorkspaceViews, VerifyFollowsTheInterfaceLanguage) {
  write("output/b-quality-gate.json", "{\n  \"passed\": false,\n  \"total_score\": 71\n}");
  app.lang = i18n::Lang::ZhTw;
  show_verify_page(app);
  EXPECT_EQ(page_title(), " verify — 按 Esc 關閉 ");
  EXPECT_EQ(page_text(), "工作區驗證\n==========\n\n工作區: " + root().string() +
                             "\n\n"
                             "## 規格清單(QK-META-001)\n  <缺少 — 輸入 /init 建立>\n\n"
                             "## 工作流程狀態\n  <無 — 流水線尚未執行>\n\n"
                             "## 產物(output/)\n  · b-quality-gate.json\n\n"
                             "## 品質門\n  · b-quality-gate.json → 71/100 (未通過)\n\n"
                             "## 交付證據包(release/)\n  (release/ 尚未建立)\n");
  app.lang = i18n::Lang::ZhCn;
  show_verify_page(app);
  EXPECT_TRUE(page_text().starts_with("工作区验证\n==========\n\n")) << page_text();
  EXPECT_NE(page_text().find("## 质量门\n  · b-quality-gate.json → 71/100 (未通过)\n"), std::string::npos);
}

TEST_F(WorkspaceViews, VerifyReadsTheGateTotalAndShowsWhatIsMissingAsAQuestionMark) {
  write("output/a-quality-gate.json", R"({"checks": [{"score": 40}]})");
  write("output/b-quality-gate.json", "{\n  \"passed\": false,\n  \"checks\": [{\"score\": 40}],\n  \"total_score\": 71\n}");
  show_verify_page(app);
  const std::string text = page_text();
  EXPECT_NE(text.find("## Quality gate\n  · a-quality-gate.json → ?/100 (?)\n  · b-quality-gate.json → 71/100 (BLOCKED)\n"),
            std::string::npos)
      << text;
}

TEST_F(WorkspaceViews, VerifyListsTheLastThreeProofPacksNewestFirstAndCapsArtifacts) {
  for (const char* day : {"01", "02", "03", "04", "05"})
    write(std::string("release/proof-pack-2026-01-") + day + ".zip", std::string(2048, 'x'));
  write("release/notes.txt", "x");
  for (int i = 0; i < 25; ++i) write("output/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".md", "x");
  show_verify_page(app);
  const std::string text = page_text();
  EXPECT_NE(text.find("## Proof packs (release/)\n"
                      "  · proof-pack-2026-01-05.zip (2 KiB)\n"
                      "  · proof-pack-2026-01-04.zip (2 KiB)\n"
                      "  · proof-pack-2026-01-03.zip (2 KiB)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  · f19.md\n\n## Quality gate"), std::string::npos) << text;
  EXPECT_EQ(text.find("f20.md"), std::string::npos);
}

TEST_F(WorkspaceViews, RunsSkipABrokenLineButKeepItsNumber) {
  write(".tolvar/runs.jsonl",
        "{\"timestamp\":\"2026-01-02T03:04:05Z\",\"slug\":\"shop\",\"quality_passed\":true,\"artifact_count\":7}\n"
        "{\"timestamp\":\"2026-01-03T00:00:00Z\",\"slug\":\"blog\"}\n"
        "{broken\n"
        "{\"slug\":\"last\",\"quality_passed\":false,\"artifact_count\":2}\n");
  write(".tolvar/phase-timing.jsonl", "{\"phase\":\"research\",\"elapsed_ms\":1234}\nnot json\n{\"elapsed_ms\":500}\n");
  show_runs_page(app);
  EXPECT_EQ(page_title(), " /runs — run history · Esc close ");
  // The tables in aligned columns under a rule, as the chat shows one.
  EXPECT_EQ(page_text(),
            "Run History\n===========\n\n"
            " #  │  Timestamp         │  Slug  │  Quality      │  Artifacts\n"
            " ───┼────────────────────┼"
            "────────┼───────────────┼"
            "───────────\n"
            " 1  │  2026-01-02T03:04  │  shop  │  [ok] PASS    │  7\n"
            " 2  │  2026-01-03T00:00  │  blog  │  [fail] FAIL  │  0\n"
            " 4  │  ?                 │  last  │  [fail] FAIL  │  2\n"
            "\n## Phase Timing (latest run)\n\n"
            " Phase     │  Duration\n"
            " ──────────┼──────────\n"
            " research  │  1.2s\n"
            " ?         │  0.5s\n");
}

TEST_F(WorkspaceViews, RunsWithoutHistory) {
  write(".tolvar/runs.jsonl", "  \n");
  show_runs_page(app);
  EXPECT_EQ(page_text(), "Run History\n===========\n\nNo runs yet. Start one by typing a requirement.\n");
}

TEST_F(WorkspaceViews, DiffShowsTheArtifactOrListsTheOnesThatExist) {
  show_diff_page(app, "");
  const std::string missing_dir = page_text();
  EXPECT_NE(missing_dir.find("<slug>-prd.md"), std::string::npos);
  EXPECT_NE(missing_dir.find("(output/ does not exist yet"), std::string::npos);

  app.slug = "shop";
  write("output/shop-prd.md", "# PRD\n\nbody\n");
  write("output/shop-uiux.md", "x");
  write("output/notes.txt", "x");
  show_diff_page(app, "");
  EXPECT_EQ(page_text(), "# PRD\n\nbody\n");
  EXPECT_EQ(page_title(), " diff: " + (root() / "output/shop-prd.md").string() + " — Esc close ");

  show_diff_page(app, "architecture");
  EXPECT_EQ(page_text(), "Could not find " + (root() / "output/shop-architecture.md").string() +
                             " — existing artifacts:\n\n  · shop-prd.md\n  · shop-uiux.md\n\n"
                             "Usage: /diff prd · /diff architecture · /diff uiux · /diff frontend-notes …\n");
}

TEST_F(WorkspaceViews, HistoryLabelsEveryRole) {
  write("tolvar.yaml", "spec_version: TOLVAR_HOST_SPEC_V1\n");
  show_history_page(app);
  EXPECT_EQ(page_text(), "(empty)\n");
  push_message(app, ChatRole::You, "hi");
  push_message(app, ChatRole::Host, "two\nlines");
  push_message(app, ChatRole::Error, "bad");
  show_history_page(app);
  EXPECT_EQ(page_text(), "[you] hi\n[worker] two\nlines\n[WARNING] bad\n");
  EXPECT_EQ(page_title(), " conversation history — Esc close, ↑↓ scroll ");
}

TEST_F(WorkspaceViews, HistoryBeforeInitSaysTheFolderIsNoProjectYet) {
  push_message(app, ChatRole::You, "hi");
  show_history_page(app);
  EXPECT_EQ(page_text(), "(This folder is not a tolvar project yet: type /init to set it up.)\n\n[you] hi\n");
}

}  // namespace
}  // namespace tolvar::tui::test
