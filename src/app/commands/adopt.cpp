/*
 * Runs one adoption scan over the resolved workspace and prints its result as translated lines,
 * section by section. Everything after the scan reads the same report, whose artifact list decides
 * how the counts are worded and whether the command succeeds. A missing record raises an error
 * only after the whole report has been printed.
 */
#include "app/commands/adopt.hpp"

#include <algorithm>
#include <ostream>
#include <string>

#include "agent/adopt/adopt_record.hpp"
#include "app/commands/command_helpers.hpp"
#include "app/commands/init.hpp"
#include "core/error.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

void run_adopt(const AdoptOptions& options, std::ostream& out) {
  const i18n::Lang lang = i18n::current_lang();
  const fs::path root = workspace_root(options.project_root ? options.project_root : options.path);
  // What `init` copied in for tolvar itself is not the project's source.
  agent::adopt::AdoptScanOptions scan;
  // Must be set before the scan below, which receives these options.
  scan.not_project_source = is_init_scaffold_file;
  const AdoptReport report = adopt_project(root, scan);

  const auto say = [&](std::string_view key) { out << i18n::t_in(lang, key) << '\n'; };
  // The arguments are views, often of temporaries such as std::to_string results, which live only
  // until the calling statement ends; format them here and never keep them.
  const auto say_args = [&](std::string_view key, std::initializer_list<std::string_view> args) {
    out << i18n::t_args_in(lang, key, args) << '\n';
  };

  // Matches the whole string exactly, so the paths asked for below must be spelled just as the
  // report lists them.
  const auto written = [&](std::string_view artifact) {
    return std::find(report.artifacts.begin(), report.artifacts.end(), artifact) != report.artifacts.end();
  };
  const bool marked = written(agent::adopt::kAdoptRecordPath);
  // Both conditions must hold: a stack of "none" with 3 indexed files still gets the ordinary
  // title.
  const bool empty = report.stack == "none" && report.indexed_files == 0;
  say(empty ? (marked ? "adopt.empty" : "adopt.empty_unmarked") : "adopt.title");
  say_args("adopt.workspace", {root.string()});
  say_args("adopt.stack", {shown_stack(report.stack)});
  if (!report.dev_server.empty()) say_args("adopt.dev_server", {report.dev_server});
  if (report.commands.empty()) {
    say("adopt.no_commands");
  } else {
    say("adopt.commands_header");
    for (const DetectedCommand& c : report.commands) say_args("adopt.command_line", {c.name, c.command});
  }
  // Each count says it was written only when its file really was.
  say_args(written(".tolvar/contracts/openapi.json") ? "adopt.api_count" : "adopt.api_count_unwritten",
           {std::to_string(report.api_endpoints)});
  if (!report.api_gaps.empty()) {
    say_args("adopt.gaps_header", {std::to_string(report.api_gaps.size())});
    for (const std::string& gap : report.api_gaps) say_args("adopt.gap_line", {gap});
  }
  say_args(written(".tolvar/project-source-index/source.bin") ? "adopt.index_count" : "adopt.index_count_unwritten",
           {std::to_string(report.indexed_files), std::to_string(report.indexed_chunks)});
  if (!report.artifacts.empty()) {
    say("adopt.artifacts_header");
    for (const std::string& a : report.artifacts) say_args("adopt.artifact_line", {a});
  }
  if (!report.notes.empty()) {
    say("adopt.notes_header");
    for (const std::string& n : report.notes) say_args("adopt.note_line", {n});
  }
  out << '\n';
  // Without its marker the adoption did not take: the command fails, and
  // the notes above say what could not be written.
  if (!marked) throw Error(i18n::t_args_in(lang, "adopt.marker_unwritten", {std::string(agent::adopt::kAdoptRecordPath)}));
  // Reached only when the record was written, so a failed adoption never suggests next steps.
  say("adopt.next_steps");
}

}  // namespace tolvar::app::commands
