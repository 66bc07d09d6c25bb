/*
 * Scripts a fake base that asks for permission to use tools, and checks who answers: the user
 * through a pause, a remembered rule, the trust tier or the governance checks. Tests that expect a
 * pause run the turn on a second thread, wait until the shared holder shows a pending approval,
 * answer it from the test thread and join before reading what was recorded. Tests that expect no
 * pause run the turn in place. What the base was told is kept as pairs of request id and a flag
 * that is true for a denial; the ledger under the project root shows what was remembered.
 */
#include "tui/chat/approval.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "agent/state/trust_ledger.hpp"
#include "chat_fixture.hpp"
#include "governance/audit_log.hpp"
#include "host/session/watched_session.hpp"
#include "support/eventually.hpp"

namespace tolvar::tui::chat {
namespace {

using namespace std::chrono_literals;
namespace script = test_support::script;

using Approvals = std::vector<std::pair<std::string, bool>>;

// Runs the turn on its own thread, since a pause blocks it.
class TurnThread {
 public:
  // The request is copied into the thread, but the services hold pointers back into the fixture.
  // Declare the fixture before the TurnThread, so that reverse destruction joins the thread before
  // the fixture goes away.
  TurnThread(ChatFixture& f, std::string line) {
    f.request.message = std::move(line);
    thread_ = std::jthread([request = f.request, services = f.services()] { run_chat_turn(request, services); });
  }
  // Call this before checking what the turn did; until then the turn may still be sending notices
  // or writing the ledger.
  void join() { thread_.join(); }

