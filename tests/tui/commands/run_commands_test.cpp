/*
 * Sends run, goal and quick through dispatch_work_command and checks the kind of action that comes
 * back, the text it carries and what was said in the transcript. The commands share one path:
 * empty arguments give usage, a busy slot gives a refusal, and otherwise the trimmed text goes out
 * as Submit, SubmitMarked or RunText respectively. State left in app by one call decides the next,
 * so tests reset or clear it between steps.
 */
#include "tui/commands/run_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "support/temp_dir.hpp"
#include "tui/commands/work_commands.hpp"

namespace tolvar::tui {
namespace {

using test::as;
using test::CommandTest;
using test::en;
using test_support::write_file;

class RunCommands : public CommandTest {
 protected:
  // The project file turns automatic gate approval on, which is the starting point for the gate
  // line test below.
  RunCommands() { write_file(root() / ".tolvarrc", "[pipeline]\nauto_approve_gates = true\n"); }
  // The dispatcher returns an optional that is dereferenced unchecked, so name must be a command
  // it knows.
  Action run(std::string_view name, std::string_view args) { return *dispatch_work_command(app, name, args, now); }
  bool said(std::string_view key) const {
    const std::string text = en(key);
    for (const ChatMessage& entry : app.transcript)
      if (const auto* t = std::get_if<std::string>(&entry.kind); t && t->find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(RunCommands, TheFirstWordIsASlugOnlyWhenItLooksLikeOne) {
  struct Case {
    std::string_view args;
    std::string_view requirement;
    std::string_view slug;  // the App's slug afterwards; it starts as "before"
  };
  const Case cases[] = {
      {"my-app build a login system", "build a login system", "my-app"},
      {"my_app  build it ", "build it", "my_app"},
      {"myapp build it", "myapp build it", "before"},        // needs a "-" or "_"
      {"my-app", "my-app", "before"},                        // nothing after it
      {"my.app build it", "my.app build it", "before"},      // a dot: part of the requirement
      {"我的-app build it", "我的-app build it", "before"},  // not ASCII
      {"my-app\tbuild it", "my-app\tbuild it", "before"},    // only a space splits
  };
  for (const Case& c : cases) {
    // An accepted slug stays in app, so without the reset the cases expecting "before" would see
    // my_app from an earlier one. Root and language are lost with the old App and must be set
    // again.
    app = App{};
    app.project_root = root();
    app.lang = i18n::Lang::En;
    app.slug = "before";
    EXPECT_EQ(as<Action::Submit>(run("run", c.args)).text, c.requirement) << c.args;
    EXPECT_EQ(app.slug, c.slug) << c.args;
    EXPECT_FALSE(said("run.slug_invalid")) << c.args;
  }
}

TEST_F(RunCommands, EmptyArgumentsGiveEachCommandsUsage) {
  for (const auto& [name, key] : {std::pair{"run", "run.usage"}, {"goal", "goal.usage"}, {"quick", "quick.usage"}}) {
    as<Action::None>(run(name, ""));
    EXPECT_EQ(last_text(), en(key));
    EXPECT_EQ(last_role(), ChatRole::System);
  }
}

TEST_F(RunCommands, ARunningTurnOrRegisteredTaskHoldsTheSlot) {
  app.agentic_in_flight = true;
  for (const char* name : {"run", "goal", "quick"}) {
    as<Action::None>(run(name, "build it"));
    EXPECT_EQ(last_text(), en("run.already_active"));
  }
  // With the flag cleared, the registered task alone must cause the refusal. Marking it Done below
  // is enough to free the slot; it need not leave the list.
  app.agentic_in_flight = false;
  app.tasks.add("earlier", 0, now);  // still registered as running
  as<Action::None>(run("goal", "ship it"));
  EXPECT_EQ(last_text(), en("run.already_active"));
  app.tasks.tasks.back().status = TaskStatus::Done;
  EXPECT_EQ(as<Action::SubmitMarked>(run("goal", "  ship it ")).text, "ship it");
}

TEST_F(RunCommands, ThePreflightEndsWithTheGateLineOfTheTierInForce) {
  as<Action::Submit>(run("run", "a todo app"));
  const std::string plan = last_text();
  EXPECT_NE(plan.find("a todo app"), std::string::npos);
  EXPECT_NE(plan.find("design system `auto` · template `auto`"), std::string::npos) << plan;
  EXPECT_TRUE(plan.ends_with(en("run.gate_line.auto"))) << plan;  // the project auto-approves

  // The settings are stacked, and each step outranks the one before: this choice beats the
  // project's auto_approve_gates = true and gives the guarded line, then trust_override beats the
  // choice and gives the plan line.
  app.auto_approve_choice = false;  // /manual
  push_preflight_plan(app, "x");
  EXPECT_TRUE(last_text().ends_with(en("run.gate_line.guarded")));
  app.trust_override = agent::state::TrustMode::Plan;
  push_preflight_plan(app, "x");
  EXPECT_TRUE(last_text().ends_with(en("run.gate_line.plan")));
}

TEST_F(RunCommands, AFinishedRunIsClearedAndTheDesignHintOffered) {
  write_file(root() / "knowledge" / "design-systems" / "minimal.md", "# m\n");
  write_file(root() / "knowledge" / "design-systems" / "00-rules.md", "# r\n");
  // Live and delivered together stand for a run that has finished, so it does not hold the slot.
  // The new run must also drop the old gate, or the preview question would carry over.
  app.run_live = true;
  app.delivered = true;
  app.active_gate = UiGate::PreviewConfirm;
  as<Action::Submit>(run("run", "again"));
  EXPECT_FALSE(app.run_live);
  EXPECT_FALSE(app.delivered);
  EXPECT_EQ(app.active_gate, UiGate::None);
  // The text looked for has two spaces right before minimal and a full stop right after it, so a
  // list such as "00-rules, minimal." would not match.
  bool hinted = false;
  for (const ChatMessage& entry : app.transcript)
    if (const auto* t = std::get_if<std::string>(&entry.kind); t && t->find("  minimal.") != std::string::npos) hinted = true;
  EXPECT_TRUE(hinted);

  // The hint from the first run is still in the transcript and would be found again by the loop
  // below.
  app.transcript.clear();
  app.user_config.design_system = "minimal";  // chosen: no hint
  as<Action::SubmitMarked>(run("goal", "more"));
  for (const ChatMessage& entry : app.transcript) {
    if (const auto* t = std::get_if<std::string>(&entry.kind)) {
      EXPECT_EQ(t->find("  minimal."), std::string::npos);
    }
  }
}

TEST_F(RunCommands, QuickStartsTheLightTrackWithoutAPreflight) {
  // RunText sets this track apart from the other two commands. The single entry counted below
  // leaves no room for a preflight plan beside the start message.
  EXPECT_EQ(as<Action::RunText>(run("quick", " fix the footer ")).text, "fix the footer");
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(last_role(), ChatRole::Tolvar);
}

}  // namespace
}  // namespace tolvar::tui
