#include "app/commands/adopt.hpp"

#include <ostream>


#include "app/commands/command_helpers.hpp"
#include "core/json/writer.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"
#include "i18n/locale.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".tolvar/adopt.json";

// The scan steps this build does not carry, each reported as skipped.
constexpr std::string_view kStepsNotRun[] = {
    "stack and command detection: not run (the adoption scan is not part of this build)",
    "source index (.tolvar/project-source-index/): not built (the adoption scan is not part of this build)",
    "API contract baseline (.tolvar/contracts/): not derived (the adoption scan is not part of this build)",
    "boundary brief TOLVAR.md: not written (the adoption scan is not part of this build)",
};

// The baseline marker is the scan's last write: on success it lists itself
// as the last artifact (the stored record never does), on failure one note.
void save_adopt_report(const fs::path& root, AdoptReport& report) {
  const std::string text = json::write_pretty(report);
  if (const std::error_code ec = write_file_below(root, fs::path(kMarker), text)) {
    report.notes.push_back("baseline marker skipped: write marker: " + ec.message());
    return;
  }
  report.artifacts.emplace_back(kMarker);
}

void print_line(std::ostream& out, std::string_view text) { out << text << '\n'; }

}  // namespace

AdoptReport adopt_project(const fs::path& root) {
  AdoptReport report;
  report.adopted_at = timefmt::utc_now();
  for (std::string_view note : kStepsNotRun) report.notes.emplace_back(note);
  save_adopt_report(root, report);
  return report;
}

void run_adopt(const AdoptOptions& options, std::ostream& out) {
  // The user's configuration file has no reader in this build yet, so the
  // language comes from the locale environment alone.
  const i18n::Lang lang = i18n::apply_locale(std::nullopt);
  const fs::path root = workspace_root(options.project_root ? options.project_root : options.path);
  const AdoptReport report = adopt_project(root);

  auto say = [&](std::string_view key) { print_line(out, i18n::t_in(lang, key)); };
  auto say_args = [&](std::string_view key, std::initializer_list<std::string_view> args) {
    print_line(out, i18n::t_args_in(lang, key, args));
  };

  say(report.stack == "none" && report.indexed_files == 0 ? "adopt.empty" : "adopt.title");
  say_args("adopt.workspace", {root.string()});
  say_args("adopt.stack", {report.stack});
  if (!report.dev_server.empty()) say_args("adopt.dev_server", {report.dev_server});
  if (report.commands.empty()) {
    say("adopt.no_commands");
  } else {
    say("adopt.commands_header");
    for (const DetectedCommand& c : report.commands) say_args("adopt.command_line", {c.name, c.command});
  }
  say_args("adopt.api_count", {std::to_string(report.api_endpoints)});
  say_args("adopt.index_count", {std::to_string(report.indexed_files), std::to_string(report.indexed_chunks)});
  if (!report.artifacts.empty()) {
    say("adopt.artifacts_header");
    for (const std::string& a : report.artifacts) say_args("adopt.artifact_line", {a});
  }
  if (!report.notes.empty()) {
    say("adopt.notes_header");
    for (const std::string& n : report.notes) say_args("adopt.note_line", {n});
  }
  out << '\n';
  say("adopt.next_steps");
}

}  // namespace tolvar::app::commands
