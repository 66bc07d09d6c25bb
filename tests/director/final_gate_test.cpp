/*
 * The final gate reads the project on disk and, while it finds problems, sends the base a fix
 * request and reads again. The tests drive run_final_gate with a scripted base and check the
 * outcome, the requests sent and the notices. It stops on a read without findings, after two fix
 * turns, on a passed deadline or on a failed turn, and the reply it returns is that of the last
 * fix turn that succeeded, or empty. Since each read gives one kQcRead notice, counting those
 * tells how many reads took place.
 */
#include "agent/director/final_gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "turn_fixture.hpp"
#include "support/forwarding_session.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using test_support::TurnFixture;
namespace script = test_support::script;

constexpr std::string_view kQcRead = "team · honesty + QC read";
constexpr std::string_view kFixBudget =
    "team · final QC reached its fix-round budget — settling (objective hard-gate decides reality)";
constexpr std::string_view kTimeBudget =
    "team · time budget reached — final QC findings left for the objective hard-gate (raise "
    "TOLVAR_RUN_BUDGET_SECS for more fix rounds)";
// What every read of an empty project finds for a build goal.
constexpr std::string_view kNoSourceFinding =
    "- source-present: FAILED — 0 source file(s) on disk (the build claimed done but no real source files exist on "
    "disk; actually create the code with your tools)\n";

