#pragma once

// The runner's operations that one part of the pipeline calls in another: the
// block bodies and the shared phase steps. Each is defined in the file named
// beside it; everything else stays in that file's own header.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/phases/advisory.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/team/verdicts.hpp"
#include "knowledge/hit.hpp"
#include "knowledge/hybrid_vectors.hpp"
#include "knowledge/index_records.hpp"
#include "knowledge/vector_store.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::agent::pipeline {

// ---- worker_call.cpp ----------------------------------------------------
// One phase's single-shot call with context blocks, retry, heartbeat, usage;
// none when the base gave nothing usable (never an error).
std::optional<std::string> run_phase_worker(std::string system, std::string user, const AgentRunner& runner,
                                            const runtime::Runtime& runtime, state::Phase phase,
                                            std::stop_token stop = {});

// ---- transitions.cpp ----------------------------------------------------
// Records the phase (and gate text: "", "clarify", "docs_confirm", "preview_confirm")
// in the workflow state, then renders the phase's coach prompt; throws when the
// state cannot be written (no coach prompt then).
void advance_phase(const AgentRunner& runner, state::Phase phase, std::string_view gate);
// The phase start: a checkpoint of the work tree, then the phase-start event; never fails.
void begin_phase(const AgentRunner& runner, state::Phase phase);

// ---- run_logs.cpp -------------------------------------------------------
void append_phase_timing(const AgentRunner& runner, state::Phase phase, std::chrono::steady_clock::time_point start);
// As above, with the moment the phase ended given.
void append_phase_timing_at(const AgentRunner& runner, state::Phase phase, std::chrono::steady_clock::time_point start,
                            std::chrono::steady_clock::time_point now);
void append_run_record(const AgentRunner& runner, state::Phase final_phase, bool quality_passed,
                       std::uint64_t artifact_count);
std::uint64_t artifact_count(const std::vector<PhaseOutcome>& outcomes);

// ---- output_helpers.cpp -------------------------------------------------
std::string effective_requirement(const AgentRunner& runner);
void record_team_verdict(const AgentRunner& runner, std::string_view phase, std::uint64_t round,
                         std::string_view role, bool accepts, std::vector<std::string> blocking,
                         std::vector<std::string> advisory);
void note_branch_isolated(const AgentRunner& runner);
void record_dev_errors_note(const AgentRunner& runner, const std::vector<std::string>& errors);

// ---- governance_context.cpp ---------------------------------------------
bool write_governance_context(const AgentRunner& runner);
std::string read_output_doc(const std::filesystem::path& root, std::string_view slug, std::string_view kind);
struct ApprovedDoc {
  std::string text;
  bool degraded = false;
};
ApprovedDoc read_approved_doc(const AgentRunner& runner, std::string_view slug, std::string_view kind);

// ---- degraded.cpp -------------------------------------------------------
// Marks (when `degraded`: listed, warned, a marker beside each artifact), then
// publishes the artifact/phase-done/gate events and returns the outcome with
// that flag. A marker that cannot be written is skipped.
PhaseOutcome mark_phase_degraded(const AgentRunner& runner, state::Phase phase, PhaseOutcome outcome, bool degraded);
void report_degraded_phases(const AgentRunner& runner);
// A build phase whose base claimed an implementation that left no trace:
// the work tree's status did not move, or no real source file was added.
// Each shows its warning and answers true when the phase counts as degraded.
bool warn_if_no_file_changes(const AgentRunner& runner, state::Phase phase, const std::optional<std::string>& before,
                             const std::optional<std::string>& after);
bool warn_if_source_count_flat(const AgentRunner& runner, state::Phase phase, std::size_t before, std::size_t after);
// The marker beside a degraded artifact: "<artifact>.DEGRADED" ("out" stands in for a missing extension).
std::filesystem::path degraded_marker(const std::filesystem::path& artifact);

// ---- review_loop.cpp ----------------------------------------------------
// Generate a document, check it (structural issues + governance defects of its
// code blocks), fix once per round. `check` returns the issue texts of a draft.
struct ReviewLoop {
  std::string label;  // the document's name (the progress lines name the phase)
  state::Phase phase = state::Phase::Docs;
  std::uint64_t rounds = 1;
  std::function<std::vector<std::string>(std::string_view draft)> check;
  // Held around each round's check and governance scan when several loops run
  // at once, so they never write the governance context at the same moment.
  std::mutex* scan_lock = nullptr;
};
std::optional<std::string> generate_with_review(const AgentRunner& runner, const runtime::Runtime& runtime,
                                                phases::PromptPair prompt, const ReviewLoop& loop,
                                                std::stop_token stop = {});

// ---- advisory_json.cpp --------------------------------------------------
// One advisory call; the first balanced JSON object of the reply, or none
// (offline runtime, time-out, error, no object). `use` replaces the runner's runtime.
std::optional<std::string> ask_advisory_object(const AgentRunner& runner, std::string_view instructions,
                                               std::string user, std::stop_token stop = {},
                                               const runtime::Runtime* use = nullptr);
