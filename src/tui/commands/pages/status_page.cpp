/*
 * Builds the status overlay as one string of Markdown-like text and hands it to the app as its
 * page. The live session is asked first, and the workflow state saved in the project fills in the
 * slug, requirement, gate and phase position the session lacks. The sections append to the same
 * string, so the order of the calls is the order on the page. The artifact and quality sections
 * leave themselves out when their directory or report is absent, while the phase table and the
 * knowledge table are written every time.
 */
#include "tui/commands/pages/status_page.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "agent/phases/classifiers.hpp"
#include "agent/quality/quality_gate.hpp"
#include "agent/state/config.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "agent/road/outcome.hpp"
#include "i18n/catalog.hpp"
#include "knowledge/embed/local_model.hpp"
#include "knowledge/embed_settings.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/commands/slash_dispatch.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStatusArtifactRows = 20;

// The domain names are the corpus's folder names, the same in every language.
constexpr std::string_view kKnowledgeRows =
    "| docs | product, architecture, design, frontend, industries |\n"
    "| spec | development, governance, product |\n"
    "| frontend | frontend, design, design-systems, seed-templates |\n"
    "| backend | backend, api, database, security, cloud-native |\n"
    "| quality | testing, security, governance |\n"
    "| delivery | cicd, operations, governance, security |\n";

// Pads the label to 15 columns so that the values line up: a label of 5 gets 10 spaces. A longer
// label is not cut, and its value follows it directly.
std::string labelled(std::string_view label, std::string_view value) { return fmt::format("{:<15}{}\n", label, value); }

// Picks the session's value, then the saved one, then an empty view. The result points into `own`
// or `state`, so both must outlive it; passing a temporary for either would leave it dangling.
std::string_view or_recorded(const std::string& own, const std::optional<agent::state::WorkflowState>& state,
                             std::string agent::state::WorkflowState::*field) {
  if (!own.empty()) return own;
  if (state && !(*state.*field).empty()) return *state.*field;
  return {};
}

// The wording for a row when no pivot exists. An unknown status reads as pending.
std::string_view status_word(std::uint8_t status) {
  switch (status) {
    case 1: return "[running]";
    case 2: return "[ok]";
    default: return "[pending]";
  }
}

// The row every earlier phase counts as passed by: the furthest phase the
// strip has seen move, or the phase the saved state records, whichever is later.
std::optional<std::size_t> phase_pivot(const std::vector<PhaseProgress>& strip,
                                       const std::optional<agent::state::WorkflowState>& state) {
  // The last row with a non-zero status wins, even when rows before it are still 0, since `moved`
  // is overwritten on each hit.
  std::optional<std::size_t> moved;
  for (std::size_t i = 0; i < strip.size(); ++i)
    if (strip[i].status != 0) moved = i;
  // Stays empty when no state was saved, when its phase name does not parse, or when the strip has
  // no row for that phase.
  std::optional<std::size_t> recorded;
  if (state) {
    if (const auto phase = agent::phases::parse_phase(state->phase)) {
      for (std::size_t i = 0; i < strip.size() && !recorded; ++i)
        if (strip[i].phase == static_cast<std::uint8_t>(*phase)) recorded = i;
    }
  }
  // With statuses 2, 2, 1, 0 `moved` is 2; a saved phase at row 1 leaves the pivot at 2, and one
  // at row 3 lifts it to 3. No pivot at all means that every status in the strip is 0.
  if (moved && recorded) return std::max(*moved, *recorded);
  return moved ? moved : recorded;
}

void phase_rows(std::string& out, const App& app, const std::optional<agent::state::WorkflowState>& state) {
  out += fmt::format("\n{}\n\n{}\n|---|---|---|\n", i18n::t_in(app.lang, "status_page.phases_heading"),
                     i18n::t_in(app.lang, "status_page.phases_header"));
  const std::optional<std::size_t> pivot = phase_pivot(app.phase_progress, state);
  for (std::size_t i = 0; i < app.phase_progress.size(); ++i) {
    const PhaseProgress& row = app.phase_progress[i];
    std::string_view word = status_word(row.status);
    // The pivot overrules the single statuses, so a phase that was skipped over does not read as
    // pending behind a later one. With the pivot at row 2, rows 0 and 1 read "[ok]", row 3 onwards
    // "[pending]", and row 2 "[running]" only while its status is 1. The quality check below works
    // on this word, so it has to come after.
    if (pivot) word = i < *pivot ? "[ok]" : i > *pivot ? "[pending]" : row.status == 1 ? "[running]" : "[ok]";
    // The quality phase passed only when the run's gate did.
    if (row.phase == static_cast<std::uint8_t>(agent::state::Phase::Quality) && app.run_outcome &&
        !app.run_outcome->passed() && word == "[ok]")
      word = app.run_outcome->verdict == agent::state::RunVerdict::NotChecked ? "[warn]" : "[fail]";
    // The phase number indexes the table of phases, so the bound is tested first and a number
    // outside it shows "?".
    const std::string_view name = row.phase < agent::state::kAllPhases.size()
                                      ? agent::state::phase_name(agent::state::kAllPhases[row.phase])
                                      : std::string_view("?");
    out += fmt::format("| {} | {} | {} |\n", i + 1, name, word);
  }
}

