// The first block of a run: from the requirement to the `docs_confirm` gate.
// Under the run lock it isolates the run on a branch, tells the user how the
// requirement was understood, runs (or skips) research, drafts the three core
// documents under the documents budget, has them reviewed, and records that
// the run waits at the gate. Base failures and budgets never end the block:
// they degrade a phase and the run goes on; only the lock, the state writes
// and the artifact writes do.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include "agent/learning/knowledge_files.hpp"
#include "agent/phases/budgets.hpp"
#include "agent/phases/writers.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/intake.hpp"
#include "agent/pipeline/research.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/config.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/team/query_expansion.hpp"
#include "i18n/catalog.hpp"
#include "knowledge/embed_settings.hpp"
#include "knowledge/embeddings.hpp"
#include "knowledge/index_build.hpp"
#include "knowledge/retrieve.hpp"
#include "runtime/errors.hpp"

namespace tolvar::agent::pipeline {

namespace {

constexpr std::string_view kPlanModeLineKey = "plan.plan_mode_stop";

constexpr std::string_view kHydeLabelKey = "wait.hyde";

// With the hybrid engine and an embedding source, the knowledge corpus gets
// its vectors brought up to date and the requirement is embedded for the
// vector side of retrieval; otherwise there is no query vector. The refresh's
// own result is not needed here: retrieval reads the store it saved.
std::optional<std::vector<float>> prepare_query_vector(const AgentRunner& runner, std::stop_token stop) {
  const state::ProjectConfig config = state::load_project_config(runner.project_root);
  if (config.knowledge.engine != "hybrid" || !config.knowledge.enabled || !knowledge::embeddings_available())
    return std::nullopt;
  const std::filesystem::path root = learning::knowledge_root(runner.project_root);
  std::error_code ec;
  if (std::filesystem::is_directory(root, ec)) {
    const std::shared_ptr<const knowledge::SearchIndex> searchable =
        knowledge::shared_bm25_index(runner.project_root, knowledge::learned_dirs(runner.project_root, root));
    build_knowledge_index_step(runner, *searchable, stop);
  }
  return knowledge::embed_query(runner.requirement, stop);
}

// The query vector, and with `asks_hyde` the model's hypothetical answer to
// the effective requirement, which retrieval ranks as a second query.
KnowledgeQuery prepare_knowledge_query(const AgentRunner& runner, const std::string& requirement, bool asks_hyde,
                                       std::stop_token stop) {
  KnowledgeQuery query;
  query.vector = prepare_query_vector(runner, stop);
  if (asks_hyde) {
    const std::function<std::optional<std::string>(std::stop_token)> work = [&](std::stop_token own) {
      return team::expand_query(*runner.runtime, requirement, own);
    };
    query.hyde = with_wait_ticker<std::optional<std::string>>(runner, i18n::t(kHydeLabelKey), work, stop);
  }
  return query;
}

struct DocsDrafts {
  phases::CoreDrafts drafts;
  bool over_budget = false;
};

// The base's drafts of the three documents within the documents budget; all
// absent (with the budget warning) when the budget ran out first.
DocsDrafts draft_core_docs(const AgentRunner& runner, const std::optional<std::string>& research,
                           std::stop_token stop) {
  const std::uint64_t budget = phases::docs_budget_secs();
  const std::function<phases::CoreDrafts(std::stop_token)> work = [&](std::stop_token own) {
    return run_docs_phase(runner, research, own);
  };
  auto drafts = with_budget<phases::CoreDrafts>(budget_span(budget), work, stop);
  throw_if_stopped(stop, "the first block");
  if (!drafts) {
    runner.say(budget_warning(state::phase_name(state::Phase::Docs), budget));
    return {{}, true};
  }
  return {std::move(*drafts), false};
}

// The documents phase: drafts (live only), the documents on disk from the
// drafts or their templates, the degraded mark, the timing line.
PhaseOutcome run_docs_step(const AgentRunner& runner, const std::optional<std::string>& research, LiveFlag live,
                           std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  begin_phase(runner, state::Phase::Docs);
  DocsDrafts docs;
  if (live) docs = draft_core_docs(runner, research, stop);
  const bool none_came_back = !docs.drafts[0] && !docs.drafts[1] && !docs.drafts[2];
  PhaseOutcome outcome = phases::scaffold_core_docs(runner, docs.drafts, phases::default_writer_services());
  outcome =
      mark_phase_degraded(runner, state::Phase::Docs, std::move(outcome), live && (docs.over_budget || none_came_back));
  append_phase_timing(runner, state::Phase::Docs, start);
  return outcome;
}

// The review of the documents before the gate, bounded by the documents
// budget. Advisory: its result is not used and a failure of it is no finding.
void review_docs_within_budget(const AgentRunner& runner, std::stop_token stop) {
  const std::string slug = quality::resolve_slug(runner);
  const std::uint64_t budget = phases::docs_budget_secs();
  const std::function<bool(std::stop_token)> work = [&](std::stop_token own) {
    review_docs_before_gate(runner, slug, own);
    return true;
  };
  std::optional<bool> finished;
  try {
    finished = with_budget<bool>(budget_span(budget), work, stop);
  } catch (const std::exception&) {
    throw_if_stopped(stop, "the first block");
    return;
  }
  throw_if_stopped(stop, "the first block");
  if (!finished) runner.say(budget_warning(state::phase_name(state::Phase::Docs), budget));
}

}  // namespace

PipelineOutcome run_intake_plan(const AgentRunner& runner, std::optional<std::string> requirement_override,
                                LiveFlag live, std::stop_token stop) {
  // Held until the block returns, on every path.
  const state::RunLock lock = state::acquire_run_lock(runner.project_root);
  note_branch_isolated(runner);

  PipelineOutcome result;
  result.phase = state::Phase::DocsConfirm;
  const state::ProjectConfig config = state::load_project_config(runner.project_root);
  const std::string requirement = requirement_override ? std::move(*requirement_override) : runner.requirement;

  const PlanAnalysis plan = run_plan_analysis(runner, requirement);
  runner.events.emit(events::RunStarted{quality::resolve_slug(runner), requirement});
  if (live) run_intake_analysis(runner, stop);
  throw_if_stopped(stop, "the first block");

  // The hypothetical answer serves the research brief alone: a lane without
  // research does not ask the base for one.
  const bool asks_hyde = live && !research_skipped(plan.skip);
  ResearchInputs research_inputs{
      live, requirement, plan.profile.kind, plan.skip, prepare_knowledge_query(runner, requirement, asks_hyde, stop),
      config};
  const std::optional<std::string> research = run_research_phase(runner, research_inputs, result.outcomes, stop);
  throw_if_stopped(stop, "the first block");

  if (plan.profile.includes(state::Phase::Docs)) {
    advance_phase(runner, state::Phase::Docs, "");
    PhaseOutcome docs = run_docs_step(runner, research, live, stop);
    result.gate = docs.gate;
    result.outcomes.push_back(std::move(docs));
    if (live) review_docs_within_budget(runner, stop);
  } else {
    // A lane without the documents (the "[plan]" line said so) drafts none;
    // the gate is still recorded so a resumed run knows where it stands, and
    // the caller passes it for the lane.
    result.gate = state::Gate::DocsConfirm;
  }

  advance_phase(runner, state::Phase::DocsConfirm, result.gate ? state::gate_name(*result.gate) : "");
  report_degraded_phases(runner);
  if (runner.trust == state::TrustMode::Plan) runner.say(std::string(i18n::t(kPlanModeLineKey)));
  runner.events.emit(events::BlockComplete{result.gate, state::Phase::DocsConfirm});
  return result;
}

}  // namespace tolvar::agent::pipeline
