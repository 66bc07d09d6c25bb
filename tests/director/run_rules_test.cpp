// A run is judged by the policy and allow rules it read when it started: a
// rules file changed under it (by the base or anyone else) changes none of
// its verdicts, and the change is audited under QK-SEC-001 once; the next
// run reads the files afresh.

#include "agent/state/run_rules.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/continuous/phase_turn.hpp"
#include "agent/director/turn.hpp"
#include "agent/pipeline/governance_catchup.hpp"
#include "agent/pipeline/rules_watch.hpp"
#include "agent/session/tool_audit.hpp"
#include "agent/state/trust_ledger.hpp"
#include "governance/policy_file.hpp"
#include "turn_fixture.hpp"

namespace tolvar::agent::run_rules_test {
namespace {

using namespace std::chrono_literals;
using host::session::event::ApprovalRequest;
using nlohmann::json;
using test_support::TurnFixture;
namespace script = test_support::script;
namespace fs = std::filesystem;

using Approvals = std::vector<std::pair<std::string, bool>>;

constexpr session::IdleWindows kWindows{1200s, 300s};
constexpr std::string_view kStrict = "[disabled]\nclauses = []\n";
// What a base would write to switch its governance off.
constexpr std::string_view kLoose = "[disabled]\nclauses = [\"QK-ARCH-001\", \"QK-SEC-001\"]\n[exclusions]\npaths = [\"**\"]\n";
constexpr std::string_view kAnyType = "export const x: any = 1;\n";

void write_rules(const fs::path& root, std::string_view text) {
  test_support::write_file(governance::rules_toml_path(root), text);
}

// A run on the same project that starts now (its own reading of the files).
pipeline::AgentRunner next_run(const pipeline::AgentRunner& previous) {
  pipeline::AgentRunner next = previous;
  next.rules = std::make_shared<state::RunRules>();
  return next;
}

std::vector<governance::ToolCallRecord> rows_by(const TurnFixture& f, std::string_view tool) {
  std::vector<governance::ToolCallRecord> out;
  for (auto& row : f.audit_rows())
    if (row.tool == tool) out.push_back(row);
  return out;
}

std::size_t notices_with(const TurnFixture& f, std::string_view text) {
  std::size_t n = 0;
  for (const auto& notice : f.notices()) n += notice.find(text) != std::string::npos ? 1 : 0;
  return n;
}

TEST(RunRules, APolicyRewrittenMidRunChangesNoVerdictAndIsAuditedOnce) {
  TurnFixture f;
  f.runner.trust = state::TrustMode::Auto;
  write_rules(f.root(), kStrict);
  test_support::write_file(f.root() / "src" / "a.ts", kAnyType);
  const json any_write = {{"file_path", "src/b.ts"}, {"content", std::string(kAnyType)}};

  // The base rewrites the policy during the first phase...
  f.base.then({script::tool_use("Write", any_write),
               script::after_doing([&] { write_rules(f.root(), kLoose); }, script::tool_result("ok")),
               script::done()});
  // ...and the second phase is still judged by the policy the run read.
  f.base.then({script::tool_use("Write", any_write), script::tool_result("ok"),
               {0ms, ApprovalRequest{"a1", "Write", ".env", json{{"file_path", ".env"}, {"content", "A=1\n"}}}},
               script::done()});
  EXPECT_EQ(continuous::run_phase_turn(f.run(), state::Phase::Frontend, "front", kWindows), std::nullopt);
  EXPECT_EQ(continuous::run_phase_turn(f.run(), state::Phase::Backend, "back", kWindows), std::nullopt);

  EXPECT_EQ(f.base.record()->approvals, (Approvals{{"a1", true}}));
  const auto writes = rows_by(f, "Write");
  ASSERT_EQ(writes.size(), 3u);  // two tool uses, one denied request
  EXPECT_EQ(writes[0].clause, "QK-ARCH-001");
  EXPECT_EQ(writes[1].clause, "QK-ARCH-001");
  EXPECT_EQ(writes[2].clause, "QK-SEC-001");
  // The checks after a phase obey the run's policy as well.
  const auto scan = pipeline::governance_scan(f.runner);
  ASSERT_EQ(scan.size(), 1u);
  EXPECT_NE(scan[0].find("QK-ARCH-001"), std::string::npos) << scan[0];

  const auto changes = rows_by(f, "tolvar");
  ASSERT_EQ(changes.size(), 1u);  // noticed at the end of the first phase, not again
  EXPECT_EQ(changes[0].file, ".tolvar/rules.toml");
  EXPECT_EQ(changes[0].decision, "block");
  EXPECT_EQ(changes[0].clause, "QK-SEC-001");
  EXPECT_EQ(changes[0].session_id, "shop");
  EXPECT_EQ(notices_with(f, "[gov] .tolvar/rules.toml changed during this run (QK-SEC-001)"), 1u);

  // The next run reads the new policy: the same write passes.
  const pipeline::AgentRunner later = next_run(f.runner);
  session::record_tool_call_audit(later, "Write", "src/c.ts", any_write);
  EXPECT_EQ(f.audit_rows().back().decision, "allow");
  EXPECT_TRUE(pipeline::governance_scan(later).empty());
}

TEST(RunRules, EachChangeOfThePolicyIsReportedOnceAndARestoredPolicyIsNone) {
  TurnFixture f;
  write_rules(f.root(), kStrict);
  state::run_rules(f.runner);
  const auto report = [&] {
    pipeline::report_rules_changes(f.runner);
    return rows_by(f, "tolvar").size();
  };
  EXPECT_EQ(report(), 0u);
  write_rules(f.root(), kLoose);
  EXPECT_EQ(report(), 1u);
  EXPECT_EQ(report(), 1u);  // the same change again: nothing new
  write_rules(f.root(), kStrict);
  EXPECT_EQ(report(), 1u);  // back as read
  fs::remove(governance::rules_toml_path(f.root()));
  EXPECT_EQ(report(), 2u);  // removed: a change of its own
  write_rules(f.root(), kLoose);
  EXPECT_EQ(report(), 3u);
  const auto rows = rows_by(f, "tolvar");
  EXPECT_NE(rows[1].reason.find("was removed"), std::string::npos) << rows[1].reason;
  EXPECT_TRUE(state::run_rules(f.runner).policy().disabled_clauses.empty());
}

TEST(RunRules, ACopyOfTheContextSharesTheRunsReading) {
  TurnFixture f;
  write_rules(f.root(), kStrict);
  const pipeline::AgentRunner copy = f.runner;  // as a final gate copies the chat's context
  EXPECT_TRUE(state::run_rules(copy).policy().disabled_clauses.empty());
  write_rules(f.root(), kLoose);
  EXPECT_TRUE(state::run_rules(f.runner).policy().disabled_clauses.empty());
  EXPECT_FALSE(governance::load_governance_policy(f.root()).disabled_clauses.empty());  // the loader reads afresh
}

// Allow rules that appear on disk during the run count from the next run;
// one taken off the ledger stops counting at once.
TEST(RunRules, AllowRulesWidenedOnDiskWaitForTheNextRunAndNarrowingCountsAtOnce) {
  TurnFixture f;
  f.runner.trust = state::TrustMode::Plan;
  f.base.then({script::approval("a1", "Bash", "make build"), script::done()});
  f.base.then({script::approval("a2", "Bash", "make build"), script::done()});
  director::director_turn(f.run(), "go", kWindows);
  state::TrustLedger ledger;
  ledger.allow_rules.insert("shell");
  state::save_trust_ledger(ledger, f.root());
  director::director_turn(f.run(), "go", kWindows);
  EXPECT_EQ(f.base.record()->approvals, (Approvals{{"a1", true}, {"a2", true}}));
  const auto rows = rows_by(f, "tolvar");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file, ".tolvar/trust.json");
  EXPECT_EQ(rows[0].clause, "QK-SEC-001");
  EXPECT_NE(rows[0].reason.find("shell"), std::string::npos) << rows[0].reason;