template <class R>
std::optional<R> ask_advisory_json(const AgentRunner& runner, std::string_view instructions, std::string user,
                                   std::stop_token stop = {}, const runtime::Runtime* use = nullptr) {
  auto object = ask_advisory_object(runner, instructions, std::move(user), stop, use);
  if (!object) return std::nullopt;
  return team::read_verdict<R>(*object);
}

// ---- critic_judge.cpp ---------------------------------------------------
// A critic seat's verdict through the worker runtime, failing open.
team::RoleVerdict judge_with_runtime(const AgentRunner& runner, const runtime::Runtime& runtime,
                                     std::string_view seat, std::string_view system, std::string user,
                                     std::stop_token stop = {});

// ---- build_check.cpp ----------------------------------------------------
struct RealSourceCheck {
  bool passed = false;
  bool skipped = false;
  std::string detail;
};
RealSourceCheck check_real_source_written(const AgentRunner& runner, state::Phase phase, LiveFlag live);

// ---- the blocks (body.cpp, clarify.cpp, redo.cpp, run_control.cpp, ...) ---
PipelineOutcome run_intake_plan(const AgentRunner& runner, std::optional<std::string> requirement_override,
                                LiveFlag live, std::stop_token stop = {});
PipelineOutcome run_clarify(const AgentRunner& runner, LiveFlag live, std::stop_token stop = {});
// clarify.cpp: the line shown at the clarify gate: the questions with how to
// answer them on `surface`, or, when there are none, how to go on.
std::string clarify_prompt_line(Surface surface, std::string_view slug, std::string_view questions);
PipelineOutcome run_redo(const AgentRunner& runner, state::Phase phase, LiveFlag live, std::stop_token stop = {});
// Carries `outcome` past each confirmation gate that the run's lane does not
// hold (a light task has neither), running the block that follows it; a gate
// of the lane, the clarify gate or an end outside the two confirmation
// phases ends it.
PipelineOutcome pass_gates_outside_lane(const AgentRunner& runner, PipelineOutcome outcome, LiveFlag live,
                                        std::stop_token stop = {});
PipelineOutcome run_gates_auto(const AgentRunner& runner, state::Gate gate, LiveFlag live, std::stop_token stop = {});
PipelineOutcome run_light(const AgentRunner& runner, LiveFlag live, std::stop_token stop = {});

// docs_phase.cpp: the PRD, architecture and UI/UX drafts (absent where none came back).
std::array<std::optional<std::string>, 3> run_docs_phase(const AgentRunner& runner,
                                                         const std::optional<std::string>& research,
                                                         std::stop_token stop = {});
// docs_review.cpp
void review_docs_before_gate(const AgentRunner& runner, std::string_view slug, std::stop_token stop = {});
// build_repair.cpp
void repair_build_failure(const AgentRunner& runner, state::Phase phase, LiveFlag live, std::stop_token stop = {});
// governance_catchup.cpp
void governance_catch_up(const AgentRunner& runner, state::Phase phase, std::stop_token stop = {});
// spec_to_preview.cpp
PipelineOutcome run_spec_to_preview(const AgentRunner& runner, LiveFlag live, std::stop_token stop = {});
// backend_to_delivery.cpp
PipelineOutcome run_backend_to_delivery(const AgentRunner& runner, LiveFlag live, std::stop_token stop = {});

// ---- knowledge_step.cpp -------------------------------------------------
// Refreshes the vectors of the keyword index under the wait ticker
// ("构建知识向量库…"): the corpus's shared ones, then the project's own. What
// was done; nothing when vectors are not in use. Never fails.
knowledge::HybridVectorsRefresh build_knowledge_index_step(const AgentRunner& runner,
                                                           const knowledge::SearchIndex& searchable,
                                                           std::stop_token stop = {});

// ---- quality_phase.cpp --------------------------------------------------
// Appends the failed real-source verification row of `phase` (verify.jsonl).
void check_real_source_present(const AgentRunner& runner, state::Phase phase);
// The quality gate's evaluation as the quality phase's outcome (its two report
// files, phase `quality`, not yet published); throws when the gate cannot write.
PhaseOutcome evaluate_quality_gate_step(const AgentRunner& runner);
// What the rest of the quality phase decided once the gate was written.
struct QualityDecision {
  bool passed = false;   // the gate passed (a gate that was never written counts as passed)
  bool blocked = false;  // live and not passed: the run must not go on to delivery
  // The gate as read back (an unreadable report: not passed, score "?"); none
  // when no report was written, for the lines that end the run.
  std::optional<quality::GateVerdict> verdict{};
};
// Build verification, the role-team review (live only) and the gate result
// lines ("质量门结果: …", and the blocked line with the top findings when blocked).
QualityDecision finish_quality_phase(const AgentRunner& runner, LiveFlag live, const PhaseOutcome& gate,
                                     std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
