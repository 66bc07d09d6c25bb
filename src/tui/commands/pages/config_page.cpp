/*
 * Builds the configuration page as one text in app.lang and opens it by assigning app.page. All
 * parts append to the same PageText, so the order of the calls is the order on the page: the saved
 * choices and paths held by the App, then the values of `.tolvarrc`, then the hints on changing
 * them. The App is only read until that last assignment.
 */
#include "tui/commands/pages/config_page.hpp"

#include <string>
#include <string_view>

#include "agent/state/config.hpp"
#include "i18n/lang.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/commands/pages/page_text.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

// The saved choices' values start in this column, the project rows' in the
// next one; a label wider than its column keeps one space after it.
constexpr std::size_t kChoiceColumn = 17;
constexpr std::size_t kProjectColumn = 21;

// Pads by display columns, not bytes, since a translated label may hold wide or multi-byte
// characters. With column 17, a label 10 columns wide gets 7 blanks; one of 17 or more gets a
// single blank, so label and value never touch.
void labelled(PageText& page, std::string_view label_key, std::string_view value, std::size_t column) {
  std::string line(page.text(label_key));
  const std::size_t width = toolkit::display_width(line);
  line.append(width < column ? column - width : 1, ' ');
  line += value;
  page.append(line);
}

void project_overrides(PageText& page, const fs::path& root) {
  page.blank();
  // The project config is loaded only past this check, so a project without the file gets a notice
  // and no rows of values.
  if (!is_regular_file_at(root / ".tolvarrc")) {
    page.line("config_page.h_project");
    page.blank();
    page.line("config_page.no_rc");
    return;
  }
  const agent::state::ProjectConfig config = agent::state::load_project_config(root);
  page.line("config_page.h_project_rc");
  page.blank();
  // These two rows appear whether or not the file sets them; the three below appear only when they
  // hold something.
  labelled(page, "config_page.label_threshold", std::to_string(config.quality.threshold), kProjectColumn);
  labelled(page, "config_page.label_rounds", std::to_string(config.pipeline.max_review_rounds), kProjectColumn);
  if (!config.pipeline.skip_phases.empty())
    labelled(page, "config_page.label_skip_phases", join(config.pipeline.skip_phases, ", "), kProjectColumn);
  if (!config.quality.skip_checks.empty())
    labelled(page, "config_page.label_skip_checks", join(config.quality.skip_checks, ", "), kProjectColumn);
  if (config.experts.custom_knowledge)
    labelled(page, "config_page.label_custom_knowledge", *config.experts.custom_knowledge, kProjectColumn);
}

void how_to_change(PageText& page) {
  page.blank();
  page.line("config_page.h_change");
  page.blank();
  for (std::string_view key : {"config_page.change_base", "config_page.change_model", "config_page.change_mode",
                               "config_page.change_design", "config_page.change_template", "config_page.change_run",
                               "config_page.change_rc"}) {
    page.line(key);
  }
}

}  // namespace

void show_config_page(App& app) {
  const agent::state::UserConfig& saved = app.user_config;
  PageText page(app.lang);
  const std::string_view heading = page.text("config_page.heading");
  page.append(heading);
  // The underline is as long as the heading is wide on screen, which differs from its byte count
  // in some languages.
  page.append(std::string(toolkit::display_width(heading), '='));
  page.blank();
  auto row = [&](std::string_view label_key, std::string_view value) {
    labelled(page, label_key, value, kChoiceColumn);
  };
  // Returns an owned string, so both arms of the conditionals below are std::string and the result
  // outlives the call to row that views it.
  auto own = [&](std::string_view key) { return std::string(page.text(key)); };
  row("config_page.label_language", i18n::native_name(app.lang));
  row("config_page.label_worker", saved.backend ? *saved.backend : own("config_page.pick_worker"));
  row("config_page.label_model", own("config_page.model_value"));
  row("config_page.label_design", saved.design_system ? *saved.design_system : own("config_page.no_design"));
  row("config_page.label_template", saved.seed_template ? *saved.seed_template : own("config_page.auto_template"));
  row("config_page.label_slug", app.slug.empty() ? own("config_page.auto_slug") : app.slug);
  row("config_page.label_workspace", path_text(app.project_root));
  row("config_page.label_config_file", path_text(app.config_path));
  row("config_page.label_input_history", path_text(app.project_root / ".tolvar" / "input-history.txt"));
  // Counts the entries the App holds in memory; the history file named in the row above is not
  // read.
  row("config_page.label_history_entries", std::to_string(app.input_history.size()));
  project_overrides(page, app.project_root);
  how_to_change(page);
  app.page = open_text_page(std::string(page.text("config_page.title")), page.str());
}

}  // namespace tolvar::tui::pages
