/*
 * Builds pipeline state in memory and on disk, opens the status page and checks its sections. The
 * app supplies the phase strip, slug and run outcome; the project folder supplies the recorded
 * workflow state, artifacts, gate report and retrieval settings. The page merges the two sides, so
 * tests vary one while holding or removing the other. Some tests compare the whole text and others
 * look for fragments, while the phase table is first reduced to plain rows.
 */
#include "tui/commands/pages/status_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "agent/state/workflow_state.hpp"
#include "core/text.hpp"
#include "page_fixture.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::tui::test {
namespace {

// The dash takes several bytes in UTF-8, so the string constructor that repeats a single `char`
// cannot build this.
std::string dashes(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "─";
  return out;
}

// The phase-to-domain table as the page lays it out: aligned columns, a rule
// under the header (no Markdown pipes).
const std::string kKnowledgeRows = " Phase     │  Knowledge domains\n " + dashes(10) + "┼" + dashes(53) +
                                   "\n"
                                   " research  │  ALL (whole-tree scan)\n"
                                   " docs      │  product, architecture, design, frontend, industries\n"
                                   " spec      │  development, governance, product\n"
                                   " frontend  │  frontend, design, design-systems, seed-templates\n"
                                   " backend   │  backend, api, database, security, cloud-native\n"
                                   " quality   │  testing, security, governance\n"
                                   " delivery  │  cicd, operations, governance, security\n";

// Offers both sources of phase progress: `strip` sets what the app holds in memory, and
// `recorded_phase` writes what the project folder remembers. `rows` then opens the page and
// returns the merged result.
class StatusPage : public PageTest {
 protected:
  // A strip of the nine phases with the given statuses.
  void strip(std::initializer_list<std::uint8_t> statuses) {
    // Without clearing, a second strip in the same test would be added behind the first instead of
    // replacing it. Phase numbers start at 0, while the table counts from 1.
    app.phase_progress.clear();
    std::uint8_t phase = 0;
    for (const std::uint8_t status : statuses) app.phase_progress.push_back({status, phase++});
  }
  // Goes through the real serializer, so the file keeps the format the page reads. The slug and
  // requirement are fixed, and tests look for `shop` and `a shop` on the page.
  void recorded_phase(std::string_view phase, std::string_view gate = "") {
    agent::state::WorkflowState state;
    state.phase = phase;
    state.active_gate = gate;
    state.slug = "shop";
    state.requirement = "a shop";
    state.last_transition_at = "2026-01-01T00:00:00Z";
    state.spec_version = "TOLVAR_HOST_SPEC_V1";
    write(".tolvar/workflow-state.json", agent::state::serialize_workflow_state(state));
  }
  // The phase table's body rows, each given as its cells ("| 1 | research | [ok] |").
  std::string rows() {
    // Opens the page anew on every call, so the rows reflect the strip and the file as they are
    // now, not as they were at an earlier call.
    pages::show_status_page(app);
    std::string out;
    bool in_table = false;
    for (const std::string& line : app.page->lines) {
      if (!in_table) {
        // The rule under the header marks the start of the body. Its first column is three dashes
        // wide; the knowledge table's first column has ten, so that rule does not match.
        in_table = line.starts_with(" " + dashes(3) + "┼");
        continue;
      }
      // A blank line ends the table. Without this stop, the later sections would be read as rows.
      if (line.empty()) break;
      if (!out.empty()) out += "\n";
      out += "|";
      for (std::size_t from = 0;;) {
        const std::size_t bar = line.find("│", from);
        // For the last cell `bar` is `npos`, and `substr` limits the oversized length to the rest
        // of the line. That is why the cell is added before the loop checks for the end.
        out += " " + std::string(text::trim(std::string_view(line).substr(from, bar - from))) + " |";
        if (bar == std::string::npos) break;
        // Steps over the whole separator, which is several bytes long in UTF-8; adding 1 would
        // leave broken bytes at the start of the next cell.
        from = bar + std::string_view("│").size();
      }
    }
    return out;
  }
  // No embedding source: the cloud service is not allowed here.
  test_support::ScopedEnv no_cloud_embed_{"TOLVAR_ALLOW_CLOUD_EMBED", nullptr};
};

TEST_F(StatusPage, AFreshProject) {
  app.worker_label = "offline";
  // With neither a strip nor a recorded state, the phase table keeps its header and rule but has
  // no rows.
  pages::show_status_page(app);
  EXPECT_EQ(page_title(), " status — Esc close ");
  EXPECT_EQ(page_text(), "Pipeline Status\n===============\n\n"
                         "worker:        offline\n"
                         "design system: (none)\n"
                         "seed template: (auto)\n"
                         "slug:          (not set)\n"
                         "requirement:   (none yet)\n\n"
                         "## Pipeline phases\n\n"
                         " #  │  Phase  │  Status\n " +
                             dashes(3) + "┼" + dashes(9) + "┼" + dashes(8) +
                             "\n\n"
                             // The default engine is the hybrid, but with no embedding model
                             // the ranking is the keyword one, and the page says so.
                             "## Knowledge RAG (BM25 (keyword inverted index) — hybrid configured, but no "
                             "embedding model is installed)\n\n" +
                             kKnowledgeRows);
}

TEST_F(StatusPage, PhaseRowsPivotOnTheFurthestOfStripAndRecordedPhase) {
  // The strip has finished two phases, but the recorded phase `spec` is the fourth, so rows 1 to 4
  // are `[ok]` and the rest stay pending.
  strip({2, 2, 0, 0, 0, 0, 0, 0, 0});
  recorded_phase("spec");
  EXPECT_EQ(rows(),
            "| 1 | research | [ok] |\n| 2 | docs | [ok] |\n| 3 | docs_confirm | [ok] |\n| 4 | spec | [ok] |\n"
            "| 5 | frontend | [pending] |\n| 6 | preview_confirm | [pending] |\n| 7 | backend | [pending] |\n"
            "| 8 | quality | [pending] |\n| 9 | delivery | [pending] |");

  // With the file removed, only the strip counts. Its furthest phase is the running one in row 8,
  // so row 7 turns `[ok]` although its own status is 0.
  std::filesystem::remove(root() / ".tolvar/workflow-state.json");
  strip({2, 2, 2, 2, 2, 2, 0, 1, 0});
  EXPECT_EQ(rows(),
            "| 1 | research | [ok] |\n| 2 | docs | [ok] |\n| 3 | docs_confirm | [ok] |\n| 4 | spec | [ok] |\n"
            "| 5 | frontend | [ok] |\n| 6 | preview_confirm | [ok] |\n| 7 | backend | [ok] |\n"
            "| 8 | quality | [running] |\n| 9 | delivery | [pending] |");

  // An unknown phase name has no place in the order, so it must not mark any row as finished.
  recorded_phase("not-a-phase");
  strip({0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(rows().find("[ok]"), std::string::npos);
}

TEST_F(StatusPage, RecordedStateFillsSlugRequirementAndGate) {
  // The test leaves the app's own slug unset, so the slug and requirement lines can only come from
  // the recorded state.
  recorded_phase("docs_confirm", "docs_confirm");
  pages::show_status_page(app);
  const std::string text = page_text();
  EXPECT_NE(text.find("slug:          shop\nrequirement:   a shop\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[gate] Active gate: `docs_confirm`\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("## Quality gate"), std::string::npos) << "the report is named after the App's own slug";
}

TEST_F(StatusPage, ArtifactsAreCappedAndTheGateScoreIsTheTotal) {
  app.slug = "shop";
  app.delivered = true;
  agent::state::RunOutcome passed;
  passed.verdict = agent::state::RunVerdict::Passed;
  passed.gate_ran = passed.reached_delivery = passed.delivered = true;
  app.run_outcome = passed;
  // The zero padding makes name order equal number order. The list stops after 20 entries, so
  // `a00.md` to `a19.md` appear and `a20.md` does not. The gate report sorts after them and is cut
  // from the list too, yet its score is still shown.
  for (int i = 0; i < 24; ++i) write("output/a" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".md", "12345");
  write("output/shop-quality-gate.json",
        "{\n  \"passed\": true,\n  \"checks\": [\n    {\"name\": \"lint\", \"score\": 40}\n  ],\n  \"total_score\": 88\n}");
  // With the keyword engine chosen on purpose, the heading carries no note about a missing
  // embedding model.
  write(".tolvarrc", "[knowledge]\nenabled = true\nengine = \"bm25\"\n");
  pages::show_status_page(app);
  const std::string text = page_text();
  EXPECT_NE(text.find("\n[ok] Pipeline complete — proof-pack in release/\n"), std::string::npos);
  EXPECT_NE(text.find("## Artifacts\n\n  · a00.md (5 bytes)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  · a19.md (5 bytes)\n\n## Quality gate\n\n  Score: 88/100 · PASSED [ok]\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("a20.md"), std::string::npos);
  EXPECT_NE(text.find("## Knowledge RAG (BM25 (keyword inverted index))"), std::string::npos);

  // Switching knowledge off outweighs the engine setting: `hybrid` is ignored and the legacy
  // scoring is named. The file is read again when the page opens, so no restart is needed.
  write(".tolvarrc", "[knowledge]\nenabled = false\nengine = \"hybrid\"\n");
  pages::show_status_page(app);
  EXPECT_NE(page_text().find("## Knowledge RAG (keyword-scoring (legacy))"), std::string::npos);
}

// In a Chinese interface every text of the page is Chinese of that script;
// only the phase names, the bracket tags and the corpus's folder names stay.
TEST_F(StatusPage, EveryTextFollowsTheInterfaceLanguage) {
  app.slug = "shop";
  app.delivered = true;
  // The run ended over a gate that did not pass: never "complete".
  agent::state::RunOutcome failed;
  // The app's `delivered` flag is true as well, so this shows that the verdict of the run
  // outweighs it: the page must print the failed gate with 61/100.
  failed.verdict = agent::state::RunVerdict::NotPassed;
  failed.gate_ran = failed.reached_delivery = true;
  failed.score = "61";
  app.run_outcome = failed;
  app.worker_label = "offline";
  recorded_phase("docs_confirm", "docs_confirm");
  write("output/shop-quality-gate.json", "{\n  \"passed\": false,\n  \"total_score\": 61\n}");
  const struct {
    i18n::Lang lang;
    std::string title;
    std::vector<std::string> lines;
  } cases[] = {
      {i18n::Lang::ZhCn,
       " 状态 — Esc 关闭 ",
       {"流水线状态\n", "设计系统：", "（无）\n", "（自动）\n", "## 流水线阶段\n", "阶段", "\n[gate] 当前关卡：`docs_confirm`\n",
        "\n[fail] 门禁未通过 61/100\n", "## 产出物\n", "  · shop-quality-gate.json（", " 字节）\n",
        "## 质量门\n\n  得分：61/100 · 未通过 [fail]\n", "## 知识检索 RAG（BM25（关键词倒排索引）— 已配置混合检索，但未安装嵌入模型）\n",
        "知识领域", "全部（扫描整个知识库）"}},
      {i18n::Lang::ZhTw,
       " 狀態 — Esc 關閉 ",
       {"流水線狀態\n", "設計系統：", "（無）\n", "（自動）\n", "## 流水線階段\n", "階段", "\n[gate] 目前關卡：`docs_confirm`\n",
        "\n[fail] 門檻未通過 61/100\n", "## 產出物\n", " 位元組）\n", "## 品質門\n\n  得分：61/100 · 未通過 [fail]\n",
        "## 知識檢索 RAG（BM25（關鍵詞倒排索引）— 已設定混合檢索，但未安裝嵌入模型）\n", "知識領域", "全部（掃描整個知識庫）"}},
  };
  for (const auto& c : cases) {
    app.lang = c.lang;
    pages::show_status_page(app);
    const std::string text = page_text();
    EXPECT_EQ(page_title(), c.title);
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The search is case-sensitive and literal, so names that stay in English do not trip it:
    // `design-systems` does not contain `design system`, and the lower-case phase names do not
    // contain `Phase`.
    for (const std::string_view english : {"Pipeline", "Status", "Phase", "Artifacts", "bytes", "Score", "BLOCKED",
                                           "Knowledge", "whole-tree", "keyword", "none", "auto)", "design system"})
      EXPECT_EQ(text.find(english), std::string::npos) << english << "\n" << text;
  }
}

}  // namespace
}  // namespace tolvar::tui::test
