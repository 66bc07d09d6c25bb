// The end of every phase: a phase that ran without real work from the base is
// never passed off as finished (listed, warned about, a `.DEGRADED` marker
// beside each of its artifacts), and every phase then publishes its
// artifacts, its completion and the gate it stops at.

#include <fmt/format.h>

#include "agent/phases/file_io.hpp"
#include "agent/phases/git.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/state/gates.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSummarySeparator = " / ";

std::string marker_text(std::string_view phase) {
  return fmt::format(
      "DEGRADED FALLBACK — phase `{}` ran while the base was offline/empty.\n"
      "This artifact is the OFFLINE PLACEHOLDER TEMPLATE, not real base output.\n"
      "Re-run this phase (/redo) once the base is reachable to replace it.\n",
      phase);
}

}  // namespace

// The artifact's path with ".DEGRADED" after its extension; an artifact
// without one (or with one that is not text) takes "out" as its extension.
fs::path degraded_marker(const fs::path& artifact) {
  std::string extension = artifact.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !text::is_valid_utf8(extension)) extension = "out";
  fs::path marker = artifact;
  marker.replace_extension(extension + ".DEGRADED");
  return marker;
}

bool warn_if_source_count_flat(const AgentRunner& runner, state::Phase phase, std::size_t before, std::size_t after) {
  if (before < after) return false;
  runner.say(i18n::t_args("degraded.source_flat",
                          {state::phase_name(phase), std::to_string(before), std::to_string(after)}));
  return true;
}

bool warn_if_no_file_changes(const AgentRunner& runner, state::Phase phase, const std::optional<std::string>& before,
                             const std::optional<std::string>& after) {
  if (!before || !after || !phases::same_worktree_status(*before, *after)) return false;
  runner.say(i18n::t_args("degraded.no_changes", {state::phase_name(phase)}));
  return true;
}

PhaseOutcome mark_phase_degraded(const AgentRunner& runner, state::Phase phase, PhaseOutcome outcome, bool degraded) {
  const std::string name(state::phase_name(phase));
  outcome.degraded = degraded;
  if (degraded) {
    if (runner.degraded) runner.degraded->add(name);
    const bool ui = runner.surface == Surface::Ui;
    runner.say(i18n::t_args("degraded.phase", {name, ui ? std::string("/doctor") : std::string("`tolvar doctor`"),
                                               ui ? std::string("/redo") : fmt::format("`tolvar redo {}`", name)}));
    const std::string content = marker_text(name);
    for (const auto& artifact : outcome.artifacts) {
      try {
        phases::write_plain(degraded_marker(artifact), content);
      } catch (const std::exception&) {
        // The warning above already tells the user; a missing marker stops nothing.
      }
    }
  }
  for (const auto& artifact : outcome.artifacts) runner.events.emit(events::ArtifactWritten{artifact.string(), 0, phase});
  runner.events.emit(events::PhaseCompleted{phase});
  if (outcome.gate) runner.events.emit(events::gate_choices(*outcome.gate));
  return outcome;
}

void report_degraded_phases(const AgentRunner& runner) {
  if (!runner.degraded) return;
  const std::vector<std::string> phases = runner.degraded->snapshot();
  if (phases.empty()) return;
  std::string names;
  for (const auto& phase : phases) {
    if (!names.empty()) names += kSummarySeparator;
    names += phase;
  }
  // On the command line the phase is named: `tolvar redo` alone is a usage error.
  const std::string redo = runner.surface == Surface::Ui ? std::string("/redo")
                                                         : fmt::format("`tolvar redo {}`", phases.front());
  runner.say(i18n::t_args("degraded.summary", {std::to_string(phases.size()), names, redo}));
}

}  // namespace tolvar::agent::pipeline
