#include <gtest/gtest.h>

#include <string>

#include "app/commands/quick.hpp"
#include "core/error.hpp"
#include "pipeline_test_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using testing::Captured;
using testing::Workspace;

cmd::Quick quick_command_args(const fs::path& root, std::string task) {
  cmd::Quick args;
  args.task = std::move(task);
  args.project_root = root;
  return args;
}

TEST(QuickCommand, BlankTaskFailsAndWritesNothing) {
  Workspace ws;
  Captured c;
  try {
    (void)run_quick(quick_command_args(ws.root, " \t "), c.io());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "empty task — describe the small change, e.g.\n  tolvar quick \"把页头文案改一下\"");
  }
  EXPECT_TRUE(fs::is_empty(ws.root));
}

// The offline templates write no code, so their light run's gate does not
// pass: the run says so instead of calling the task complete, and (nothing
// of a base's work being judged) the command still succeeds.
TEST(QuickCommand, OfflineLightRunEndsAtQualityWithoutAGate) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  Captured c;
  ASSERT_EQ(run_quick(quick_command_args(ws.root, "把页头文案改一下"), c.io()), 0);
  const auto state = agent::state::read_workflow_state(ws.root);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, "quality");
  EXPECT_EQ(state->active_gate, "");
  EXPECT_EQ(state->note, "Light pipeline complete.");
  EXPECT_TRUE(c.out.str().starts_with(
      "Tolvar — pipeline finished — quality gate NOT passed.\n"
      "  workspace: " + ws.root.string() + "\n"
      "  runtime: Offline deterministic templates · lightweight track\n"
      "  final phase: quality\n"
      "  artifacts:\n"))
      << c.out.str();
  EXPECT_NE(c.out.str().find("    - output/shop-execution-plan.md\n"), std::string::npos);
  EXPECT_NE(c.out.str().find("Offline, the templates write no real source code, so this gate cannot pass here: what is missing is a base. Install and log in to Claude Code, Codex or OpenCode, check it with `tolvar doctor`, then run again.\n"), std::string::npos);
  EXPECT_EQ(c.out.str().find("complete"), std::string::npos) << c.out.str();
  EXPECT_NE(c.err.str().find("> Phase: spec\n"), std::string::npos);
  EXPECT_NE(c.err.str().find("Block ended at quality\n"), std::string::npos);
  EXPECT_EQ(c.err.str().find("[light]"), std::string::npos) << "an offline run asked the base";
  EXPECT_FALSE(fs::exists(agent::state::run_lock_path(ws.root)));
}

TEST(QuickCommand, ABusyWorkspaceIsALightRunFailureThatWritesNothing) {
  Workspace ws;
  ws.hold_lock_elsewhere();
  Captured c;
  try {
    (void)run_quick(quick_command_args(ws.root, "改个文案"), c.io());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "light run failure");
    ASSERT_FALSE(e.causes().empty());
    EXPECT_NE(e.causes().front().find("run.lock"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(ws.state_path()));
}

}  // namespace
}  // namespace tolvar::app::commands