// `stat` follows links, so a link shows the size of its target. A failed call, as on a dangling
// link, gives 0 and the row still appears.
std::uintmax_t size_in_bytes(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

void artifact_rows(std::string& out, i18n::Lang lang, const fs::path& output) {
  if (!is_directory_at(output)) return;
  out += fmt::format("\n{}\n\n", i18n::t_in(lang, "status_page.artifacts_heading"));
  std::vector<fs::path> entries = list_entries(output);
  sort_by_name(entries);
  // Cutting after the sort keeps the choice stable: of 35 entries the first 20 by name are shown,
  // whatever order the directory listing gave.
  if (entries.size() > kStatusArtifactRows) entries.resize(kStatusArtifactRows);
  for (const fs::path& entry : entries)
    out += i18n::t_args_in(lang, "status_page.artifact_row", {display_name(entry), std::to_string(size_in_bytes(entry))}) +
           "\n";
}

void quality_gate_rows(std::string& out, const App& app) {
  const fs::path report = agent::quality::quality_gate_json_path(app.project_root, app.slug);
  if (!is_regular_file_at(report)) return;
  out += fmt::format("\n{}\n\n", i18n::t_in(app.lang, "status_page.quality_heading"));
  // The heading is already written here, so a report that exists but cannot be read leaves the
  // heading without a score line.
  const std::optional<std::string> text = files::read_regular_text(report);
  if (!text) return;
  // Score and verdict are read independently, so a report that has only one of them shows "?" for
  // the other.
  const std::optional<std::uint32_t> score = read_gate_score(*text);
  const std::optional<bool> passed = read_gate_passed(*text);
  const std::string shown_score = score ? std::to_string(*score) : "?";
  const std::string_view verdict = !passed   ? std::string_view("?")
                                   : *passed ? i18n::t_in(app.lang, "status_page.passed")
                                             : i18n::t_in(app.lang, "status_page.blocked");
  out += i18n::t_args_in(app.lang, "status_page.score", {shown_score, verdict}) + "\n";
}

// The ranking retrieval really uses: the vector half of the hybrid needs an
// embedding source (a local model, or the remote service when allowed), and
// without one the keyword ranking is all there is.
std::string_view engine_key(const agent::state::KnowledgeConfig& knowledge) {
  // Returns a catalog key, not the text. The order matters: a disabled knowledge base wins over
  // the engine setting, and the embedding source is looked up only for "hybrid". The cloud key is
  // asked for only when no local model is ready.
  if (!knowledge.enabled) return "status_page.engine_legacy";
  if (knowledge.engine != "hybrid") return "status_page.engine_bm25";
  if (knowledge::embed::local_embed_model_ready() || knowledge::cloud_embed_key()) return "status_page.engine_hybrid";
  return "status_page.engine_no_model";
}

}  // namespace

void show_status_page(App& app) {
  using agent::state::WorkflowState;
  const i18n::Lang lang = app.lang;
  const auto tr = [lang](std::string_view key) { return i18n::t_in(lang, key); };
  // Must live to the end of the function, because the slug, requirement and gate views below may
  // point into it.
  const std::optional<WorkflowState> state = agent::state::read_workflow_state(app.project_root);
  std::string out = fmt::format("{}\n===============\n\n", tr("status_page.title"));
  out += labelled(tr("status_page.worker"), app.worker_label);
  out += labelled(tr("status_page.design_system"),
                  app.user_config.design_system ? std::string_view(*app.user_config.design_system) : tr("status_page.none"));
  out += labelled(tr("status_page.seed_template"),
                  app.user_config.seed_template ? std::string_view(*app.user_config.seed_template) : tr("status_page.auto"));
  const std::string_view slug = or_recorded(app.slug, state, &WorkflowState::slug);
  out += labelled(tr("status_page.slug"), slug.empty() ? tr("status_page.not_set") : slug);
  const std::string_view requirement = or_recorded(app.requirement, state, &WorkflowState::requirement);
  out += labelled(tr("status_page.requirement"), requirement.empty() ? tr("status_page.none_yet") : requirement);
  phase_rows(out, app, state);

  // The gate open in this session comes first; the saved one is used only when the session names
  // none. With neither, the line is left out.
  std::string_view gate = gate_wire_name(app.active_gate);
  if (gate.empty() && state) gate = state->active_gate;
  if (!gate.empty()) out += "\n" + i18n::t_args_in(lang, "status_page.active_gate", {gate}) + "\n";
  // "Complete" takes both a passed gate and a delivery. A run that passed but was not delivered
  // gets the verdict line instead.
  if (app.run_outcome) {
    // A run whose gate did not pass, or ran none, is told so, never "complete".
    if (app.run_outcome->passed() && app.run_outcome->delivered) out += fmt::format("\n{}\n", tr("status_page.complete"));
    else out += fmt::format("\n{}\n", agent::road::verdict_line(*app.run_outcome, lang));
  }

  artifact_rows(out, lang, app.project_root / "output");
  quality_gate_rows(out, app);
  // The loaded configuration may end with this statement, since `engine_key` returns a string
  // literal and not a view into it.
  const std::string_view engine = tr(engine_key(agent::state::load_project_config(app.project_root).knowledge));
  out += "\n" + i18n::t_args_in(lang, "status_page.knowledge_heading", {engine}) + "\n\n";
  out += fmt::format("{}\n|---|---|\n| research | {} |\n", tr("status_page.knowledge_header"),
                     tr("status_page.whole_tree"));
  // These rows continue the table opened just above, so nothing, not even a blank line, may come
  // between them.
  out += kKnowledgeRows;
  app.page = open_text_page(std::string(tr("status_page.overlay_title")), out);
}

}  // namespace tolvar::tui::pages
