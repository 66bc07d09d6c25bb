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
#include "knowledge/embed/local_model.hpp"
#include "knowledge/embed_settings.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/commands/slash_dispatch.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStatusArtifactRows = 20;

constexpr std::string_view kKnowledgeTable =
    "| Phase | Knowledge domains |\n"
    "|---|---|\n"
    "| research | ALL (whole-tree scan) |\n"
    "| docs | product, architecture, design, frontend, industries |\n"
    "| spec | development, governance, product |\n"
    "| frontend | frontend, design, design-systems, seed-templates |\n"
    "| backend | backend, api, database, security, cloud-native |\n"
    "| quality | testing, security, governance |\n"
    "| delivery | cicd, operations, governance, security |\n";

std::string labelled(std::string_view label, std::string_view value) { return fmt::format("{:<15}{}\n", label, value); }

std::string_view or_recorded(const std::string& own, const std::optional<agent::state::WorkflowState>& state,
                             std::string agent::state::WorkflowState::*field) {
  if (!own.empty()) return own;
  if (state && !(*state.*field).empty()) return *state.*field;
  return {};
}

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
  std::optional<std::size_t> moved;
  for (std::size_t i = 0; i < strip.size(); ++i)
    if (strip[i].status != 0) moved = i;
  std::optional<std::size_t> recorded;
  if (state) {
    if (const auto phase = agent::phases::parse_phase(state->phase)) {
      for (std::size_t i = 0; i < strip.size() && !recorded; ++i)
        if (strip[i].phase == static_cast<std::uint8_t>(*phase)) recorded = i;
    }
  }
  if (moved && recorded) return std::max(*moved, *recorded);
  return moved ? moved : recorded;
}

void phase_rows(std::string& out, const App& app, const std::optional<agent::state::WorkflowState>& state) {
  out += "\n## Pipeline phases\n\n| # | Phase | Status |\n|---|---|---|\n";
  const std::optional<std::size_t> pivot = phase_pivot(app.phase_progress, state);
  for (std::size_t i = 0; i < app.phase_progress.size(); ++i) {
    const PhaseProgress& row = app.phase_progress[i];
    std::string_view word = status_word(row.status);
    if (pivot) word = i < *pivot ? "[ok]" : i > *pivot ? "[pending]" : row.status == 1 ? "[running]" : "[ok]";
    const std::string_view name = row.phase < agent::state::kAllPhases.size()
                                      ? agent::state::phase_name(agent::state::kAllPhases[row.phase])
                                      : std::string_view("?");
    out += fmt::format("| {} | {} | {} |\n", i + 1, name, word);
  }
}

std::uintmax_t size_in_bytes(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

void artifact_rows(std::string& out, const fs::path& output) {
  if (!is_directory_at(output)) return;
  out += "\n## Artifacts\n\n";
  std::vector<fs::path> entries = list_entries(output);
  sort_by_name(entries);
  if (entries.size() > kStatusArtifactRows) entries.resize(kStatusArtifactRows);
  for (const fs::path& entry : entries) out += fmt::format("  · {} ({} bytes)\n", display_name(entry), size_in_bytes(entry));
}

void quality_gate_rows(std::string& out, const App& app) {
  const fs::path report = agent::quality::quality_gate_json_path(app.project_root, app.slug);
  if (!is_regular_file_at(report)) return;
  out += "\n## Quality gate\n\n";
  const std::optional<std::string> text = files::read_regular_text(report);
  if (!text) return;
  const std::optional<std::uint32_t> score = read_gate_score(*text);
  const std::optional<bool> passed = read_gate_passed(*text);
  out += fmt::format("  Score: {}/100 · {}\n", score ? std::to_string(*score) : "?",
                     !passed ? "?" : *passed ? "PASSED [ok]" : "BLOCKED [fail]");
}

// The ranking retrieval really uses: the vector half of the hybrid needs an
// embedding source (a local model, or the remote service when allowed), and
// without one the keyword ranking is all there is.
std::string_view engine_name(const agent::state::KnowledgeConfig& knowledge) {
  if (!knowledge.enabled) return "keyword-scoring (legacy)";
  if (knowledge.engine != "hybrid") return "BM25 (keyword inverted index)";
  if (knowledge::embed::local_embed_model_ready() || knowledge::cloud_embed_key()) return "BM25 + vector hybrid (RRF-fused)";
  return "BM25 (keyword inverted index) — hybrid configured, but no embedding model is installed";
}

}  // namespace

void show_status_page(App& app) {
  using agent::state::WorkflowState;
  const std::optional<WorkflowState> state = agent::state::read_workflow_state(app.project_root);
  std::string out = "Pipeline Status\n===============\n\n";
  out += labelled("worker:", app.worker_label);
  out += labelled("design system:", app.user_config.design_system.value_or("(none)"));
  out += labelled("seed template:", app.user_config.seed_template.value_or("(auto)"));
  const std::string_view slug = or_recorded(app.slug, state, &WorkflowState::slug);
  out += labelled("slug:", slug.empty() ? "(not set)" : slug);
  const std::string_view requirement = or_recorded(app.requirement, state, &WorkflowState::requirement);
  out += labelled("requirement:", requirement.empty() ? "(none yet)" : requirement);
  phase_rows(out, app, state);

  std::string_view gate = gate_wire_name(app.active_gate);
  if (gate.empty() && state) gate = state->active_gate;
  if (!gate.empty()) out += fmt::format("\n[gate] Active gate: `{}`\n", gate);
  if (app.delivered) out += "\n[ok] Pipeline complete — proof-pack in release/\n";

  artifact_rows(out, app.project_root / "output");
  quality_gate_rows(out, app);
  out += fmt::format("\n## Knowledge RAG ({})\n\n", engine_name(agent::state::load_project_config(app.project_root).knowledge));
  out += kKnowledgeTable;
  app.page = open_text_page(" status — Esc close ", out);
}

}  // namespace tolvar::tui::pages
