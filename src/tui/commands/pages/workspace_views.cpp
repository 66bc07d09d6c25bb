/*
 * Builds four text overlays on a project and its session: the workspace check, one artifact's
 * text, the run log and the conversation. Each collects its whole text in a string and only then
 * replaces the app's current page. What is missing or broken on disk becomes a placeholder, a "?"
 * or a skipped row, so one bad file does not cost the rest of the page. The helpers append to the
 * caller's string, so the order of calls is the order of sections.
 */
#include "tui/commands/pages/workspace_views.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agent/state/manifest.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/json/codec.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/commands/pages/page_text.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

// Caps on the rows shown. The artifact and pack caps apply after sorting; the run and timing caps
// count lines of the log, including those that yield no row.
constexpr std::size_t kWorkspaceArtifactRows = 20;
constexpr std::size_t kProofPackRows = 3;
constexpr std::size_t kRunRows = 20;
constexpr std::size_t kTimingRows = 9;

// Accepts one line holding a JSON object. Valid JSON of another kind, such as an array or a
// number, gives none just like a broken line, so callers may use `find` on the result without
// checking its kind.
std::optional<json::Value> parse_object(std::string_view line) {
  try {
    json::Value value = json::read_document<json::Value>(line);
    if (value.is_object()) return value;
  } catch (const std::exception&) {
    // A broken line gives no row.
  }
  return std::nullopt;
}

// A key that is missing and a key whose value is not a string both give the fallback. An empty
// string is a value and is returned as it is.
std::string string_or(const json::Value& object, const char* key, std::string_view fallback) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

// Testing the kind before `get` keeps a wrongly typed field from throwing or being converted; it
// counts as 0.
std::uint64_t unsigned_or_zero(const json::Value& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return 0;
  return it->get<std::uint64_t>();
}

// One line of the /verify page in the page's language.
void verify_page_line(std::string& out, i18n::Lang lang, std::string_view key) {
  out += i18n::t_in(lang, key);
  out += '\n';
}

void verify_manifest(std::string& out, const fs::path& root, i18n::Lang lang) {
  verify_page_line(out, lang, "verify_page.h_manifest");
  // Without a manifest the section ends at its placeholder, and the sections after it are still
  // written.
  const auto manifest = agent::state::load_manifest(root);
  if (!manifest) {
    verify_page_line(out, lang, "verify_page.no_manifest");
    return;
  }
  out += fmt::format("  version={} level={} profile={} declared_by={}\n", manifest->version,
                     agent::state::spec_level_name(manifest->level), agent::state::spec_profile_name(manifest->profile),
                     manifest->declared_by);
}

void verify_workflow_state(std::string& out, const fs::path& root, i18n::Lang lang) {
  out += '\n';
  verify_page_line(out, lang, "verify_page.h_state");
  const auto state = agent::state::read_workflow_state(root);
  if (!state) {
    verify_page_line(out, lang, "verify_page.no_state");
    return;
  }
  // key=value data: the keys stay as they are in every language, so the
  // line reads the same to a script; only the placeholder is a word.
  out += fmt::format("  phase={} active_gate={} worker={} slug={}\n", state->phase,
                     state->active_gate.empty() ? i18n::t_in(lang, "verify_page.no_gate") : state->active_gate,
                     state->backend.empty() ? "offline-templates" : state->backend, state->slug);
  // The requirement has a line to itself, so spaces in it cannot run into the key=value pairs
  // above.
  out += fmt::format("  requirement={}\n", state->requirement);
}

void verify_artifacts(std::string& out, const fs::path& output, i18n::Lang lang) {
  out += '\n';
  verify_page_line(out, lang, "verify_page.h_artifacts");
  if (!is_directory_at(output)) {
    verify_page_line(out, lang, "verify_page.no_output");
    return;
  }
  std::vector<fs::path> entries = list_entries(output);
  // A directory that exists but lists nothing is told apart from one that is missing, which was
  // answered above.
  if (entries.empty()) {
    verify_page_line(out, lang, "verify_page.empty");
    return;
  }
  sort_by_name(entries);
  // `resize` only ever shrinks here, thanks to the test; without it a short list would be filled
  // up with empty paths.
  if (entries.size() > kWorkspaceArtifactRows) entries.resize(kWorkspaceArtifactRows);
  for (const fs::path& entry : entries) out += fmt::format("  · {}\n", display_name(entry));
}

