/*
 * Handles the two commands that choose a design system or a seed template from the Markdown files
 * in the project's knowledge folder. Both list the available names, trim the argument, and answer
 * an empty, unavailable or unknown name with a message or a list page. A listed name is stored in
 * the App's user configuration, saved, announced, and followed by a status line.
 */
#include "tui/commands/design_commands.hpp"

#include <algorithm>
#include <exception>

#include "agent/state/user_config.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/status_line.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_readers.hpp"

namespace tolvar::tui {

namespace {

namespace fs = std::filesystem;

fs::path design_dir(const App& app) { return app.project_root / "knowledge" / "design-systems"; }
fs::path template_dir(const App& app) { return app.project_root / "knowledge" / "seed-templates"; }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    // The separator goes in only once there is text before it, so a, b and c give "a · b · c" and
    // an empty list gives an empty string.
    if (!out.empty()) out += " · ";
    out += name;
  }
  return out;
}

// The choice holds for the session even when it cannot be saved.
void save_choice(App& app) {
  // A throw from the save becomes a chat message with the path and the reason, so the callers go
  // on to announce the choice either way.
  try {
    (void)agent::state::save_user_config(app.user_config, app.config_path);
  } catch (const std::exception& error) {
    say(app, ChatRole::System, "config.write_failed", {app.config_path.string(), error.what()});
  }
}

bool listed(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace

Action slash_design(App& app, std::string_view args, const DesignPages& pages, Instant now) {
  const std::vector<std::string> names = pages::list_markdown_stems(design_dir(app));
  const std::string_view name = text::trim(args);
  // This comes before the check for an empty folder, so the list page is asked for even when there
  // are no names.
  if (name.empty()) {
    if (pages.open_list) pages.open_list(app, names);
    return none();
  }
  if (names.empty()) {
    // Nothing to choose from is not a misspelt name: say what sets it up.
    say(app, ChatRole::System, "design.none_yet", {name});
    return none();
  }
  // The match is exact and case-sensitive. It also ensures that the file name built below comes
  // from a listed entry and not from free text.
  if (!listed(names, name)) {
    say(app, ChatRole::System, "design.not_found", {name, joined(names)});
    return none();
  }
  app.user_config.design_system = std::string(name);
  save_choice(app);
  // Without a summary callback the message is still sent, with an empty summary.
  const std::string summary = pages.summary ? pages.summary(design_dir(app) / (std::string(name) + ".md")) : std::string();
  say(app, ChatRole::Tolvar, "design.applied", {name, summary});
  pipeline_status_line(app, now);
  return none();
}

Action slash_template(App& app, std::string_view args, Instant now) {
  const std::vector<std::string> names = pages::list_markdown_stems(template_dir(app));
  const std::string_view name = text::trim(args);
  if (name.empty()) {
    // The placeholder is only shown; an unset template stays unset in the configuration.
    const std::string current = app.user_config.seed_template.value_or("(auto-detect)");
    const std::string options =
        names.empty() ? std::string("(no seed templates found in knowledge/seed-templates/)") : joined(names);
    say(app, ChatRole::System, "template.usage", {current, options});
    return none();
  }
  if (names.empty()) {
    say(app, ChatRole::System, "template.none_yet", {name});
    return none();
  }
  if (!listed(names, name)) {
    say(app, ChatRole::System, "template.not_found", {name, joined(names)});
    return none();
  }
  app.user_config.seed_template = std::string(name);
  save_choice(app);
  say(app, ChatRole::Tolvar, "template.switched", {name});
  pipeline_status_line(app, now);
  return none();
}

}  // namespace tolvar::tui
