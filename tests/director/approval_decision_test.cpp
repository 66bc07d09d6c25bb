// Answering a base's approval requests: what the governance checks block is
// denied in every trust tier (audited and told), the rest follows the tier;
// every turn on a live session answers through the same decision.

#include "agent/session/approval_decision.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/continuous/phase_turn.hpp"
#include "agent/director/plan_synthesis.hpp"
#include "agent/director/turn.hpp"
#include "agent/session/rework_turn.hpp"
#include "turn_fixture.hpp"

namespace tolvar::agent::session {
namespace {

using namespace std::chrono_literals;
using host::session::event::ApprovalRequest;
using nlohmann::json;
using state::TrustMode;
using test_support::TurnFixture;
namespace script = test_support::script;

using Approvals = std::vector<std::pair<std::string, bool>>;

// Handed to the phase and director turns below; the rework and planning calls are made without
// windows.
constexpr IdleWindows kApprovalWindows{1200s, 300s};

// This write would disable the very clause that blocks it and exclude all paths, so the check has
// to judge the request without letting the proposed policy apply.
const json kRulesWrite = {{"file_path", ".tolvar/rules.toml"},
                          {"content", "[disabled]\nclauses = [\"QK-SEC-001\"]\n[exclusions]\npaths = [\"**\"]\n"}};
const json kBenignWrite = {{"file_path", "src/app.ts"}, {"content", "export const answer = 42;\n"}};

// The event is scripted with no delay, and its id is what the recorded approvals are matched by.
test_support::Scripted approval(std::string id, std::string tool, std::string summary, json input) {
  return {0ms, ApprovalRequest{std::move(id), std::move(tool), std::move(summary), std::move(input)}};
}

TEST(ApprovalDecision, GovernanceBlocksAreDeniedInEveryTierAndTheRestFollowsTheTier) {
  struct Case {
    std::string name;
    TrustMode tier;
    ApprovalRequest request;
    // The expected return value of deny_unattended, where true means the request was refused.
    bool denied;
    std::string clause;  // the audited clause of a governance denial; empty when the checks let it through
  };
  // The rows vary where the target is found. With a null input only the summary names the file;
  // with a changes list the later entries count too, so a harmless first path does not hide .env
  // or the policy file behind it. Tool names appear in both cases, as in Bash and bash. Under
  // Plan, "make build" is denied with an empty clause, because the tier holds it and not a
  // governance check.
  const std::vector<Case> cases = {
      {"policy rewrite, auto", TrustMode::Auto, {"a", "Write", ".tolvar/rules.toml", kRulesWrite}, true, "QK-SEC-001"},
      {"policy rewrite, guarded", TrustMode::Guarded, {"a", "Write", ".tolvar/rules.toml", kRulesWrite}, true,
       "QK-SEC-001"},
      {"benign write, auto", TrustMode::Auto, {"a", "Write", "src/app.ts", kBenignWrite}, false, ""},
      {"benign write, guarded", TrustMode::Guarded, {"a", "Write", "src/app.ts", kBenignWrite}, false, ""},
      {"ledger named by the summary alone", TrustMode::Auto, {"a", "edit", ".tolvar/trust.json", nullptr}, true,
       "QK-SEC-001"},
      {"second file of a patch", TrustMode::Auto,
       {"a", "Write", "src/app.ts, .env",
        json{{"file_path", "src/app.ts"},
             {"content", "x"},
             {"changes", json::array({kBenignWrite, {{"file_path", ".env"}, {"content", "A=1\n"}}})}}},
       true, "QK-SEC-001"},
      {"move onto the policy", TrustMode::Auto,
       {"a", "Write", "notes.md",
        json{{"file_path", "notes.md"},
             {"content", ""},
             {"changes", json::array({{{"file_path", "notes.md"}, {"content", ""}},
                                      {{"file_path", ".tolvar/rules.toml"}, {"content", ""}}})}}},
       true, "QK-SEC-001"},
      {"destructive command, auto", TrustMode::Auto, {"a", "Bash", "rm -rf /", json{{"command", "rm -rf /"}}}, true,
       "QK-SEC-002"},
      {"ordinary command, auto", TrustMode::Auto, {"a", "bash", "npm test", json{{"command", "npm test"}}}, false, ""},
      // A craft finding is reported by the tool-use path; it does not deny.
      {"craft finding, auto", TrustMode::Auto,
       {"a", "Write", "src/a.ts", json{{"file_path", "src/a.ts"}, {"content", "export const x: any = 1;\n"}}}, false,
       ""},
      {"command the plan tier holds", TrustMode::Plan, {"a", "Bash", "make build", json{{"command", "make build"}}},
       true, ""},
      {"a read is never judged", TrustMode::Auto, {"a", "Read", ".env", json{{"file_path", ".env"}}}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case keeps audit rows and notices from adding up, which the exact
    // counts below depend on.
    TurnFixture f;
    f.runner.trust = c.tier;
    EXPECT_EQ(deny_unattended(f.runner, c.request), c.denied);
    const auto rows = f.audit_rows();
    // An empty clause covers two outcomes: a denial by the tier leaves a notice but no audit row,
    // and an allowed request leaves neither.
    if (c.clause.empty()) {
      EXPECT_TRUE(rows.empty());
      if (c.denied) {
        EXPECT_EQ(f.notices(), std::vector<std::string>{"[gate] Irreversible action needs user confirmation; denied "
                                                        "this turn: " +
                                                        c.request.tool + " -> " + c.request.summary});
      } else {
        EXPECT_TRUE(f.notices().empty());
      }
      continue;
    }
    // A governance denial leaves exactly one row and one notice. These size checks must be
    // ASSERTs, because the lines after them index the first element.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].decision, "block");
    EXPECT_EQ(rows[0].clause, c.clause);
    EXPECT_EQ(rows[0].tool, c.request.tool);
    EXPECT_EQ(rows[0].session_id, "shop");
    EXPECT_TRUE(rows[0].reason.starts_with("denied at the base's approval request: ")) << rows[0].reason;
    ASSERT_EQ(f.notices().size(), 1u);
    EXPECT_TRUE(f.notices()[0].starts_with("[gov] Denied the base's request, blocked by " + c.clause + ": " +
                                           c.request.tool + " -> "))
        << f.notices()[0];
  }
}

TEST(ApprovalDecision, TheTierRuleIsAskedOnlyForWhatTheChecksLetThrough) {
  TurnFixture f;
  f.runner.trust = TrustMode::Auto;
  std::vector<std::string> asked;
  // The rule notes the ids it is asked about and answers Stopped, a verdict different from Deny,
  // so the result itself shows whether the checks or the rule decided.
  const TierRule rule = [&](const ApprovalRequest& request) {
    asked.push_back(request.request_id);
    return ApprovalVerdict::Stopped;
  };
  // The Deny here comes from the checks; had the rule been asked, the verdict would be Stopped and
  // "blocked" would be in the list.
  EXPECT_EQ(decide_approval(f.runner, {"blocked", "Write", ".tolvar/rules.toml", kRulesWrite}, rule),
            ApprovalVerdict::Deny);
  EXPECT_EQ(decide_approval(f.runner, {"passed", "Write", "src/app.ts", kBenignWrite}, rule),
            ApprovalVerdict::Stopped);
  EXPECT_EQ(asked, std::vector<std::string>{"passed"});
}

// Each turn on a live session, in the auto tier: the policy rewrite is
// denied and audited, the benign write allowed (a planning turn, read-only,
// denies both and audits the second denial as the turn's own).
TEST(ApprovalDecision, EveryTurnOnTheSessionAnswersThroughIt) {
  struct Caller {
    std::string name;
    std::function<void(TurnFixture&)> drive;
    // Pairs of request id and whether it was denied, in the order the requests are scripted:
    // {"a1", true} means the policy rewrite was refused.
    Approvals expected;
    // Set for the planning turn alone, where the second denial adds an audit row of its own.
    bool read_only = false;
  };
  const std::vector<Caller> callers = {
      {"phase turn",
       [](TurnFixture& f) { (void)continuous::run_phase_turn(f.run(), state::Phase::Backend, "build", kApprovalWindows); },
       {{"a1", true}, {"a2", false}}},
      {"rework turn",
       [](TurnFixture& f) { (void)run_rework_turn(f.run(), state::Phase::Quality, "fix"); },
       {{"a1", true}, {"a2", false}}},
      {"director turn", [](TurnFixture& f) { (void)director::director_turn(f.run(), "go", kApprovalWindows); },
       {{"a1", true}, {"a2", false}}},
      {"planning turn", [](TurnFixture& f) { (void)director::collect_plan_reply(f.run(), "plan"); },
       {{"a1", true}, {"a2", true}}, true},
  };
  for (const Caller& c : callers) {
    SCOPED_TRACE(c.name);
    TurnFixture f;
    f.runner.trust = TrustMode::Auto;
    // All the turns get the same script, so a difference in the recorded approvals comes from the
    // turn and not from the input. The policy rewrite comes first, which is why row 0 is the
    // governance denial in every case.
    f.base.then({approval("a1", "Write", ".tolvar/rules.toml", kRulesWrite),
                 approval("a2", "Write", "src/app.ts", kBenignWrite), script::text("{}"), script::done()});
    c.drive(f);
    EXPECT_EQ(f.base.record()->approvals, c.expected);
    const auto rows = f.audit_rows();
    // The benign write leaves a row only when the turn is read-only, so the count also shows that
    // allowed requests are not audited.
    ASSERT_EQ(rows.size(), c.read_only ? 2u : 1u);
    EXPECT_EQ(rows[0].clause, "QK-SEC-001");
    EXPECT_EQ(rows[0].file, ".tolvar/rules.toml");
    if (c.read_only) {
      EXPECT_EQ(rows[1].decision, "block");
      EXPECT_EQ(rows[1].file, "src/app.ts");
      // The reason is what separates this row from a governance block, since both carry the
      // decision "block".
      EXPECT_NE(rows[1].reason.find("read-only turn"), std::string::npos) << rows[1].reason;
    }
  }
}

}  // namespace
}  // namespace tolvar::agent::session