 private:
  // A jthread joins on destruction, so a test that returns early from a failed ASSERT does not
  // destroy a running thread, which would terminate the whole test program.
  std::jthread thread_;
};

// Two turns on one session: the first write pauses and is allowed, the second must pass on the
// stored rule. The second turn runs on the test thread, where nobody could answer a pause.
TEST(ChatApproval, GuardedWriteInATerminalPausesAndAnAllowIsRemembered) {
  ChatFixture f;
  FakeSession& base = f.ready();
  // Each then() scripts one turn, so a1 belongs to the first message and a2 to the second.
  base.then({script::approval("a1", "Write", "src/app.ts"), script::done()})
      .then({script::approval("a2", "Write", "src/other.ts"), script::done()});
  const auto record = base.record();

  TurnThread turn(f, "write it");
  ASSERT_TRUE(f.wait_for_pause());
  EXPECT_EQ(f.notices_containing("[review] The base wants to: Write -> src/app.ts."), 1u);
  // The second argument is the deny flag, with the same sense as the recorded bool: false allows,
  // true denies.
  EXPECT_TRUE(answer_pending_approval(*f.shared.pending_approval, false));
  turn.join();

  EXPECT_EQ(record->approvals, (Approvals{{"a1", false}}));
  EXPECT_EQ(f.notices_containing("[ok] Approved: Write -> src/app.ts"), 1u);
  EXPECT_FALSE(f.shared.pending_approval->pending());
  // Read back from disk, so this shows the rule was saved and not just held by the turn. It names
  // a kind of action, write_in_tree, not the one path, which is why src/other.ts is covered too.
  EXPECT_TRUE(agent::state::load_trust_ledger(f.root()).allow_rules.contains("write_in_tree"));

  // The next write in the tree passes without asking.
  f.run("another");
  // The record grows over turns, so a1 is still in it. The review count staying at 1 is the proof
  // that a2 was allowed without a second pause.
  EXPECT_EQ(record->approvals, (Approvals{{"a1", false}, {"a2", false}}));
  EXPECT_EQ(f.notices_containing("[review]"), 1u);
}

// Under the governance watch (every real base runs under it), the ledger
// tolvar writes for an approval during the turn is its own change: the check
// after the tool result keeps it, while what the base changed is still put back.
TEST(ChatApproval, AnAllowRememberedUnderTheGovernanceWatchIsKept) {
  // Two files change under .tolvar during one turn, the ledger by the approval and rules.toml by
  // the base, and the test expects opposite outcomes for them.
  ChatFixture f;
  const std::filesystem::path rules = f.root() / ".tolvar" / "rules.toml";
  std::filesystem::create_directories(rules.parent_path());
  test_support::write_file(rules, "# the project's policy\n");
  // Built by hand instead of with ready(), because the session has to be wrapped by open_watched
  // before it enters the slot. The reference stays good after the move, since moving a unique_ptr
  // leaves the object where it is.
  auto inner = std::make_unique<FakeSession>(f.clock);
  FakeSession& base = *inner;
  // Stands in for a base that edits the policy as a side effect of its tool. It is scripted to run
  // ahead of the tool result, so the change is on disk when the check after that result looks.
  const auto tamper = [&] { test_support::write_file(rules, "# loosened by the base\n"); };
  base.then({script::approval("a1", "Write", "src/app.ts"),
             test_support::script::after_doing(tamper, script::tool_result("written")), script::done()});
  const auto record = base.record();
  // The opener moves the session out of inner, so it can hand out a session once only.
  f.shared.slot->store_ready(host::session::open_watched(f.root(), [&] { return std::move(inner); }));

  TurnThread turn(f, "write it");
  ASSERT_TRUE(f.wait_for_pause());
  EXPECT_TRUE(answer_pending_approval(*f.shared.pending_approval, false));
  turn.join();

  EXPECT_EQ(record->approvals, (Approvals{{"a1", false}}));
  EXPECT_TRUE(agent::state::load_trust_ledger(f.root()).allow_rules.contains("write_in_tree"));
  // The first text is back although tamper overwrote it, while the ledger checked above kept its
  // new rule.
  EXPECT_EQ(test_support::read_file(rules), "# the project's policy\n");
}

// Both ways to a denial, each with its own fixture so that notices and ledger start empty: the
// user says no, or the wait runs out.
TEST(ChatApproval, DenyAndAnUnansweredPauseDenyTheAction) {
  {
    ChatFixture f;
    FakeSession& base = f.ready();
    base.then({script::approval("a1", "Bash", "npm install left-pad"), script::done()});
    TurnThread turn(f, "install");
    ASSERT_TRUE(f.wait_for_pause());
    EXPECT_TRUE(answer_pending_approval(*f.shared.pending_approval, true));
    turn.join();
    EXPECT_EQ(base.record()->approvals, (Approvals{{"a1", true}}));
    EXPECT_EQ(f.notices_containing("[deny] Denied: Bash -> npm install left-pad."), 1u);
    // A denial must leave the ledger untouched; there is no remembered "no".
    EXPECT_TRUE(agent::state::load_trust_ledger(f.root()).allow_rules.empty());
  }
  {
    ChatFixture f;
    FakeSession& base = f.ready();
    base.then({script::approval("a1", "Write", "src/app.ts"), script::done()});
    TurnThread turn(f, "write");
    ASSERT_TRUE(f.wait_for_pause());
    // The pause is timed on the fake clock, so the five minutes pass at once. The advance has to
    // follow wait_for_pause: made earlier, it would move the start of the wait as well and leave
    // its full length to run.
    f.clock.advance(300s);  // nobody answers for five minutes
    turn.join();
    EXPECT_EQ(base.record()->approvals, (Approvals{{"a1", true}}));
    const auto notices = f.notices();
    // Guards the index below: with fewer than two notices the unsigned subtraction would wrap
    // round to a huge position.
    ASSERT_GE(notices.size(), 2u);
    // The timeout gives two notices in a fixed order, first the reason and then the same denial
    // line a user's "no" gives.
    EXPECT_EQ(notices[notices.size() - 2], "[deny] No response — denied for safety: Write -> src/app.ts.");
    EXPECT_EQ(notices.back(), "[deny] Denied: Write -> src/app.ts.");
  }
}

// Each row is decided without the user, by tier, terminal, tool and subject. The turns run on the
// test thread, so a row that did pause would find nobody to answer it.
TEST(ChatApproval, WithoutAPauseTheRulesDecide) {
  struct Case {
    std::string name;
    TrustMode tier;
    bool interactive;
    std::string tool;
    std::string subject;
    bool denied;
    std::string notice;  // the denial's notice
  };
  const std::string kGate = "[gate] Irreversible action needs user confirmation";
  // Only a prefix: the rows append the clause, and the checks below use the prefix to tell a
  // governance denial from a gate denial.
  const std::string kGov = "[gov] Denied the base's request, blocked by ";
  const std::vector<Case> cases = {
      {"auto write in tree", TrustMode::Auto, true, "Write", "src/app.ts", false, ""},
      {"guarded write, no terminal", TrustMode::Guarded, false, "Write", "src/app.ts", false, ""},
      {"read-only command never pauses", TrustMode::Guarded, true, "Bash", "git status", false, ""},
      {"risky command in auto", TrustMode::Auto, true, "Bash", "git rebase main", true, kGate},
      {"risky command in plan", TrustMode::Plan, true, "Bash", "rm -rf build", true, kGate},
      // What the governance checks block never reaches the user's pause.
      {"force push, guarded at a terminal", TrustMode::Guarded, true, "Bash", "git push --force origin main", true,
       kGov + "QK-SEC-002"},
      {"policy write in auto", TrustMode::Auto, true, "Write", ".tolvar/rules.toml", true, kGov + "QK-SEC-001"},
      {"policy write, guarded at a terminal", TrustMode::Guarded, true, "Edit", ".tolvar/rules.toml", true,
       kGov + "QK-SEC-001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatFixture f;
    f.tier = c.tier;
    f.request.interactive = c.interactive;
    FakeSession& base = f.ready();
    base.then({script::approval("a1", c.tool, c.subject), script::done()});
    f.run("go");
    EXPECT_EQ(base.record()->approvals, (Approvals{{"a1", c.denied}}));
    // Both counts are checked for each row, so a denial from the wrong source fails. The force
    // push row starts with kGov and needs gate 0, gov 1; an allowed row has an empty notice and
    // needs 0 for both.
    EXPECT_EQ(f.notices_containing(kGate), c.notice == kGate ? 1u : 0u);
    EXPECT_EQ(f.notices_containing(kGov), c.notice.starts_with(kGov) ? 1u : 0u);
    if (c.notice.starts_with(kGov)) {
      // For the policy write in auto this looks for "[gov] Denied the base's request, blocked by
      // QK-SEC-001: Write -> ". It stops at the arrow, so the way the subject is shown is left
      // open.
      EXPECT_EQ(f.notices_containing(c.notice + ": " + c.tool + " -> "), 1u);
    }
    EXPECT_EQ(f.notices_containing("[review]"), 0u);
    EXPECT_EQ(f.notices_containing("[ok]"), 0u);  // an allowed action gives no notice
  }
}

// A denial that never reaches the user must still leave one row in the tool call log, with the
// clause that blocked it.
TEST(ChatApproval, AGovernanceDenialIsAuditedUnderItsClause) {
  ChatFixture f;
  FakeSession& base = f.ready();
  // The event is spelled out because this request carries input fields, the file path and the
  // content to be written, beside the id, tool and subject that script::approval takes.
  base.then({{std::chrono::milliseconds(0),
              host::session::event::ApprovalRequest{
                  "a1", "Write", ".tolvar/rules.toml",
                  {{"file_path", ".tolvar/rules.toml"}, {"content", "[exclusions]\npaths = [\"**\"]\n"}}}},
             script::done()});
  f.run("go");
  EXPECT_EQ(base.record()->approvals, (Approvals{{"a1", true}}));
  const auto rows = governance::read_tool_call_records(test_support::read_file(governance::tool_call_log_path(f.root())));
  // An ASSERT, since the checks below index the first row. Exactly one row also means the denial
  // is not logged twice.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tool, "Write");
  EXPECT_EQ(rows[0].file, ".tolvar/rules.toml");
  EXPECT_EQ(rows[0].decision, "block");
  EXPECT_EQ(rows[0].clause, "QK-SEC-001");
  // The governance check decided by itself, so no approval may be left waiting for a user.
  EXPECT_FALSE(f.shared.pending_approval->pending());
}

// Within one turn: the user's allow counts at once; a rule someone else adds
// to the ledger on disk counts only from the next turn.
TEST(ChatApproval, AnAllowCountsAtOnceButALedgerWidenedOnDiskWaitsForTheNextTurn) {
  ChatFixture f;
  FakeSession& base = f.ready();
  // Loads the ledger before inserting, so the rule is added to what is on disk instead of
  // replacing it.
  const auto widen = [&] {
    agent::state::TrustLedger ledger = agent::state::load_trust_ledger(f.root());
    ledger.allow_rules.insert("shell");
    agent::state::save_trust_ledger(ledger, f.root());
  };
  // The order matters: a2 comes after the allow for a1 and tests that it counts at once; a3 is
  // handed out after widen has run, so "shell" is already on disk when a3 is judged and must still
  // be ignored.
  base.then({script::approval("a1", "Write", "src/app.ts"), script::approval("a2", "Write", "src/b.ts"),
             test_support::script::after_doing(widen, script::approval("a3", "Bash", "npm run build")),
             script::done()});
  // A plain build command: "shell" covers it (an install reaches the network,
  // and no remembered rule ever covers that).
  base.then({script::approval("a4", "Bash", "npm run build"), script::done()});
  const auto record = base.record();

  TurnThread turn(f, "write it");
  ASSERT_TRUE(f.wait_for_pause());  // a1
  EXPECT_TRUE(answer_pending_approval(*f.shared.pending_approval, false));
  ASSERT_TRUE(f.wait_for_pause());  // a3: a2 passed on the allow just given, a3's rule came from elsewhere
  // Denied on purpose. An allow could itself be remembered, and then a4 passing would no longer
  // prove that the rule came from the widened ledger.
  EXPECT_TRUE(answer_pending_approval(*f.shared.pending_approval, true));
  turn.join();
  EXPECT_EQ(record->approvals, (Approvals{{"a1", false}, {"a2", false}, {"a3", true}}));
  EXPECT_EQ(f.notices_containing("[review]"), 2u);

  f.run("again");  // the next turn reads the ledger afresh
  // a4 is the same command as a3 and now passes without a pause, so the only thing that changed
  // its fate is the fresh read of the ledger.
  EXPECT_EQ(record->approvals, (Approvals{{"a1", false}, {"a2", false}, {"a3", true}, {"a4", false}}));
  EXPECT_EQ(f.notices_containing("[review]"), 2u);
  EXPECT_EQ(f.notices_containing("[gov] .tolvar/trust.json changed during this run (QK-SEC-001)"), 1u);
}

// An irreversible command may be allowed once by the user, but the allow covers that request
// alone: the ledger stays empty, unlike after an allowed write in the tree.
TEST(ChatApproval, RiskyCommandInGuardedPausesButAnAllowIsNotRemembered) {
  ChatFixture f;
  FakeSession& base = f.ready();
  base.then({script::approval("a1", "Bash", "git rebase main"), script::done()});
  TurnThread turn(f, "push");
  ASSERT_TRUE(f.wait_for_pause());
  answer_pending_approval(*f.shared.pending_approval, false);
  turn.join();
  EXPECT_EQ(base.record()->approvals, (Approvals{{"a1", false}}));
  EXPECT_EQ(f.notices_containing("[ok] Approved"), 1u);
  EXPECT_TRUE(agent::state::load_trust_ledger(f.root()).allow_rules.empty());
}

TEST(ChatApproval, RememberedRuleNeverCoversAWriteOutsideTheWorkspace) {
  ChatFixture f;
  // Without a terminal there is no pause, so the outcome comes from the rules alone.
  f.request.interactive = false;
  agent::state::TrustLedger ledger;
  ledger.allow_rules = {"write_out_of_tree", "write_in_tree"};
  // Saved before the turn starts, because a turn reads the ledger at its beginning. Both write
  // rules are present, yet the absolute path outside the root is still denied.
  agent::state::save_trust_ledger(ledger, f.root());
  FakeSession& base = f.ready();
  base.then({script::approval("a1", "Write", "/etc/hosts"), script::done()});
  f.run("edit hosts");
  EXPECT_EQ(base.record()->approvals, (Approvals{{"a1", true}}));
}

// allow_if_auto_would returns false and leaves the pause standing for a1, so the test has to
// answer it. For a2 it returns true and gives the answer itself, which is why nothing else answers
// before the join.
TEST(ChatApproval, SwitchToAutoAnswersOnlyAPauseAutoWouldAllow) {
  ChatFixture f;
  FakeSession& base = f.ready();
  base.then({script::approval("a1", "Bash", "git rebase main"), script::approval("a2", "Write", "src/app.ts"),
             script::done()});
  TurnThread turn(f, "go");
  ASSERT_TRUE(f.wait_for_pause());
  EXPECT_FALSE(f.shared.pending_approval->allow_if_auto_would());  // irreversible: still the user's call
  answer_pending_approval(*f.shared.pending_approval, true);
  ASSERT_TRUE(f.wait_for_pause());
  EXPECT_TRUE(f.shared.pending_approval->allow_if_auto_would());
  turn.join();
  EXPECT_EQ(base.record()->approvals, (Approvals{{"a1", true}, {"a2", false}}));
}

TEST(ChatApproval, ClearingThePauseReadsAsADenial) {
  ChatFixture f;
  FakeSession& base = f.ready();
  base.then({script::approval("a1", "Write", "src/app.ts"), script::done()});
  TurnThread turn(f, "go");
  ASSERT_TRUE(f.wait_for_pause());
  // No answer is given here. Taking the pause away has to wake the waiting turn, or the join below
  // would block, and the turn must treat it as a "no".
  clear_pending_approval(*f.shared.pending_approval);
  turn.join();
  EXPECT_EQ(base.record()->approvals, (Approvals{{"a1", true}}));
  EXPECT_EQ(f.notices_containing("[deny] Denied"), 1u);
}

TEST(ChatApproval, StopDuringAPauseEndsTheTurnWithoutAnswerOrResult) {
  ChatFixture f;
  FakeSession& base = f.ready();
  base.then({script::approval("a1", "Write", "src/app.ts"), script::done()});
  const auto record = base.record();  // the stopped turn drops the session
  f.request.message = "go";
  // Started as a BackgroundTask instead of a TurnThread, since the test needs a handle that can
  // request a stop.
  BackgroundTask task = start_chat_turn(f.request, f.services());
  ASSERT_TRUE(f.wait_for_pause());
  task.request_stop();
  EXPECT_TRUE(task.wait_for(test_support::kEventWait));
  // The base gets neither an allow nor a denial, and the turn posts no result, so a stopped turn
  // leaves nothing behind to be shown as an outcome.
  EXPECT_TRUE(record->approvals.empty());
  EXPECT_TRUE(f.results().empty());
}

TEST(ChatApproval, FailedAnswerEndsTheTurn) {
  ChatFixture f;
  // In Auto a write in the tree is allowed without a pause, so the turn goes straight to sending
  // the answer, which is the step scripted to fail.
  f.tier = TrustMode::Auto;
  FakeSession& base = f.ready();
  base.then({script::approval("a1", "Write", "src/app.ts"), script::done()}).fail_answers(1);
  const auto record = base.record();
  f.run("go");
  EXPECT_TRUE(f.failure().starts_with("[warn] Base execution failed this turn (base `codex`): session send:"));
  EXPECT_TRUE(record->ended);
  // A session that could not take an answer is ended and not put back, so the next line cannot
  // pick it up.
  EXPECT_TRUE(f.shared.slot->empty());
}

}  // namespace
}  // namespace tolvar::tui::chat
