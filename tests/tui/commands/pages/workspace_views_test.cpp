/*
 * Renders the verify, runs, diff and history pages and compares titles and bodies as text, in many
 * places down to blank lines and column padding. A test first sets the scene, with files under
 * root() or with the slug, language and messages held in app, then calls a show_ function and
 * reads the outcome through page_title() and page_text(). Those two report the page shown last, so
 * an expectation has to stand between its own show_ call and the next one.
 */
#include "tui/commands/pages/workspace_views.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/state/workflow_state.hpp"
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
  // The gate file shows up in two sections: as a plain name under the artifacts and, with its
  // total and verdict, under the quality gate. The rule below the title follows its width on
  // screen, not its length: five wide characters of two cells each need ten equals signs.
  write("output/b-quality-gate.json", "{\n  \"passed\": false,\n  \"total_score\": 71\n}");
  app.lang = i18n::Lang::ZhTw;
  show_verify_page(app);
  EXPECT_EQ(page_title(), " verify — 按 Esc 關閉 ");
  EXPECT_EQ(page_text(), "工作區驗證\n==========\n\n工作區：" + root().string() +
                             "\n\n"
                             "## 規格清單（QK-META-001）\n  <缺少 — 輸入 /init 建立>\n\n"
                             "## 工作流程狀態\n  <無 — 流水線尚未執行>\n\n"
                             "## 產物（output/）\n  · b-quality-gate.json\n\n"
                             "## 品質門\n  · b-quality-gate.json → 71/100（未通過）\n\n"
                             "## 交付證據包（release/）\n  （release/ 尚未建立）\n");
  app.lang = i18n::Lang::ZhCn;
  show_verify_page(app);
  EXPECT_TRUE(page_text().starts_with("工作区验证\n==========\n\n")) << page_text();
  EXPECT_NE(page_text().find("## 质量门\n  · b-quality-gate.json → 71/100（未通过）\n"), std::string::npos);
}

