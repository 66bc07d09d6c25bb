/*
 * Checks what happens when an option of a gate menu is chosen and when the trust tier is cycled.
 * choose_gate_option takes an index into app.gate_choice, applies the decision stored there to
 * app.active_gate, writes to the transcript and the trust ledger, and returns the Action for the
 * caller to carry out. Both the menu and an active gate have to be present for a choice to count.
 * cycle_trust_mode works on the same app but needs no gate.
 */
#include "tui/composer/gate_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/state/trust_ledger.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

namespace st = agent::state;

class GateMenu : public ::testing::Test {
 protected:
  // Sets up the menu but no active gate; a test that needs one sets it first.
  GateMenu() {
    app.project_root = root.path();
    app.lang = i18n::Lang::En;
    // The tests choose by position: 0 confirms, 1 revises, 2 adds more and 3 cancels.
    app.gate_choice = st::GateChoice{"Go on?",
                                     {{"gate.choice.confirm", st::GateDecision::Approve},
                                      {"gate.choice.revise", st::GateDecision::Revise},
                                      {"gate.choice.add_more", st::GateDecision::AddMore},
                                      {"gate.choice.cancel", st::GateDecision::Cancel}}};
  }
  std::string text(std::size_t from_end) const {
    // Counts back from the newest entry, so text(0) is the last one. from_end must be smaller than
    // the transcript size, or the unsigned subtraction wraps around.
    return std::get<std::string>(app.transcript[app.transcript.size() - 1 - from_end].kind);
  }

  test_support::TempDir root;
  App app;
};

TEST_F(GateMenu, WithoutAPendingGateNothingHappens) {
  const Action action = choose_gate_option(app, 0);
  EXPECT_TRUE(std::holds_alternative<Action::None>(action.kind));
  EXPECT_TRUE(app.gate_choice.has_value());
  EXPECT_TRUE(app.transcript.empty());
  app.active_gate = UiGate::DocsConfirm;
  // With four options, index 4 is the first invalid one.
  EXPECT_TRUE(std::holds_alternative<Action::None>(choose_gate_option(app, 4).kind)) << "out of range";
  EXPECT_TRUE(app.transcript.empty());
}

TEST_F(GateMenu, ConfirmEchoesTheChoiceAndApprovesTheGate) {
  app.active_gate = UiGate::DocsConfirm;
  // Differs from the chosen index, which shows that the argument decides and that the cursor is
  // put back to 0.
  app.gate_choice_cursor = 2;
  const Action action = choose_gate_option(app, 0);
  ASSERT_TRUE(std::holds_alternative<Action::Continue>(action.kind));
  EXPECT_EQ(std::get<Action::Continue>(action.kind).gate, UiGate::DocsConfirm);
  EXPECT_EQ(app.active_gate, UiGate::None);
  EXPECT_FALSE(app.gate_choice.has_value());
  EXPECT_EQ(app.gate_choice_cursor, 0u);
  ASSERT_GE(app.transcript.size(), 2u);
  EXPECT_EQ(app.transcript[0].role, ChatRole::You);
  EXPECT_EQ(std::get<std::string>(app.transcript[0].kind), "Confirm and continue");
  EXPECT_EQ(std::get<std::string>(app.transcript[1].kind), "[ok] Three core docs approved, generating spec and frontend…");
  // The ledger had no entry for this gate, so the first approval brings its streak to 1.
  EXPECT_EQ(app.trust_ledger.gates.at("docs_confirm").consecutive_passes, 1u);
}

TEST_F(GateMenu, ReviseKeepsTheGateAndResetsItsStreak) {
  app.active_gate = UiGate::PreviewConfirm;
  app.trust_ledger.gates["preview_confirm"].consecutive_passes = 2;
  const Action action = choose_gate_option(app, 1);
  EXPECT_TRUE(std::holds_alternative<Action::None>(action.kind));
  // Revising leaves the gate open, because the user still has to describe the change.
  EXPECT_EQ(app.active_gate, UiGate::PreviewConfirm);
  // The streak counts consecutive approvals, so a revision takes it from 2 back to 0.
  EXPECT_EQ(app.trust_ledger.gates["preview_confirm"].consecutive_passes, 0u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::Tolvar);
  EXPECT_EQ(text(0), "Okay — describe what you'd like changed.");
}

TEST_F(GateMenu, CancelStopsTheRun) {
  app.active_gate = UiGate::Clarify;
  const Action action = choose_gate_option(app, 3);
  EXPECT_TRUE(std::holds_alternative<Action::Cancel>(action.kind));
  EXPECT_EQ(app.active_gate, UiGate::None);
}

TEST_F(GateMenu, ShiftTabCyclesPlanGuardedAuto) {
  // Auto-approval off in the configuration: guarded to begin with.
  app.config_auto_approve = 1;
  std::vector<st::TrustMode> seen;
  for (int i = 0; i < 3; ++i) {
    cycle_trust_mode(app);
    seen.push_back(*app.trust_override);
    // The two settings must agree: automatic approval is on in the auto tier and off in the other
    // two.
    EXPECT_EQ(*app.auto_approve_choice, *app.trust_override == st::TrustMode::Auto);
    EXPECT_EQ(app.config_auto_approve, 3);
  }
  // Starting from guarded, three steps lead through auto and plan back to guarded.
  EXPECT_EQ(seen, (std::vector<st::TrustMode>{st::TrustMode::Auto, st::TrustMode::Plan, st::TrustMode::Guarded}));
  // Each step writes one message, so text(2) belongs to the first step.
  EXPECT_TRUE(text(2).starts_with("Switched to auto mode"));
  EXPECT_TRUE(text(1).starts_with("Switched to plan mode"));
  EXPECT_TRUE(text(0).starts_with("Switched to guarded mode"));

  App after_auto;
  // No override is set here, so the current tier has to be read from this choice: auto, followed
  // by plan.
  after_auto.auto_approve_choice = true;  // as /auto leaves it
  cycle_trust_mode(after_auto);
  EXPECT_EQ(after_auto.trust_override, st::TrustMode::Plan);
}

}  // namespace
}  // namespace tolvar::tui