void verify_quality_gate(std::string& out, const fs::path& output, i18n::Lang lang) {
  out += '\n';
  verify_page_line(out, lang, "verify_page.h_quality");
  std::vector<fs::path> reports;
  // No directory check is needed: a missing `output/` lists nothing and ends at the "no quality"
  // line. Reports of every slug are gathered, not only the current one.
  for (const fs::path& entry : list_entries(output))
    if (display_name(entry).ends_with("-quality-gate.json")) reports.push_back(entry);
  sort_by_name(reports);
  if (reports.empty()) {
    verify_page_line(out, lang, "verify_page.no_quality");
    return;
  }
  for (const fs::path& report : reports) {
    const std::optional<std::string> text = files::read_regular_text(report);
    if (!text) {
      // An unreadable report is named by its full path and the loop goes on, so the reports after
      // it still get their rows.
      out += i18n::t_args_in(lang, "verify_page.unreadable", {text::decode_utf8_lossy(report.native())}) + "\n";
      continue;
    }
    const std::optional<std::uint32_t> score = read_gate_score(*text);
    const std::optional<bool> passed = read_gate_passed(*text);
    const std::string shown_score = score ? std::to_string(*score) : "?";
    out += i18n::t_args_in(lang, "verify_page.gate_row",
                           {display_name(report), shown_score,
                            !passed   ? std::string_view("?")
                            : *passed ? i18n::t_in(lang, "verify_page.passed")
                                      : i18n::t_in(lang, "verify_page.blocked")}) +
           "\n";
  }
}

void verify_proof_packs(std::string& out, const fs::path& release, i18n::Lang lang) {
  out += '\n';
  verify_page_line(out, lang, "verify_page.h_packs");
  if (!is_directory_at(release)) {
    verify_page_line(out, lang, "verify_page.no_release");
    return;
  }
  std::vector<fs::path> packs = zip_entries(list_entries(release));
  if (packs.empty()) {
    verify_page_line(out, lang, "verify_page.no_packs");
    return;
  }
  sort_by_name(packs);
  std::size_t shown = 0;
  // Walks the sorted names from the end, so a.zip, b.zip, c.zip and d.zip show d, c and b. The
  // order is that of names, not of file times.
  for (auto it = packs.rbegin(); it != packs.rend() && shown < kProofPackRows; ++it, ++shown)
    out += fmt::format("  · {} ({} KiB)\n", display_name(*it), size_kib(*it));
}

// The label of an entry's kind in the page's language; tolvar is a name.
std::string_view history_label(ChatRole role, i18n::Lang lang) {
  switch (role) {
    case ChatRole::You: return i18n::t_in(lang, "history_page.label_you");
    case ChatRole::Tolvar: return "tolvar";
    case ChatRole::Host: return i18n::t_in(lang, "history_page.label_worker");
    case ChatRole::Gate: return i18n::t_in(lang, "history_page.label_gate");
    case ChatRole::System: return i18n::t_in(lang, "history_page.label_system");
    case ChatRole::Error: return i18n::t_in(lang, "history_page.label_warning");
  }
  // A role the switch does not name is labelled like a system message.
  return i18n::t_in(lang, "history_page.label_system");
}

void runs_table(std::string& out, std::string_view runs, i18n::Lang lang) {
  out += i18n::t_in(lang, "runs_page.table_head");
  out += "\n|---|---|---|---|---|\n";
  const std::vector<std::string_view> lines = text::split_lines(runs);
  // The number shown is the position of the line in the log, not a count of rows. If the second
  // line is broken, the rows read 1, 3, 4, and the broken line still uses up one of the 20 places.
  for (std::size_t i = 0; i < lines.size() && i < kRunRows; ++i) {
    const auto record = parse_object(lines[i]);
    if (!record) continue;
    const auto passed = record->find("quality_passed");
    // Only a literal boolean true passes. A missing or wrongly typed "quality_passed" shows as a
    // failure, so an incomplete record is never shown as a pass.
    const bool pass = passed != record->end() && passed->is_boolean() && passed->get<bool>();
    // Sixteen characters reach through the minutes in a stamp shaped YYYY-MM-DDTHH:MM:SS, which
    // leaves the seconds out of the table.
    const std::string stamp = string_or(*record, "timestamp", "?");
    out += fmt::format("| {} | {} | {} | {} | {} |\n", i + 1, text::truncate_chars(stamp, 16),
                       string_or(*record, "slug", "?"), i18n::t_in(lang, pass ? "runs_page.pass" : "runs_page.fail"),
                       unsigned_or_zero(*record, "artifact_count"));
  }
}

// The timing file gathers the phases of every run, newest last; the newest
// rows are the ones of the latest run.
void phase_timing_table(std::string& out, std::string_view timings, i18n::Lang lang) {
  out += fmt::format("\n{}\n\n{}\n|---|---|\n", i18n::t_in(lang, "runs_page.timing_heading"),
                     i18n::t_in(lang, "runs_page.timing_head"));
  const std::vector<std::string_view> lines = text::split_lines(timings);
  // Twelve lines start at index 3 and show the last nine; five lines start at 0. The comparison is
  // needed because the sizes are unsigned, and 5 - 9 would wrap to a huge index.
  const std::size_t first = lines.size() > kTimingRows ? lines.size() - kTimingRows : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const auto record = parse_object(lines[i]);
    if (!record) continue;
    // Dividing by a floating-point 1000.0 keeps the fraction: 1234 ms becomes 1.234 and prints as
    // "1.2s". A record without a usable "elapsed_ms" prints "0.0s".
    const double seconds = static_cast<double>(unsigned_or_zero(*record, "elapsed_ms")) / 1000.0;
    out += fmt::format("| {} | {:.1f}s |\n", string_or(*record, "phase", "?"), seconds);
  }
}

}  // namespace

