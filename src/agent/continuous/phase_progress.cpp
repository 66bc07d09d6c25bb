/*
 * Records phase steps in the workflow state and judges a finished turn by its outcome together
 * with what is on disk. The judging functions share missing_deliverables, so a failure text and a
 * truncation notice name files in the same way. A returned string fails the phase and nullopt lets
 * it go on. Only Docs can fail for missing files; for other phases a gap is at most logged.
 */
#include "agent/continuous/phase_progress.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "agent/quality/base_error.hpp"
#include "agent/quality/disk_room.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/ui_text.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/team/coach.hpp"
#include "core/time.hpp"

namespace tolvar::agent::continuous {

namespace fs = std::filesystem;

namespace {

// A document counts as present at 17 bytes or more.
bool deliverable_document_present(const fs::path& path) {
  // The error_code overloads turn a filesystem error into "not present" instead of an exception.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const auto size = fs::file_size(path, ec);
  // On an error file_size returns the largest possible value, which would pass the size test, so
  // `ec` has to be checked as well.
  return !ec && size > 16;
}

bool has_real_source_files(const fs::path& root) {
  return !quality::project_code_files(root).empty();
}

}  // namespace

void advance_session_phase(const state::RunContext& runner, state::Phase phase, std::string_view gate,
                           const std::optional<std::string>& note) {
  try {
    std::optional<std::string> session_id;
    // The new record replaces the old one whole, so the session id is read first and carried over;
    // otherwise each phase step would drop it. Without an earlier record it stays unset.
    if (auto previous = state::read_workflow_state(runner.project_root)) session_id = previous->base_session_id;
    state::WorkflowState next;
    next.phase = std::string(state::phase_name(phase));
    next.active_gate = std::string(gate);
    next.slug = quality::resolve_slug(runner);
    next.requirement = runner.requirement;
    next.last_transition_at = timefmt::utc_now();
    // Only a missing note gets the default text; an empty string that was passed in is kept as it
    // is.
    next.note = note ? *note : "Advanced to " + std::string(state::phase_name(phase)) + " (continuous session)";
    next.backend = runner.backend;
    next.base_session_id = std::move(session_id);
    next.spec_version = std::string(state::kSpecVersion);
    state::save_workflow_state(runner.project_root, next);
  } catch (const std::exception&) {
    // The previous record stays; the driver goes on.
  }
  // A separate try block, so a failed state save does not keep the coach file from being
  // refreshed.
  try {
    team::render_coach_file(runner, phase);
  } catch (const std::exception&) {
    // The old coach file stays.
  }
}

// An empty result means that everything owed is there or that the phase owes nothing. Documents
// are judged by size alone, not by content.
std::vector<std::string> missing_deliverables(const state::RunContext& runner, state::Phase phase) {
  std::vector<std::string> missing;
  const fs::path output = runner.project_root / "output";
  switch (phase) {
    case state::Phase::Docs: {
      const std::string slug = quality::resolve_slug(runner);
      // Labels leave out the slug. With slug `shop` and only a filled `shop-prd.md` on disk, the
      // result is "architecture.md", "uiux.md".
      for (const auto& [suffix, label] : {std::pair{"-prd.md", "prd.md"}, std::pair{"-architecture.md", "architecture.md"},
                                          std::pair{"-uiux.md", "uiux.md"}})
        if (!deliverable_document_present(output / (slug + suffix))) missing.emplace_back(label);
      break;
    }
    case state::Phase::Spec:
      if (!deliverable_document_present(output / (quality::resolve_slug(runner) + "-execution-plan.md")))
        missing.emplace_back("execution-plan.md");
      break;
    // The whole project is searched, not just this turn's output, so files written by the frontend
    // turn also satisfy Backend.
    case state::Phase::Frontend:
    case state::Phase::Backend:
      if (!has_real_source_files(runner.project_root)) missing.emplace_back("source files");
      break;
    default:
      break;
  }
  return missing;
}

namespace {

// The phase whose whole product is named documents (its directive names
// each file): without them on disk it did not happen, whatever the base's
// turn said, and no gate may offer them for review.
bool owes_documents(state::Phase phase) { return phase == state::Phase::Docs; }

std::string joined_labels(const std::vector<std::string>& labels) {
  std::string joined;
  for (const std::string& label : labels) joined += (joined.empty() ? "" : ", ") + label;
  return joined;
}

}  // namespace

std::optional<std::string> missing_documents_failure(const state::RunContext& runner, state::Phase phase) {
  if (!owes_documents(phase)) return std::nullopt;
  const std::vector<std::string> missing = missing_deliverables(runner, phase);
  if (missing.empty()) return std::nullopt;
  return state::ui_text_args("continuous.phase_documents_missing", {state::phase_name(phase), joined_labels(missing)});
}

std::optional<std::string> check_phase_truncation(const state::RunContext& runner, const events::EventSink& sink,
                                                  state::Phase phase, const host::session::TurnOutcome& outcome) {
  using Kind = host::session::TurnOutcome::Kind;
  const std::string name(state::phase_name(phase));
  switch (outcome.kind) {
    case Kind::Completed:
      // A turn that reports success still fails Docs when documents are missing. A full disk is
      // given as the reason if one is found, since it explains the gap better than a list of
      // files.
      if (auto missing = missing_documents_failure(runner, phase))
        return quality::full_disk_failure(runner.project_root, outcome.failure).value_or(std::move(*missing));
      return std::nullopt;
    case Kind::Interrupted:
      return name + " interrupted";
    case Kind::Failed:
      if (auto full = quality::full_disk_failure(runner.project_root, outcome.failure)) return full;
      return quality::describe_base_failure(outcome.failure, runner.backend);
    // Only a truncated turn leaves the switch and reaches the code below.
    case Kind::LimitReached:
      break;
  }
  // Docs ends here if a document is missing. Other phases go on: a truncated Spec turn without its
  // plan logs a notice naming "execution-plan.md" and returns nullopt.
  if (auto failure = missing_documents_failure(runner, phase)) return failure;
  const std::vector<std::string> missing = missing_deliverables(runner, phase);
  std::string line;
  if (missing.empty()) {
    line = state::ui_text_args("continuous.phase_truncated", {name});
  } else {
    line = state::ui_text_args("continuous.phase_truncated_degraded", {name, joined_labels(missing)});
  }
  sink.emit(events::Log{std::move(line)});
  return std::nullopt;
}

}  // namespace tolvar::agent::continuous
