/*
 * Decides whether earlier work can be run again, stopped or resumed, and hands the decision to the
 * loop as an Action. The App's flags and its task list say what is running now, while the
 * project's stored workflow state and plan say what an earlier run left behind. A request that
 * can't be met is answered in the transcript and starts nothing.
 */
#include "tui/commands/task_commands.hpp"

#include <algorithm>
#include <ranges>

#include <fmt/format.h>

#include "agent/phases/classifiers.hpp"
#include "agent/plan/plan_sync.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/words.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/run_control.hpp"
#include "tui/app/status_line.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/run_commands.hpp"

namespace tolvar::tui {

namespace {

namespace st = agent::state;

std::string phase_list() {
  std::string out;
  for (const st::Phase phase : st::kAllPhases) {
    if (!out.empty()) out += ", ";
    out += st::phase_name(phase);
  }
  return out;
}

// Stopped leaves the switch and shares the last return, so a value outside the enumerators still
// gets a key.
std::string_view status_key(TaskStatus status) {
  switch (status) {
    case TaskStatus::Running: return "tasks.status.running";
    case TaskStatus::Done: return "tasks.status.done";
    case TaskStatus::Failed: return "tasks.status.failed";
    case TaskStatus::Stopped: break;
  }
  return "tasks.status.stopped";
}

bool task_running(const App& app) {
  return std::ranges::any_of(app.tasks.tasks, [](const Task& task) { return task.status == TaskStatus::Running; });
}

void list_tasks(App& app, Instant now) {
  if (app.tasks.tasks.empty()) {
    say(app, ChatRole::System, "tasks.empty");
    return;
  }
  std::string out(i18n::t_in(app.lang, "tasks.header"));
  // Newest first. Reverse iterators, not std::views::reverse: clang 14's
  // ranges (the fuzz build) cannot take libstdc++ 12's views.
  for (auto it = app.tasks.tasks.rbegin(); it != app.tasks.tasks.rend(); ++it) {
    const Task& task = *it;
    const std::string requirement =
        task.requirement.empty() ? std::string(i18n::t_in(app.lang, "tasks.untitled")) : task.requirement;
    // A total of zero leaves the progress out; otherwise 2 of 5 gives " · 2/5", with its own
    // leading separator so that the row has no gap without it.
    const std::string progress = task.total == 0 ? std::string() : fmt::format(" · {}/{}", task.done, task.total);
    // The time runs from the task's start to `now` for finished tasks too, so it tells how long
    // ago a task began, not how long it took.
    out += fmt::format("\n  [{}] {} · {}{} · {}", i18n::t_in(app.lang, status_key(task.status)), task.id,
                       requirement, progress, elapsed_text(task.started, now));
  }
  out += '\n';
  out += i18n::t_in(app.lang, "tasks.actions_hint");
  push_message(app, ChatRole::System, std::move(out));
}

}  // namespace

std::string resume_requirement(App& app) {
  if (const std::optional<st::WorkflowState> state = st::read_workflow_state(app.project_root)) {
    // A slug already on the App wins. The recorded one is taken even when the recorded requirement
    // turns out blank and the App's is returned.
    if (app.slug.empty() && !text::trim(state->slug).empty()) app.slug = state->slug;
    const std::string_view recorded = text::trim(state->requirement);
    // `recorded` only views into `state`, so the text is copied before `state` goes out of scope.
    if (!recorded.empty()) return std::string(recorded);
  }
  return app.requirement;
}

void push_continue_separator(App& app) { say(app, ChatRole::System, "continue.separator"); }

Action slash_redo(App& app, std::string_view args, Instant now) {
  if (is_pipeline_active(app)) {
    say(app, ChatRole::System, "redo.busy");
    return none();
  }
  const std::string_view typed = text::trim(args);
  if (typed.empty()) {
    if (app.requirement.empty()) {
      say(app, ChatRole::System, "redo.no_requirement");
      return none();
    }
    // Copied before the reset, so the text for the messages and the action does not depend on what
    // the reset leaves in app.requirement.
    const std::string requirement = app.requirement;
    reset_run_state(app, now);
    say(app, ChatRole::Tolvar, "redo.rerunning", {requirement});
    push_preflight_plan(app, requirement);
    return Action{Action::Submit{requirement}};
  }
  // The phase is parsed before the check for a run, so a mistyped phase gets the list of phases
  // even when there is nothing to redo.
  const std::optional<st::Phase> phase = agent::phases::parse_phase(typed);
  if (!phase) {
    say(app, ChatRole::System, "redo.phase.unknown", {typed, phase_list()});
    return none();
  }
  // One phase can be redone with either a known requirement or a live run. Unlike a full redo,
  // this path does not reset the run state.
  if (app.requirement.empty() && !app.run_live) {
    say(app, ChatRole::System, "redo.phase.no_run");
    return none();
  }
  say(app, ChatRole::Tolvar, "redo.phase.rerunning", {st::phase_name(*phase)});
  return Action{Action::RedoPhase{*phase}};
}

Action slash_tasks(App& app, std::string_view args, Instant now) {
  const std::vector<std::string_view> words = st::split_ws(args);
  if (words.empty()) {
    list_tasks(app, now);
    return none();
  }
  // Only the first word is read, in either case: "STOP 3" acts as "stop", and the cancel action
  // names no task.
  const std::string verb = text::to_lower_ascii(words.front());
  const bool running = is_busy(app) || task_running(app);
  if (verb == "stop" || verb == "cancel") {
    if (running) return Action{Action::Cancel{}};
    say(app, ChatRole::System, "tasks.none_active");
    return none();
  }
  if (verb == "resume" || verb == "continue") {
    if (running) {
      say(app, ChatRole::System, "tasks.already_running");
      return none();
    }
    // A run delivered in this session is not resumed, whatever the project's files say.
    if (!app.delivered && agent::plan::has_unfinished_run(app.project_root)) {
      // ResumeRun carries no text, so the requirement has to be on the App before the action is
      // returned; the call may fill in the slug too.
      app.requirement = resume_requirement(app);
      push_continue_separator(app);
      say(app, ChatRole::Tolvar, "continue.resuming");
      return Action{Action::ResumeRun{}};
    }
    say(app, ChatRole::System, "tasks.nothing_to_resume");
    return none();
  }
  say(app, ChatRole::System, "tasks.usage");
  return none();
}

}  // namespace tolvar::tui