// Lines are compared whole, not by prefix, so the notice constants above must match the gate's
// wording to the last character.
std::size_t count(const std::vector<std::string>& lines, std::string_view line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Passes everything to the scripted session; every turn it is sent first
// leaves a source file in the project, as a base fixing "no source" would.
class WritingBase final : public test_support::ForwardingSession {
 public:
  // The inner session is held by reference and must outlive this object. Its record still shows
  // the turns, since they are passed on to it.
  WritingBase(host::session::BaseSession& inner, std::filesystem::path file)
      : ForwardingSession(inner), file_(std::move(file)) {}
  void send_turn(const std::string& text) override {
    // The file is written before the turn is passed on, so it is on disk when the gate reads again
    // after the turn.
    test_support::write_file(file_, "export function total(items) { return items.length; }\n");
    inner().send_turn(text);
  }

 private:
  std::filesystem::path file_;
};

TEST(FinalGate, AFirstReadWithoutFindingsIsCleanWithoutAFixTurn) {
  TurnFixture f;
  // A README request does not call for source files, so the missing source that counts against a
  // build goal is no finding here.
  f.runner.requirement = "Write a README for this repo";
  test_support::write_file(f.root() / "README.md", "# Shop\n");
  const FinalGateOutcome outcome = run_final_gate(f.run(), "built it", "", std::nullopt, false);
  EXPECT_TRUE(outcome.clean);
  EXPECT_EQ(outcome.reply, "");
  EXPECT_TRUE(f.base.record()->sent.empty());
  EXPECT_EQ(count(f.notices(), kQcRead), 1u);
}

TEST(FinalGate, PersistentFindingsGetTwoFixTurnsThenTheBudgetNotice) {
  TurnFixture f;  // a build goal in an empty project: every read finds no source
  f.base.then({script::text("fixed once"), script::done()}).then({script::text("fixed twice"), script::done()});
  // The heading's trailing spaces and newline are stripped: the request expected below begins with
  // "Final QC" and exactly one blank line.
  const FinalGateOutcome outcome = run_final_gate(f.run(), "built it", "Final QC  \n", std::nullopt, false);
  EXPECT_FALSE(outcome.clean);
  EXPECT_EQ(outcome.reply, "fixed twice");

  const std::string request =
      "Final QC\n\nAn objective check of what you just built surfaced problems that must be fixed (these are real "
      "facts read from disk / review, not your memory):\n" +
      std::string(kNoSourceFinding) +
      "\nFix the cause of each one yourself with your tools — edit/create the real files — then RUN the project's "
      "own build and tests to confirm they pass. When it is genuinely clean, end your turn and report honestly what "
      "you fixed.";
  // Nothing was written in between, so the second read finds the same problem and the second
  // request is identical to the first.
  EXPECT_EQ(f.base.record()->sent, (std::vector<std::string>{request, request}));
  const std::vector<std::string> notices = f.notices();
  // One read comes first and one follows each of the two fix turns, which makes three. The budget
  // notice comes after the last of them, so the second fix still gets its chance to pass.
  EXPECT_EQ(count(notices, kQcRead), 3u);
  EXPECT_EQ(count(notices, kFixBudget), 1u);
  EXPECT_EQ(notices.back(), kFixBudget);
  EXPECT_EQ(count(notices, kTimeBudget), 0u);
}

TEST(FinalGate, APassedDeadlineLeavesTheFindingsWithoutAFixTurn) {
  TurnFixture f;
  f.base.then({script::text("never sent"), script::done()});
  // A zero budget means the deadline has been reached on entry. The read still takes place, since
  // a clean project could settle; it is the fix turn that is withheld, so the scripted reply stays
  // unused.
  const FinalGateOutcome outcome = run_final_gate(f.run(0s), "built it", "", std::nullopt, false);
  EXPECT_FALSE(outcome.clean);
  EXPECT_EQ(outcome.reply, "");
  EXPECT_TRUE(f.base.record()->sent.empty());
  const std::vector<std::string> notices = f.notices();
  EXPECT_EQ(count(notices, kQcRead), 1u);
  EXPECT_EQ(notices.back(), kTimeBudget);
  EXPECT_EQ(count(notices, kFixBudget), 0u);
}

TEST(FinalGate, AFailedFixTurnEndsTheGateNotCleanWithoutANoticeOfItsOwn) {
  TurnFixture f;
  f.base.then({script::failed("the model said no")});
  const FinalGateOutcome outcome = run_final_gate(f.run(), "built it", "", std::nullopt, false);
  EXPECT_FALSE(outcome.clean);
  EXPECT_EQ(outcome.reply, "");
  EXPECT_EQ(f.base.record()->sent.size(), 1u);
  const std::vector<std::string> notices = f.notices();
  // The failed turn is not followed by another read, so the count stays at one, and neither budget
  // notice may hide the real cause.
  EXPECT_EQ(count(notices, kQcRead), 1u);
  EXPECT_EQ(count(notices, kFixBudget) + count(notices, kTimeBudget), 0u);
}

TEST(FinalGate, AFixTurnThatRanTheTestsGreenSettlesCleanWithItsReply) {
  TurnFixture f;
  WritingBase base(f.base, f.root() / "src" / "cart.js");
  constexpr std::string_view kGreen = "All tests pass — ran npm test, exited with code 0.";
  // The tool call, its successful result and the closing claim together form the evidence of a
  // green test run that the second read relies on.
  f.base.then({script::tool_use("Bash", {{"command", "npm test"}}), script::tool_result("ok"),
               script::text(std::string(kGreen)), script::done()});
  // The run is put together by hand so that its turns go through the writing base; the checks can
  // still use f.base, which receives them.
  const session::SessionRun run{f.runner, base, f.clock, f.clock.later(1800s)};
  const FinalGateOutcome outcome = run_final_gate(run, "", "", std::nullopt, false);
  EXPECT_TRUE(outcome.clean);
  EXPECT_EQ(outcome.reply, kGreen);
  EXPECT_EQ(f.base.record()->sent.size(), 1u);
  const std::vector<std::string> notices = f.notices();
  // The first read finds no source and leads to the fix turn; the second sees the file written by
  // that turn and settles clean.
  EXPECT_EQ(count(notices, kQcRead), 2u);
  // The second read trusted the fix turn's own green run: its flag carried over.
  EXPECT_EQ(count(notices,
                  "team · base already ran build/test green this turn — trusting its result, skipping the duplicate "
                  "full build"),
            1u);
}

}  // namespace
}  // namespace tolvar::agent::director