void show_verify_page(App& app) {
  const fs::path& root = app.project_root;
  const i18n::Lang lang = app.lang;
  std::string out = underlined_heading(i18n::t_in(lang, "verify_page.title"));
  out += i18n::t_args_in(lang, "verify.workspace_line", {text::decode_utf8_lossy(root.native())}) + "\n\n";
  // Each section reads the disk for itself and passes nothing to the next, so one can be moved or
  // dropped without touching the others.
  verify_manifest(out, root, lang);
  verify_workflow_state(out, root, lang);
  verify_artifacts(out, root / "output", lang);
  verify_quality_gate(out, root / "output", lang);
  verify_proof_packs(out, root / "release", lang);
  app.page = open_text_page(std::string(i18n::t_in(lang, "verify_page.page_title")), out);
}

void show_diff_page(App& app, std::string_view args) {
  // With no slug the placeholder goes into the file name, giving "output/<slug>-prd.md". That
  // normally leads to the not-found listing, which then shows the expected form of the name.
  const std::string slug = app.slug.empty() ? "<slug>" : app.slug;
  // Without an argument the page shows the "prd" artifact, so the slug "shop" opens
  // "output/shop-prd.md".
  const std::string_view artifact = args.empty() ? std::string_view("prd") : args;
  const fs::path output = app.project_root / "output";
  const fs::path path = output / fmt::format("{}-{}.md", slug, artifact);
  const std::string shown = text::decode_utf8_lossy(path.native());
  std::optional<std::string> body;
  // `body` is set only when the read succeeded. An empty file therefore gives an empty page and
  // not the not-found text, which is why the test below asks whether `body` exists and not whether
  // it is empty.
  if (files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
      read.outcome == files::ReadOutcome::Read)
    body = text::decode_utf8_lossy(read.bytes);
  if (!body) {
    // The fallback lists the Markdown files that could be asked for, uncapped and in byte order of
    // names, followed by the usage line in either case.
    std::string listing = i18n::t_args_in(app.lang, "diff.not_found", {shown});
    if (is_directory_at(output)) {
      std::vector<fs::path> entries = list_entries(output);
      sort_by_name(entries);
      for (const fs::path& entry : entries)
        if (entry.extension() == ".md") listing += fmt::format("  · {}\n", display_name(entry));
    } else {
      listing += i18n::t_in(app.lang, "diff.no_output_dir");
      listing += "\n";
    }
    listing += "\n";
    listing += i18n::t_in(app.lang, "diff.usage");
    body = std::move(listing);
  }
  // The title names the file as the project sees it, so it fits a narrow screen.
  const std::string relative = text::decode_utf8_lossy(path.lexically_relative(app.project_root).native());
  // `lexically_relative` works on the text of the paths without touching the disk, so it also
  // serves a file that does not exist. It gives an empty path when it finds no relation, and then
  // the full path is the title.
  app.page = open_text_page(i18n::t_args_in(app.lang, "diff.title", {relative.empty() ? shown : relative}), *body);
}

void show_runs_page(App& app) {
  const fs::path state_dir = app.project_root / ".tolvar";
  std::string out = underlined_heading(i18n::t_in(app.lang, "runs_page.heading"));
  const std::optional<std::string> runs = files::read_regular_text(state_dir / "runs.jsonl");
  // A log holding only white space counts as no runs, which avoids a table with a header and no
  // rows.
  if (!runs || text::trim(*runs).empty()) {
    out += i18n::t_in(app.lang, "runs_page.none");
    out += '\n';
  } else {
    runs_table(out, *runs, app.lang);
  }
  // The timings do not depend on the run log: their table appears whenever the file can be read,
  // even below the "none" line.
  if (const std::optional<std::string> timings = files::read_regular_text(state_dir / "phase-timing.jsonl"))
    phase_timing_table(out, *timings, app.lang);
  app.page = open_text_page(std::string(i18n::t_in(app.lang, "runs_page.title")), out);
}

void show_history_page(App& app) {
  // The conversation is built apart from the page text, so the emptiness test sees only the
  // transcript. Were the project notice written into the same string first, an empty conversation
  // would go unnoticed.
  std::string conversation;
  for (const ChatMessage& entry : app.transcript)
    conversation += fmt::format("[{}] {}\n", history_label(entry.role, app.lang), tool_badge(entry));
  if (conversation.empty()) conversation = std::string(i18n::t_in(app.lang, "history_page.empty")) + "\n";
  std::string out;
  // The run history behind the conversation starts with a project.
  if (!is_regular_file_at(app.project_root / "tolvar.yaml")) {
    out += i18n::t_in(app.lang, "history_page.not_a_project");
    out += "\n\n";
  }
  out += conversation;
  app.page = open_text_page(std::string(i18n::t_in(app.lang, "history_page.title")), out);
}

}  // namespace tolvar::tui::pages
