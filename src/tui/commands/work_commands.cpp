/*
 * Maps a command name to its handler and returns the handler's Action. Each handler is given only
 * the parameters it takes, so arguments typed after a command such as `/usage` or `/compact` are
 * dropped here without a message.
 */
#include "tui/commands/work_commands.hpp"

#include "tui/commands/chat_commands.hpp"
#include "tui/commands/checkpoint_commands.hpp"
#include "tui/commands/design_commands.hpp"
#include "tui/commands/pages/design_systems.hpp"
#include "tui/commands/plan_commands.hpp"
#include "tui/commands/run_commands.hpp"
#include "tui/commands/ship_commands.hpp"
#include "tui/commands/task_commands.hpp"
#include "tui/commands/trust_commands.hpp"
#include "tui/commands/usage_commands.hpp"

namespace tolvar::tui {

// Names are compared exactly, with no trimming or change of case, so the caller must pass the
// plain table name.
std::optional<Action> dispatch_work_command(App& app, std::string_view name, std::string_view args, Instant now) {
  if (name == "run") return slash_run(app, args, now);
  if (name == "goal") return slash_goal(app, args, now);
  if (name == "quick") return slash_quick(app, args, now);
  if (name == "plan") return slash_plan(app, args);
  if (name == "redo") return slash_redo(app, args, now);
  if (name == "tasks") return slash_tasks(app, args, now);
  if (name == "checkpoint") return slash_checkpoint(app, args);
  if (name == "rewind") return slash_rewind(app, args);
  if (name == "sessions") return slash_sessions(app);
  // Not the same as `/tasks resume`, which goes through slash_tasks.
  if (name == "resume") return slash_resume(app, args);
  if (name == "compact") return slash_compact(app);
  // `/auto` and `/manual` share one handler and differ only in the flag.
  if (name == "auto") return slash_review_mode(app, true);
  if (name == "manual") return slash_review_mode(app, false);
  if (name == "mode") return slash_mode(app, args);
  if (name == "sandbox") return slash_sandbox(app, args);
  if (name == "lang") return slash_lang(app, args);
  if (name == "preview") return slash_preview(app);
  if (name == "deploy") return slash_deploy(app, args);
  if (name == "usage") return slash_usage(app);
  if (name == "mouse") return slash_mouse(app);
  if (name == "logs") return slash_logs(app);
  if (name == "template") return slash_template(app, args, now);
  if (name == "design") {
    // The design-system page functions are handed in as callbacks for the summary and the list.
    return slash_design(app, args, {pages::summarize_design_system, pages::render_design_systems_list}, now);
  }
  // Means "not one of these", which differs from an action that starts nothing: there the command
  // was found and carried out.
  return std::nullopt;
}

}  // namespace tolvar::tui
