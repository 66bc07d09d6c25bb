#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/redo.hpp"
#include "core/error.hpp"
#include "pipeline_test_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using testing::Captured;
using testing::recorded;
using testing::Workspace;

cmd::Redo redo_args(const fs::path& root, std::string phase) {
  cmd::Redo args;
  args.phase = std::move(phase);
  args.project_root = root;
  return args;
}

std::string error_of(const cmd::Redo& args, Captured& c) {
  try {
    (void)run_redo_command(args, c.io());
  } catch (const Error& e) {
    return e.message();
  }
  return "<no error>";
}

TEST(RedoCommand, UnknownPhaseAndMissingRunWriteNothing) {
  const test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  Captured c;
  EXPECT_EQ(error_of(redo_args(ws.root, "deploy"), c),
            "unknown phase `deploy`. Valid phases: research, docs, docs_confirm, spec, frontend, preview_confirm, "
            "backend, quality, delivery");
  EXPECT_EQ(error_of(redo_args(ws.root, "docs"), c),
            "no prior run found (.tolvar/workflow-state.json missing) — start one with `tolvar run \"<requirement>\"` before "
            "re-running a single phase.");
  EXPECT_TRUE(fs::is_empty(ws.root));
}

// The refusals a user meets first follow the interface language; the phase
// names stay the words the command takes.
TEST(RedoCommand, RefusalsFollowTheInterfaceLanguage) {
  struct Case {
    i18n::Lang lang;
    std::string unknown_phase;
    std::string no_run;
  };
  const std::vector<Case> cases = {
      {i18n::Lang::ZhCn,
       "未知阶段 `deploy`。可用的阶段：research, docs, docs_confirm, spec, frontend, preview_confirm, backend, "
       "quality, delivery",
       "没有找到之前的运行（缺少 .tolvar/workflow-state.json）— 请先用 `tolvar run \"<需求>\"` 启动一次运行，再重跑单个阶段。"},
      {i18n::Lang::ZhTw,
       "未知階段 `deploy`。可用的階段：research, docs, docs_confirm, spec, frontend, preview_confirm, backend, "
       "quality, delivery",
       "沒有找到之前的執行（缺少 .tolvar/workflow-state.json）— 請先用 `tolvar run \"<需求>\"` 啟動一次執行，再重跑單一階段。"},
  };
  for (const Case& c : cases) {
    const test_support::ScopedLang lang(c.lang);
    Workspace ws;
    Captured captured;
    EXPECT_EQ(error_of(redo_args(ws.root, "deploy"), captured), c.unknown_phase);
    EXPECT_EQ(error_of(redo_args(ws.root, "docs"), captured), c.no_run);
  }
}

TEST(RedoCommand, OfflineRedoReRunsThePhaseWithItsAuditRow) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  ws.save_state(recorded("docs_confirm", "docs_confirm"));
  Captured c;
  ASSERT_EQ(run_redo_command(redo_args(ws.root, " Documents "), c.io()), 0) << c.err.str();
  EXPECT_TRUE(c.out.str().starts_with("Tolvar — re-ran the `docs` phase.\n")) << c.out.str();
  EXPECT_NE(c.out.str().find("  runtime: Offline deterministic templates · redo docs\n"), std::string::npos);
  EXPECT_NE(c.out.str().find("    - output/shop-prd.md\n"), std::string::npos);
  EXPECT_NE(c.err.str().find("[redo]"), std::string::npos);
  const auto rows = ws.audit_rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].tool, "tolvar/cli.redo");
  EXPECT_EQ(rows[0].decision, "allow");
  EXPECT_EQ(rows[0].clause, "QK-FLOW-005");
  EXPECT_EQ(rows[0].reason, "user re-ran phase docs");
}

TEST(RedoCommand, UnknownRecordedBackendFailsAfterTheAuditRow) {
  const test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  auto state = recorded("spec", "");
  state.backend = "gpt";
  ws.save_state(state);
  Captured c;
  EXPECT_EQ(error_of(redo_args(ws.root, "fe"), c), "unknown backend `gpt` in workflow-state.json");
  ASSERT_EQ(ws.audit_rows().size(), 1U);
  EXPECT_EQ(ws.audit_rows()[0].reason, "user re-ran phase frontend");
}

}  // namespace
}  // namespace tolvar::app::commands
