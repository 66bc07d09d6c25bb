// How a run ends when its quality gate did not pass: the last lines say so,
// with what failed and the command to run next, never "complete" alone; on
// a base the command fails, offline (no code written) it does not.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/road/outcome.hpp"
#include "app/commands/run_support.hpp"
#include "i18n/catalog.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::app::commands {
namespace {

using agent::pipeline::PipelineOutcome;
using agent::quality::GateVerdict;
using agent::state::Gate;
using agent::state::Phase;
using test_support::ScopedLang;

// Leaving out `gate` means the run is not waiting for an approval, and passing `std::nullopt` as
// `quality` means no verdict was recorded. The exit status cases below depend on both differences.
PipelineOutcome ended_at(Phase phase, std::optional<GateVerdict> quality, std::optional<Gate> gate = std::nullopt) {
  PipelineOutcome outcome;
  outcome.phase = phase;
  outcome.gate = gate;
  outcome.quality = std::move(quality);
  return outcome;
}

// The run's ending as its road makes it, for a base run unless told.
std::optional<agent::state::RunOutcome> ending_of(const PipelineOutcome& outcome, bool on_base = true) {
  // The result can be empty, so a caller has to test it before reading the ending.
  return agent::road::pipeline_outcome(outcome, on_base);
}

// This always takes the default of `ending_of`, so every summary printed through it is worded for
// a run on a base.
void print_summary(std::ostream& out, const PipelineOutcome& outcome) {
  print_run_summary(out, "/r", "L", outcome, ending_of(outcome), "shop");
}

// The score is text, which lets a verdict carry "?" as well as a number; "41" is printed as
// 41/100. Each finding names the check first and its detail after the colon, so "No leaked
// secrets: 1 file(s)" is a check that failed.
const GateVerdict kFailed{"41", false, {"Real source code present: nothing on disk", "No leaked secrets: 1 file(s)"}};
const GateVerdict kPassed{"93", true, {}};

// Reaching the delivery phase does not settle the headline: the phase here is Delivery, yet the
// failed verdict decides the wording.
TEST(RunVerdict, DeliveryOverAFailedGateIsNotComplete) {
  ScopedLang en(i18n::Lang::En);
  std::ostringstream out;
  print_summary(out, ended_at(Phase::Delivery, kFailed));
  const std::string text = out.str();
  EXPECT_TRUE(text.starts_with("Tolvar — pipeline finished — quality gate NOT passed.\n")) << text;
  // The search covers the whole summary, so the word may not appear in any line, not even inside a
  // longer phrase.
  EXPECT_EQ(text.find("complete"), std::string::npos) << text;
  // Matching the whole tail fixes the order as well as the words: artifacts, score, findings in
  // their stored order, the note on the proof pack, then the command to run.
  EXPECT_TRUE(text.ends_with("  artifacts: none yet\n"
                             "\nQuality gate NOT passed (41/100) — what failed:\n"
                             "  · Real source code present: nothing on disk\n"
                             "  · No leaked secrets: 1 file(s)\n"
                             "The proof pack in `release/` records this build as it stands; it is not a passing "
                             "delivery.\n"
                             "Fix these, then run `tolvar redo quality` to check again.\n"))
      << text;
}

TEST(RunVerdict, AGateThatHeldDeliverySaysWhatFailedAndWhatToRun) {
  ScopedLang en(i18n::Lang::En);
  std::ostringstream out;
  // With no findings, one fallback line takes the place of the list, so the heading never stands
  // over nothing. Ending in Quality instead of Delivery also changes the advice from `tolvar redo
  // quality` to `tolvar continue`.
  print_summary(out, ended_at(Phase::Quality, GateVerdict{"?", false, {}}));
  EXPECT_TRUE(out.str().ends_with("\nQuality gate NOT passed (?/100) — what failed:\n"
                                  "  · no finding was recorded — see the quality report under `output/`\n"
                                  "Nothing was delivered. Fix these, then run `tolvar continue` to check again and "
                                  "deliver.\n"))
      << out.str();
}

TEST(RunVerdict, APassedGateKeepsTheCompletedDelivery) {
  test_support::ScopedLang en(i18n::Lang::En);
  std::ostringstream out;
  print_summary(out, ended_at(Phase::Delivery, kPassed));
  EXPECT_TRUE(out.str().starts_with("Tolvar — pipeline complete.\n"));
  EXPECT_NE(out.str().find("\nDelivery complete."), std::string::npos);
  EXPECT_EQ(out.str().find("NOT passed"), std::string::npos);
}

TEST(RunVerdict, TheLightTrackTellsItsGateToo) {
  ScopedLang en(i18n::Lang::En);
  std::ostringstream out;
  // No ending is passed to this call, unlike `print_run_summary`, and the advice expected is the
  // offline one, about installing a base.
  print_workspace_summary(out, "/r", "L", "lightweight task complete", ended_at(Phase::Quality, kFailed));
  EXPECT_TRUE(out.str().ends_with("Offline, the templates write no real source code, so this gate cannot pass here: "
                                  "what is missing is a base. Install and log in to Claude Code, Codex or OpenCode, "
                                  "check it with `tolvar doctor`, then run again.\n"))
      << out.str();
  EXPECT_NE(out.str().find("Quality gate NOT passed (41/100)"), std::string::npos);
}

TEST(RunVerdict, ExitStatusFollowsTheGateOnABase) {
  ScopedLang en(i18n::Lang::En);
  // `error` holds the full expected message; `std::nullopt` means the command succeeds.
  struct Case {
    std::string name;
    PipelineOutcome outcome;
    bool on_base;
    std::optional<std::string> error;
  };
  const std::string not_passed =
      "`tolvar continue` ended with the quality gate not passed (41/100) — see the quality report";
  const std::string stopped =
      "`tolvar continue` stopped before delivery (quality gate blocked — see the quality report)";
  // A failed verdict is quoted with its score whether the run ended in Delivery or was held at
  // Quality. Without a verdict there is no score to quote, so Quality and Backend give the general
  // "stopped before delivery" text. Waiting at a gate and ending at DocsConfirm without a verdict
  // are both successes.
  const std::vector<Case> cases = {
      {"delivered over a failed gate on a base", ended_at(Phase::Delivery, kFailed), true, not_passed},
      {"offline templates write no code", ended_at(Phase::Delivery, kFailed), false, std::nullopt},
      {"held at quality", ended_at(Phase::Quality, kFailed), true, not_passed},
      {"held with no report", ended_at(Phase::Quality, std::nullopt), true, stopped},
      {"no source written", ended_at(Phase::Backend, std::nullopt), true, stopped},
      {"passed", ended_at(Phase::Delivery, kPassed), true, std::nullopt},
      {"waiting at a gate", ended_at(Phase::PreviewConfirm, std::nullopt, Gate::PreviewConfirm), true, std::nullopt},
      {"documents lane", ended_at(Phase::DocsConfirm, std::nullopt), true, std::nullopt},
  };
  for (const Case& c : cases) {
    // An empty ending counts as no error, and the check keeps it from being dereferenced.
    const auto ending = ending_of(c.outcome, c.on_base);
    EXPECT_EQ(ending ? agent::road::outcome_error(*ending, "continue") : std::nullopt, c.error) << c.name;
  }
}

TEST(RunVerdict, SessionRunsFailOnAHardStopOrAFailedGate) {
  ScopedLang en(i18n::Lang::En);
  // The "x" handed to `stopped_outcome` does not show up in the message, which is compared in
  // full.
  EXPECT_EQ(agent::road::outcome_error(agent::road::stopped_outcome("x", true), "run"),
            "`tolvar run` halted before completion (hard stop)");
  EXPECT_EQ(agent::road::outcome_error(agent::road::gate_outcome(kFailed, true), "run"),
            "`tolvar run` ended with the quality gate not passed (41/100) — see the quality report");
  EXPECT_EQ(agent::road::outcome_error(agent::road::gate_outcome(kPassed, true), "run"), std::nullopt);

  std::ostringstream out;
  // The verdict goes in twice, in the block outcome and in the ending, and both come from
  // `kFailed` so that they agree.
  print_continuous_outcome(out, "/r", "L", "build a shop", BlockOutcome{block_outcome::LaneFinished{kFailed}},
                           agent::road::gate_outcome(kFailed, true));
  EXPECT_TRUE(out.str().starts_with("Tolvar — pipeline finished — quality gate NOT passed.\n")) << out.str();
  // This is the second finding, so a list cut off after its first entry would fail here.
  EXPECT_NE(out.str().find("  · No leaked secrets: 1 file(s)\n"), std::string::npos) << out.str();
}

TEST(RunVerdict, TheFailureFollowsTheInterfaceLanguage) {
  ScopedLang tw(i18n::Lang::ZhTw);
  EXPECT_EQ(agent::road::outcome_error(agent::road::stopped_outcome("x", true), "run"),
            "`tolvar run` 未完成即中止（硬停止）");
  // The command name is filled in from the argument, so "quick" gives `tolvar quick`, while the
  // score stays 41/100 in the translated sentence.
  EXPECT_EQ(agent::road::outcome_error(agent::road::gate_outcome(kFailed, true), "quick"),
            "`tolvar quick` 結束時品質門未通過（41/100）— 請查看品質報告");
}

}  // namespace
}  // namespace tolvar::app::commands