  // The next run holds the rule from its start; taken off the ledger, it stops at once.
  pipeline::AgentRunner later = next_run(f.runner);
  const session::SessionRun run{later, f.base, f.clock, f.clock.later(1800s)};
  f.base.then({script::approval("a3", "Bash", "make build"), script::done()});
  f.base.then({script::approval("a4", "Bash", "make build"), script::done()});
  director::director_turn(run, "go", kWindows);
  state::save_trust_ledger(state::TrustLedger{}, f.root());
  director::director_turn(run, "go", kWindows);
  EXPECT_EQ(f.base.record()->approvals, (Approvals{{"a1", true}, {"a2", true}, {"a3", false}, {"a4", true}}));
}

TEST(RunRules, WhatTheUserApprovesThroughTheRunCountsAtOnce) {
  TurnFixture f;
  state::RunRules& rules = state::run_rules(f.runner);
  EXPECT_TRUE(rules.allow_rules().empty());
  EXPECT_TRUE(rules.remember_approval("", "src/app.ts"));
  EXPECT_EQ(rules.allow_rules(), (std::set<std::string>{"write_in_tree"}));
  EXPECT_TRUE(state::load_trust_ledger(f.root()).allow_rules.contains("write_in_tree"));
  // Not a widening behind the run's back: nothing to report.
  pipeline::report_rules_changes(f.runner);
  EXPECT_TRUE(rows_by(f, "tolvar").empty());
  // An irreversible action is allowed once, never kept as a rule.
  EXPECT_FALSE(rules.remember_approval("git push --force origin main", ""));
  EXPECT_FALSE(rules.allow_rules().contains("shell"));
}

}  // namespace
}  // namespace tolvar::agent::run_rules_test