TEST_F(WorkspaceViews, VerifyReadsTheGateTotalAndShowsWhatIsMissingAsAQuestionMark) {
  // Neither total_score nor passed is present at the top level, so number and verdict both become
  // a question mark. The 40 inside checks must not stand in for the total: a reader that took the
  // first score it met would print 40/100 here, and for the next file in place of 71/100.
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
  // The zero before one-digit numbers makes name order and number order agree (f09 before f10), so
  // the last name listed tells how many were listed.
  for (int i = 0; i < 25; ++i) write("output/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".md", "x");
  show_verify_page(app);
  const std::string text = page_text();
  EXPECT_NE(text.find("## Proof packs (release/)\n"
                      "  · proof-pack-2026-01-05.zip (2 KiB)\n"
                      "  · proof-pack-2026-01-04.zip (2 KiB)\n"
                      "  · proof-pack-2026-01-03.zip (2 KiB)\n"),
            std::string::npos)
      << text;
  // f00 to f19 are 20 of the 25 files, and the next section follows f19 with no line about the
  // rest.
  EXPECT_NE(text.find("  · f19.md\n\n## Quality gate"), std::string::npos) << text;
  EXPECT_EQ(text.find("f20.md"), std::string::npos);
}

TEST_F(WorkspaceViews, RunsSkipABrokenLineButKeepItsNumber) {
  // Row numbers are line numbers in the log: the third line does not parse and gets no row, and
  // the fourth keeps its 4. Absent fields have fallbacks: no timestamp gives ?, no quality_passed
  // counts as a failure, no artifact_count gives 0. Timestamps are cut after the minutes, so
  // 03:04:05Z becomes 03:04.
  write(".tolvar/runs.jsonl",
        "{\"timestamp\":\"2026-01-02T03:04:05Z\",\"slug\":\"shop\",\"quality_passed\":true,\"artifact_count\":7}\n"
        "{\"timestamp\":\"2026-01-03T00:00:00Z\",\"slug\":\"blog\"}\n"
        "{broken\n"
        "{\"slug\":\"last\",\"quality_passed\":false,\"artifact_count\":2}\n");
  // A bad line is dropped here without a trace, as this table has no number column. 1234 ms is
  // shown as 1.2s, and an entry without a phase keeps its row.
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
  // A log that exists but holds just blanks counts as no runs: a notice takes the place of the
  // table.
  write(".tolvar/runs.jsonl", "  \n");
  show_runs_page(app);
  EXPECT_EQ(page_text(), "Run History\n===========\n\nNo runs yet. Start one by typing a requirement.\n");
}

TEST_F(WorkspaceViews, DiffShowsTheArtifactOrListsTheOnesThatExist) {
  // An empty argument stands for prd. With no slug set, the file looked for is still named, with
  // <slug> left in as literal text.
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
  // Named as the project sees it, so the title fits a narrow screen.
  EXPECT_EQ(page_title(), " diff: output/shop-prd.md — Esc close ");

  // A miss lists the two .md files of this slug and leaves out notes.txt. The body gives the full
  // path, while the title checked above is relative to the project.
  show_diff_page(app, "architecture");
  EXPECT_EQ(page_text(), "Could not find " + (root() / "output/shop-architecture.md").string() +
                             " — existing artifacts:\n\n  · shop-prd.md\n  · shop-uiux.md\n\n"
                             "Usage: /diff prd · /diff architecture · /diff uiux · /diff frontend-notes …\n");
}

TEST_F(WorkspaceViews, HistoryLabelsEveryRole) {
  // Makes the folder count as a tolvar project. Without it the page would open with the note about
  // /init and the exact comparisons below would fail.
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

// A Chinese session reads its pages in Chinese: titles, headings, table
// heads, verdicts, labels and placeholders. What stays as written: paths,
// slugs, phase names and the key=value keys a script reads.
TEST_F(WorkspaceViews, RunsHistoryDiffAndVerifyFollowTheInterfaceLanguage) {
  write(".tolvar/runs.jsonl", "{\"timestamp\":\"2026-01-02T03:04:05Z\",\"slug\":\"shop\",\"quality_passed\":true}\n"
                              "{\"slug\":\"blog\",\"quality_passed\":false}\n");
  write(".tolvar/phase-timing.jsonl", "{\"phase\":\"research\",\"elapsed_ms\":1234}\n");
  // active_gate stays unset, so the verify page fills in the translated word for none, while the
  // keys around it remain in English.
  agent::state::WorkflowState state;
  state.phase = "spec";
  state.slug = "shop";
  state.requirement = "a shop";
  state.last_transition_at = "2026-01-01T00:00:00Z";
  state.spec_version = "TOLVAR_HOST_SPEC_V1";
  write(".tolvar/workflow-state.json", agent::state::serialize_workflow_state(state));
  struct Case {
    i18n::Lang lang;
    std::vector<std::string> runs;     // in the /runs page, in order
    std::string runs_title;
    std::string history_title;
    std::string history_text;          // labels of You, Host, Gate, System and Error
    std::string empty_history;
    std::string diff_title_start;
    std::string verify_state_line;
  };
  const std::vector<Case> cases{
      {i18n::Lang::ZhCn,
       {"运行历史\n========\n\n", "时间", "质量", "产物数", "[ok] 通过", "[fail] 未通过", "## 阶段耗时（最近一次运行）",
        "阶段", "耗时", "research", "1.2s"},
       " /runs — 运行历史 · 按 Esc 关闭 ", " 对话记录 —— 按 Esc 关闭，↑↓ 滚动 ",
       "[你] a\n[底座] b\n[关卡] c\n[系统] d\n[警告] e\n", "（空）\n", " diff：", "  phase=spec active_gate=<无> worker="},
      {i18n::Lang::ZhTw,
       {"執行歷史\n========\n\n", "時間", "品質", "產物數", "[ok] 通過", "[fail] 未通過", "## 階段耗時（最近一次執行）",
        "階段", "耗時", "research", "1.2s"},
       " /runs — 執行歷史 · 按 Esc 關閉 ", " 對話紀錄 —— 按 Esc 關閉，↑↓ 滾動 ",
       "[你] a\n[底座] b\n[關卡] c\n[系統] d\n[警告] e\n", "（空）\n", " diff：", "  phase=spec active_gate=<無> worker="},
  };
  for (const Case& c : cases) {
    // A fresh App drops the messages of the language before; if they stayed, the first history
    // page below would not be empty. The reset also takes away the project root, which has to be
    // set again.
    app = App{};
    app.project_root = root();
    app.lang = c.lang;
    show_runs_page(app);
    EXPECT_EQ(page_title(), c.runs_title);
    // Each search starts where the last match ended, so the pieces must come in the listed order.
    // This matters for 耗时, which is also part of the heading above the table: by then the search
    // is past that heading. A piece that is not found leaves the position alone, and the rest are
    // still checked.
    std::size_t at = 0;
    for (const std::string& piece : c.runs) {
      const std::size_t found = page_text().find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << " after " << at << " in\n" << page_text();
      if (found != std::string::npos) at = found + piece.size();
    }
    // The search is case-sensitive: the phase name research may stay, but a capitalized Phase
    // would be a column head left in English.
    for (const char* english : {"Run History", "PASS", "FAIL", "Phase", "Quality", "Timestamp"})
      EXPECT_EQ(page_text().find(english), std::string::npos) << english;

    show_history_page(app);
    EXPECT_EQ(page_title(), c.history_title);
    EXPECT_TRUE(page_text().ends_with(c.empty_history)) << page_text();
    // With no tolvar.yaml written, the note about /init stands at the start and the placeholder
    // for an empty conversation at the end, so the two ends are checked apart.
    EXPECT_TRUE(page_text().starts_with("（")) << "the note before /init: " << page_text();
    push_message(app, ChatRole::You, "a");
    push_message(app, ChatRole::Host, "b");
    push_message(app, ChatRole::Gate, "c");
    push_message(app, ChatRole::System, "d");
    push_message(app, ChatRole::Error, "e");
    show_history_page(app);
    EXPECT_TRUE(page_text().ends_with(c.history_text)) << page_text();

    show_diff_page(app, "architecture");
    EXPECT_TRUE(page_title().starts_with(c.diff_title_start)) << page_title();
    EXPECT_EQ(page_title().find("Esc close"), std::string::npos) << page_title();

    show_verify_page(app);
    EXPECT_NE(page_text().find(c.verify_state_line), std::string::npos) << page_text();
  }
}

}  // namespace
}  // namespace tolvar::tui::test
