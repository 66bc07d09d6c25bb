/*
 * Writes the diagnosis section by section into one PageText and opens the result as a text page.
 * Each section function looks at the App or the disk for itself and prints a line of its own when
 * what it looks for is absent, so one missing folder does not stop the rest. Sections before the
 * last end with a blank line, which a new section placed among them must do too.
 */
#include "tui/commands/pages/doctor_page.hpp"

#include <fmt/format.h>

#include "agent/state/config.hpp"
#include "agent/state/manifest.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "i18n/catalog.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/commands/pages/page_text.hpp"
#include "tui/app/probe_detail.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

// Minimum width of the base id; a longer id is not cut and pushes the text after it to the right.
constexpr std::size_t kBaseIdWidth = 14;

// Counts the records of a line-based log: "a\n\n  \nb\n" gives 2. A file that cannot be read gives
// 0, the same as an empty one.
std::size_t non_blank_lines(const fs::path& path) {
  const auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return 0;
  std::size_t count = 0;
  text::for_each_line(read.bytes, [&](std::string_view line) {
    // Decoding is lossy, so a line with broken bytes still counts as a record instead of failing
    // the whole count.
    if (!text::trim(text::decode_utf8_lossy(line)).empty()) ++count;
  });
  return count;
}

// Why a base is not usable, with the command that fixes it; nothing for a
// usable one, nor when the probe could not tell (a failed probe's display is
// its failure).
std::string probe_reason(const App& app, const BaseProbeRow& probe) {
  if (probe.installed) return {};
  switch (probe.login_state) {
    case login::kNotLoggedIn:
      return i18n::t_args_in(app.lang, "picker.auth.not_logged_in", {probe.login_command});
    case login::kNotInstalled:
      return i18n::t_args_in(app.lang, "picker.auth.not_installed", {probe.install_command});
    default:
      return {};
  }
}

void bases_section(PageText& report, const App& app) {
  report.line("doctor.worker_availability");
  // No rows yet means the probe has not delivered, so the page says so rather than show an empty
  // section. The page text is built once, so it has to be opened again to show later results.
  if (app.base_probes.empty()) report.line("doctor.probing");
  for (const BaseProbeRow& probe : app.base_probes) {
    // The inner braces take the width from the argument after the base: an id of 6 characters is
    // followed by 8 filling blanks and the separating one.
    std::string row = fmt::format("  {} {:<{}} {}", probe.installed ? "[ok]" : "[fail]", probe.base, kBaseIdWidth,
                                  probe.display);
    if (const std::string reason = probe_reason(app, probe); !reason.empty()) row += " — " + reason;
    report.append(row);
  }
  report.blank();
}

void design_section(PageText& report, const App& app) {
  const fs::path knowledge = app.project_root / "knowledge";
  report.line("doctor.design_infra");
  const std::vector<std::string> systems = list_markdown_stems(knowledge / "design-systems");
  if (systems.empty()) report.line("doctor.no_design_systems");
  for (const std::string& name : systems)
    report.append(fmt::format("  {} {}", name == app.user_config.design_system ? "●" : "[pending]", name));
  const std::vector<std::string> templates = list_markdown_stems(knowledge / "seed-templates");
  // Templates share one line with the chosen one in brackets, as in "a · [b] · c"; without
  // templates the line is left out.
  if (!templates.empty()) {
    std::string joined;
    for (const std::string& name : templates) {
      if (!joined.empty()) joined += " · ";
      joined += name == app.user_config.seed_template ? "[" + name + "]" : name;
    }
    report.append(std::string(report.text("doctor.templates_label")) + joined);
  }
  report.blank();
}

void knowledge_section(PageText& report, const App& app) {
  const fs::path knowledge = app.project_root / "knowledge";
  report.line("doctor.knowledge_base");
  if (is_directory_at(knowledge / "experts")) {
    std::string names;
    std::vector<fs::path> entries = list_entries(knowledge / "experts");
    // Directory order is unspecified, so the entries are sorted first; the filter below keeps that
    // order, and the roles read the same on each run.
    sort_by_name(entries);
    const std::vector<fs::path> roles = subdirectory_entries(entries);
    for (const fs::path& role : roles) {
      if (!names.empty()) names += ", ";
      names += display_name(role);
    }
    // An experts folder without subfolders still gets this line, with a count of 0 and no names.
    report.line("doctor.expert_roles", {std::to_string(roles.size()), names});
  } else {
    report.line("doctor.no_experts");
  }
  // This count walks the knowledge tree through its subfolders, so it also includes the Markdown
  // files of the experts and design systems listed above.
  if (is_directory_at(knowledge))
    report.line("doctor.knowledge_files", {std::to_string(count_markdown_files(knowledge))});
  report.blank();
}

void config_section(PageText& report, const App& app) {
  report.line("doctor.project_config");
  // Checked before loading, so that the values are shown only when the project has the file.
  if (is_regular_file_at(app.project_root / ".tolvarrc")) {
    const agent::state::ProjectConfig config = agent::state::load_project_config(app.project_root);
    report.line("doctor.rc_present",
                {std::to_string(config.quality.threshold), std::to_string(config.pipeline.max_review_rounds)});
  } else {
    report.line("doctor.rc_missing");
  }
  report.blank();
}

void audit_section(PageText& report, const App& app) {
  const fs::path audit = app.project_root / ".tolvar" / "audit";
  report.line("doctor.audit_trail");
  if (!is_directory_at(audit)) {
    report.line("doctor.no_audit");
    // Without the folder, one line replaces the three per-file ones. No blank is added on either
    // way out, since this section ends the page.
    return;
  }
  for (const std::string_view name : {"tool-calls.jsonl", "frontend-api-calls.jsonl", "verify.jsonl"}) {
    const fs::path file = audit / name;
    if (is_regular_file_at(file)) {
      report.line("doctor.audit_present", {name, std::to_string(non_blank_lines(file))});
    } else {
      report.line("doctor.audit_missing", {name});
    }
  }
}

}  // namespace

void show_doctor_page(App& app) {
  PageText report(app.lang);
  report.line("doctor.heading");
  report.append("======");
  report.blank();
  report.line("doctor.binary", {kVersion, agent::state::kSpecVersion});
  report.line("doctor.workspace", {path_text(app.project_root)});
  report.line("doctor.worker", {app.worker_label});
  // Level and profile come from the manifest when one loads; otherwise a single line says it is
  // missing.
  if (const auto manifest = agent::state::load_manifest(app.project_root)) {
    report.line("doctor.manifest_present", {agent::state::spec_level_name(manifest->level),
                                            agent::state::spec_profile_name(manifest->profile)});
  } else {
    report.line("doctor.manifest_missing");
  }
  report.blank();
  bases_section(report, app);
  design_section(report, app);
  knowledge_section(report, app);
  config_section(report, app);
  audit_section(report, app);
  app.page = open_text_page(std::string(i18n::t_in(app.lang, "doctor.overlay_title")), report.str());
}

}  // namespace tolvar::tui::pages
