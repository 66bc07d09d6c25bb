/*
 * Builds the knowledge page and the version page as plain strings and opens them through app.page.
 * The first reads the project's knowledge folder on each call; the second combines build
 * constants, App state and what can be detected about the base in use. Both look up their labels
 * by key in app.lang, and optional facts either fall back to a default text or lose their row.
 */
#include "tui/commands/pages/knowledge_pages.hpp"

#include <fmt/format.h>

#include "agent/state/workflow_state.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "i18n/catalog.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/build_info.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/commands/pages/page_text.hpp"
#include "tui/services/base_model.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

void page_line(std::string& out, i18n::Lang lang, std::string_view key) {
  out += i18n::t_in(lang, key);
  out += '\n';
}

// Marks the chosen name with a dot; an unset choice matches nothing. An empty or missing folder
// gives the "none found" line.
void stem_list(std::string& out, const fs::path& dir, const std::optional<std::string>& chosen, i18n::Lang lang) {
  const std::vector<std::string> names = list_markdown_stems(dir);
  if (names.empty()) page_line(out, lang, "knowledge_page.none_found");
  for (const std::string& name : names) out += fmt::format("  {} {}\n", name == chosen ? "●" : "[pending]", name);
}

void folder_counts(std::string& out, const fs::path& knowledge, i18n::Lang lang) {
  if (!is_directory_at(knowledge)) {
    page_line(out, lang, "knowledge_page.no_folder");
    return;
  }
  std::vector<fs::path> entries = list_entries(knowledge);
  sort_by_name(entries);
  std::size_t total = 0;
  for (const fs::path& dir : subdirectory_entries(entries)) {
    const std::string name = display_name(dir);
    // These two have sections of their own above, so they are left out of both the rows and the
    // total.
    if (name == "design-systems" || name == "seed-templates") continue;
    // Counts the direct entries of the folder, whatever their type: one holding 3 files and 1
    // subfolder counts 4, and what lies inside the subfolder is not added.
    const std::size_t count = list_entries(dir).size();
    total += count;
    out += i18n::t_args_in(lang, "knowledge_page.folder_line", {name, std::to_string(count)}) + "\n";
  }
  out += "\n" + i18n::t_args_in(lang, "knowledge_page.total", {std::to_string(total)}) + "\n";
}

// A real base is one the UI runs turns on: not none, not empty, not offline.
std::optional<std::string> real_base(const App& app) {
  // The empty check comes before the comparison, and both need the value to be set, so the order
  // of the tests matters. Callers use an empty result to skip detection.
  if (!app.backend || app.backend->empty() || *app.backend == "offline") return std::nullopt;
  return app.backend;
}

// One row of the version page: its label padded to 13 columns, then the value.
std::string version_row(i18n::Lang lang, std::string_view label_key, std::string_view value) {
  constexpr std::size_t kLabelColumns = 13;
  const std::string_view label = i18n::t_in(lang, label_key);
  // Measured in display columns, as labels are translated. A label 7 columns wide gets 6 blanks;
  // one of 13 or more still gets one.
  const std::size_t width = toolkit::display_width(label);
  return std::string(label) + std::string(width < kLabelColumns ? kLabelColumns - width : 1, ' ') +
         std::string(value) + "\n";
}

// Tries three sources in order: the model the App holds, the one configured for the real base, and
// finally a default text that names the worker. The App's own model comes first because it needs
// no detection, and app.model_known picks between the "reported" and the "configured" wording for
// it.
std::string model_value(const App& app) {
  // Trimmed first, so a model made only of blanks counts as none and the search goes on.
  const std::string_view model = text::trim(app.model);
  if (!model.empty())
    return i18n::t_args_in(app.lang, app.model_known ? "version_page.model_reported" : "version_page.model_configured",
                           {model});
  if (const auto base = real_base(app)) {
    if (const auto configured = detect_base_model(*base, app.project_root))
      return i18n::t_args_in(app.lang, "version_page.model_configured", {*configured});
  }
  return i18n::t_args_in(app.lang, "version_page.model_default", {app.worker_label});
}

}  // namespace

void show_knowledge_page(App& app) {
  const fs::path knowledge = app.project_root / "knowledge";
  const i18n::Lang lang = app.lang;
  // The text is gathered in a local string and given to app.page only at the end or at the early
  // return, so each path must set the page itself.
  std::string out = underlined_heading(i18n::t_in(lang, "knowledge_page.heading"));
  const std::string title(i18n::t_in(lang, "knowledge_page.title"));
  if (!is_directory_at(knowledge)) {
    // Three empty sections would read as a knowledge base that lost its
    // files; the folder was simply never set up.
    page_line(out, lang, "knowledge_page.no_folder_yet");
    app.page = open_text_page(title, out);
    return;
  }
  // Captures out and lang by reference and leaves one blank line under each section heading.
  const auto section = [&](std::string_view key) {
    out += i18n::t_in(lang, key);
    out += "\n\n";
  };
  section("knowledge_page.h_design");
  stem_list(out, knowledge / "design-systems", app.user_config.design_system, lang);
  out += '\n';
  section("knowledge_page.h_templates");
  stem_list(out, knowledge / "seed-templates", app.user_config.seed_template, lang);
  out += '\n';
  section("knowledge_page.h_files");
  folder_counts(out, knowledge, lang);
  app.page = open_text_page(title, out);
}

void show_version_page(App& app) {
  const i18n::Lang lang = app.lang;
  std::string out = std::string(i18n::t_in(lang, "version_page.heading")) + "\n\n";
  out += version_row(lang, "version_page.binary",
                     i18n::t_args_in(lang, "version_page.built_from", {kVersion, source_revision()}));
  out += version_row(lang, "version_page.spec", agent::state::kSpecVersion);
  out += version_row(lang, "version_page.worker", app.worker_label);
  out += version_row(lang, "version_page.model", model_value(app));
  if (const auto base = real_base(app)) {
    // The row needs both a real base and a detected effort; when either is missing it is dropped,
    // with no default text in its place.
    if (const auto effort = detect_reasoning_effort(*base, app.project_root))
      out += version_row(lang, "version_page.reasoning",
                         i18n::t_args_in(lang, "version_page.reasoning_value", {*effort, *base}));
  }
  out += version_row(lang, "version_page.design",
                     app.user_config.design_system.value_or(std::string(i18n::t_in(lang, "version_page.no_design"))));
  out += version_row(lang, "version_page.template",
                     app.user_config.seed_template.value_or(std::string(i18n::t_in(lang, "version_page.auto_template"))));
  out += version_row(lang, "version_page.workspace", path_text(app.project_root));
  out += version_row(lang, "version_page.config", path_text(app.config_path));
  out += "\n" + i18n::t_args_in(lang, "version_page.project_home", {project_home()}) + "\n";
  app.page = open_text_page(std::string(i18n::t_in(lang, "version_page.title")), out);
}

}  // namespace tolvar::tui::pages
