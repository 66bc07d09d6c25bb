/*
 * Runs slash_tasks and slash_redo against the fixture's app and checks two results of a call: the
 * Action handed back to the caller and the last message in the transcript. What the commands
 * answer depends on state the tests set by hand: the task list, the saved workflow state, and the
 * requirement, delivered and in-flight flags. The steps inside a test build on each other, so
 * their order matters.
 */
#include "tui/commands/task_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using test::as;
using test::CommandTest;
using test::en;
using test_support::write_file;
using namespace std::chrono_literals;

class TaskCommands : public CommandTest {};

// The second task starts two seconds later and is therefore printed first. An age of 59s prints as
// seconds, 61s as 1:01. An empty title is shown as (run), and 3/5 comes from done and total.
TEST_F(TaskCommands, TheListingRunsNewestFirstWithElapsedTimes) {
  Task& first = app.tasks.add("build the shop", 0, now - 61s);
  first.status = TaskStatus::Done;
  first.done = 3;
  first.total = 5;
  app.tasks.add("", 0, now - 59s).status = TaskStatus::Failed;
  slash_tasks(app, "", now);
  EXPECT_EQ(last_text(), en("tasks.header") + "\n  [failed] t2 · (run) · 59s\n  [done] t1 · build the shop · 3/5 · 1:01\n" +
                             en("tasks.actions_hint"));
  EXPECT_EQ(last_role(), ChatRole::System);
}

TEST_F(TaskCommands, StopAndResumeFollowWhatRuns) {
  as<Action::None>(slash_tasks(app, "stop", now));
  EXPECT_EQ(last_text(), en("tasks.none_active"));
  as<Action::None>(slash_tasks(app, "halt", now));
  EXPECT_EQ(last_text(), en("tasks.usage"));
  as<Action::None>(slash_tasks(app, "resume", now));
  EXPECT_EQ(last_text(), en("tasks.nothing_to_resume"));

  app.tasks.add("running", 0, now);
  // The word matches in any letter case, and the text after it is ignored.
  as<Action::Cancel>(slash_tasks(app, "STOP now", now));
  as<Action::None>(slash_tasks(app, "resume", now));
  EXPECT_EQ(last_text(), en("tasks.already_running"));
  // Stop just returned Cancel and left the task running, as the refused resume shows, so the
  // status is changed here by hand.
  app.tasks.tasks.back().status = TaskStatus::Stopped;

  // A run paused on disk resumes with its recorded requirement and slug.
  write_file(root() / ".tolvar" / "workflow-state.json",
             R"({"phase":"spec","active_gate":"","slug":"shop","requirement":"  a shop  ",)"
             R"("last_transition_at":"2026-01-01T00:00:00Z","note":"","spec_version":"TOLVAR_HOST_SPEC_V1"})");
  // "continue" works as a synonym of resume. The saved requirement comes back with its outer
  // spaces trimmed.
  as<Action::ResumeRun>(slash_tasks(app, "continue", now));
  EXPECT_EQ(app.requirement, "a shop");
  EXPECT_EQ(app.slug, "shop");
  EXPECT_EQ(last_text(), en("continue.resuming"));

  app.delivered = true;  // a delivered run in this UI has nothing to resume
  as<Action::None>(slash_tasks(app, "resume", now));
  EXPECT_EQ(last_text(), en("tasks.nothing_to_resume"));
}

TEST_F(TaskCommands, RedoRerunsARequirementOrOnePhase) {
  as<Action::None>(slash_redo(app, "", now));
  EXPECT_EQ(last_text(), en("redo.no_requirement"));
  // The missing run is reported with a message of its own, different from the one for a bare redo.
  as<Action::None>(slash_redo(app, "fe", now));
  EXPECT_EQ(last_text(), en("redo.phase.no_run"));

  app.requirement = "a blog";
  EXPECT_EQ(as<Action::RedoPhase>(slash_redo(app, "fe", now)).phase, agent::state::Phase::Frontend);
  EXPECT_EQ(last_text(), "Re-running just the `frontend` phase with the prior run's context…");
  // The bad word is named together with the accepted ones, and None is returned, so nothing is
  // started.
  as<Action::None>(slash_redo(app, "paint", now));
  EXPECT_EQ(last_text(),
            "Unknown phase `paint`. Valid phases: research, docs, docs_confirm, spec, frontend, preview_confirm, "
            "backend, quality, delivery");

  app.agentic_in_flight = true;  // a chat turn does not block a redo
  EXPECT_EQ(as<Action::Submit>(slash_redo(app, "", now)).text, "a blog");
  // A live run does block the same call that has just returned Submit.
  app.run_live = true;
  as<Action::None>(slash_redo(app, "", now));
  EXPECT_EQ(last_text(), en("redo.busy"));
}

}  // namespace
}  // namespace tolvar::tui
