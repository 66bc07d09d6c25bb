/*
 * Maps a slash command's name to the function that shows its page, through one chain of exact
 * comparisons that either runs a single page function or reports that the name is not handled
 * here.
 */
#include "tui/commands/page_commands.hpp"

#include "tui/commands/pages/config_page.hpp"
#include "tui/commands/pages/doctor_page.hpp"
#include "tui/commands/pages/export_pages.hpp"
#include "tui/commands/pages/knowledge_pages.hpp"
#include "tui/commands/pages/lessons_page.hpp"
#include "tui/commands/pages/status_page.hpp"
#include "tui/commands/pages/team_page.hpp"
#include "tui/commands/pages/workspace_views.hpp"

namespace tolvar::tui {

std::optional<Action> dispatch_page_command(App& app, std::string_view name, std::string_view args, Instant) {
  using namespace pages;
  // Names are compared without the leading slash and with case kept. Only "diff" passes its
  // arguments on; the other pages ignore them.
  if (name == "verify") show_verify_page(app);
  else if (name == "diff") show_diff_page(app, args);
  else if (name == "runs") show_runs_page(app);
  else if (name == "transcript") show_history_page(app);
  else if (name == "doctor") show_doctor_page(app);
  else if (name == "status") show_status_page(app);
  else if (name == "lessons") show_lessons_page(app);
  else if (name == "team") show_team_page(app);
  else if (name == "config") show_config_page(app);
  else if (name == "export") show_export(app);
  else if (name == "constitution") show_charter_page(app);
  else if (name == "changelog") show_changelog_page(app);
  else if (name == "knowledge") show_knowledge_page(app);
  else if (name == "version") show_version_page(app);
  else return std::nullopt;
  // A None action means that the command was handled and asks for nothing more, while nullopt
  // above means that no page has this name. Callers must keep the two apart.
  return Action{Action::None{}};
}

}  // namespace tolvar::tui
