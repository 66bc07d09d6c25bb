#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/revise.hpp"
#include "core/error.hpp"
#include "pipeline_test_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using testing::Captured;
using testing::recorded;
using testing::Workspace;

TEST(ReviseReply, ClassifiesApprovalsCancellationsAndRevisions) {
  struct Case {
    std::string text;
    ReplyKind kind;
    std::string revision;
  };
  const std::vector<Case> cases = {
      {"  LGTM ", ReplyKind::Approval, ""},      {"Ship It", ReplyKind::Approval, ""},
      {"确认", ReplyKind::Approval, ""},         {"ok", ReplyKind::Approval, ""},
      {"取消", ReplyKind::Cancellation, ""},     {" RESTART", ReplyKind::Cancellation, ""},
      {"ship", ReplyKind::Revision, "ship"},     {"cancel please", ReplyKind::Revision, "cancel please"},
      {"   ", ReplyKind::Revision, ""},          {" make it blue ", ReplyKind::Revision, "make it blue"},
  };
  for (const auto& c : cases) {
    const ReplyClass reply = is_approval_reply(c.text);
    EXPECT_EQ(reply.kind, c.kind) << c.text;
    if (c.kind == ReplyKind::Revision) {
      EXPECT_EQ(reply.text, c.revision);
    }
  }
  EXPECT_EQ(revised_requirement("a shop", ""), "a shop\n\n## Revision request\n");
}

struct Recorder {
  std::vector<std::string> decisions;
  ReviseServices services() {
    ReviseServices s;
    s.write_decision_log = [this](const fs::path&, std::string_view gate, std::string_view revision,
                                  std::string_view requirement) {
      decisions.push_back(std::string(gate) + "|" + std::string(revision) + "|" + std::string(requirement));
    };
    return s;
  }
};

cmd::Revise revise_args(const fs::path& root, std::string text) {
  cmd::Revise args;
  args.text = std::move(text);
  args.project_root = root;
  return args;
}

TEST(ReviseCommand, WithoutAStateEvenAnApprovalFails) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  Captured c;
  Recorder rec;
  try {
    (void)run_revise(revise_args(ws.root, "ok"), c.io(), rec.services());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "no .tolvar/workflow-state.json — run `tolvar run \"<requirement>\"` first");
  }
  EXPECT_EQ(c.out.str(), "");
}

TEST(ReviseCommand, CancellationWritesNothing) {
  const test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  ws.save_state(recorded("docs_confirm", "docs_confirm"));
  const std::string before = test_support::read_file(ws.state_path());
  Captured c;
  Recorder rec;
  try {
    (void)run_revise(revise_args(ws.root, "取消"), c.io(), rec.services());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "user cancelled the pipeline");
  }
  EXPECT_FALSE(fs::exists(governance::tool_call_log_path(ws.root)));
  EXPECT_TRUE(rec.decisions.empty());
  EXPECT_EQ(test_support::read_file(ws.state_path()), before);
}

TEST(ReviseCommand, AnApprovalWordActsAsContinue) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  ws.save_state(recorded("docs_confirm", "docs_confirm"));
  Captured c;
  Recorder rec;
  EXPECT_EQ(run_revise(revise_args(ws.root, "  LGTM "), c.io(), rec.services()), 0);
  EXPECT_TRUE(c.out.str().starts_with("input parsed as approval; treating as `continue`.\n")) << c.out.str();
  std::vector<governance::ToolCallRecord> decisions;
  for (const auto& row : ws.audit_rows()) {
    if (row.tool.starts_with("tolvar/cli.")) decisions.push_back(row);
  }
  ASSERT_EQ(decisions.size(), 1U);
  EXPECT_EQ(decisions[0].tool, "tolvar/cli.continue");
  EXPECT_EQ(decisions[0].clause, "QK-FLOW-002");
  EXPECT_EQ(agent::state::read_workflow_state(ws.root)->active_gate, "preview_confirm");
  EXPECT_TRUE(rec.decisions.empty());
}

TEST(ReviseCommand, ARevisionRegeneratesTheDocumentsAndStaysAtTheGate) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  ws.save_state(recorded("docs_confirm", "docs_confirm"));
  Captured c;
  Recorder rec;
  EXPECT_EQ(run_revise(revise_args(ws.root, " add a wishlist "), c.io(), rec.services()), 0) << c.err.str();
  EXPECT_TRUE(c.out.str().starts_with(
      "Revising at gate `docs_confirm` — regenerating artifacts with your feedback…\n"))
      << c.out.str();
  const auto rows = ws.audit_rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].tool, "tolvar/cli.revise");
  EXPECT_EQ(rows[0].decision, "allow");
  EXPECT_EQ(rows[0].clause, "QK-FLOW-004");
  EXPECT_EQ(rows[0].reason, "add a wishlist");
  EXPECT_EQ(rec.decisions, (std::vector<std::string>{"docs_confirm|add a wishlist|a small web shop"}));

  const auto state = agent::state::read_workflow_state(ws.root);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->active_gate, "docs_confirm");
  EXPECT_EQ(state->requirement, "a small web shop\n\n## Revision request\nadd a wishlist");
  EXPECT_TRUE(fs::exists(ws.root / "output" / "shop-prd.md"));
}

TEST(ReviseCommand, BlankRecordedRequirementFailsAfterTheAuditRow) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  auto state = recorded("frontend", "");
  state.requirement = "  ";
  ws.save_state(state);
  Captured c;
  Recorder rec;
  try {
    (void)run_revise(revise_args(ws.root, "more tests"), c.io(), rec.services());
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().starts_with("no requirement recorded")) << e.message();
  }
  EXPECT_NE(c.err.str().find("[warn] No active gate (phase: frontend). Re-running the docs_confirm block"),
            std::string::npos);
  EXPECT_NE(c.out.str().find("Revising at gate `docs_confirm`"), std::string::npos);
  EXPECT_EQ(ws.audit_rows().size(), 1U);
}

}  // namespace
}  // namespace tolvar::app::commands
