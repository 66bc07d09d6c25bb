/*
 * Turns the approved documents into what the build phases start from: a short contract and an
 * execution plan, both files in the project's `output` directory. The caller distils the contract
 * first, then runs the spec phase, and asks for a coverage line once it knows which ids are
 * uncovered. The steps hand results on through files, so the order of deletes and writes matters.
 * Both base calls dereference `runner.runtime`, so a caller needs a runtime before it distils or
 * passes `uses_base` as true. A missing reply means a degraded phase or no contract, not an error.
 */
#include "agent/pipeline/spec_phase.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/phases/budgets.hpp"
#include "agent/phases/writers.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/frontend_phase.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/quality/phase_chain.hpp"
#include "agent/team/domain.hpp"
#include "core/atomic_write.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace fs = std::filesystem;
using state::Phase;

namespace {

constexpr std::string_view kContractInstruction =
    "You are distilling THREE approved planning documents (PRD, Architecture, UIUX) into ONE compact BINDING "
    "CONTRACT that the build phases (spec / frontend / backend) follow verbatim. Keep ONLY decisions that constrain "
    "the code; drop prose and rationale. Output markdown with EXACTLY these sections: '## Tech Stack', '## API "
    "Surface' (the endpoint table - method, path, purpose), '## Design System' (icon library named, design tokens, "
    "typography, base components), and '## Acceptance Criteria' (must-pass features). Be terse - a contract, not a "
    "document. Invent nothing; carry only what the docs state.";

// Passed for each document separately, so a long PRD cannot use up the share of the other two; the
// three limits add up to 18000.
constexpr std::size_t kContractDocChars = 6000;
constexpr std::size_t kPlanDocChars = 2000;

bool blank(std::string_view text) { return text::trim(text).empty(); }

// Puts the separator before every id but the first: {"A", "B"} gives "A, B", one id stands alone,
// and an empty list gives an empty string.
std::string join_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += ids[i];
  }
  return out;
}

fs::path output_doc(const AgentRunner& runner, std::string_view slug, std::string_view suffix) {
  return runner.project_root / "output" / fmt::format("{}-{}", slug, suffix);
}

// Replaces `path` with `content`; a failure is not the run's concern.
void write_quietly(const fs::path& path, std::string_view content) {
  try {
    write_atomic(path, content);
  } catch (const std::exception&) {
    // The plan's writer falls back on its skeleton.
  }
}

// The worker's plan for the run, written where the skeleton writer looks
// for it. True when the phase must count as degraded (no reply, or the
// budget ran out first).
bool generate_execution_plan(const AgentRunner& runner, std::string_view slug, std::stop_token stop) {
  // Written on the worker thread and read here without a lock, which holds because the budget
  // helper joins that thread before it returns.
  std::optional<std::string> reply;
  const auto work = [&](std::stop_token own) {
    const std::string prd = read_output_doc(runner.project_root, slug, "prd");
    const std::string architecture = read_output_doc(runner.project_root, slug, "architecture");
    std::string system =
        "Role: senior engineering manager.\nWrite an execution plan with sprint breakdown, coding standards, and "
        "definition of done. Based on these approved documents:\n\nPRD excerpt:\n" +
        doc_excerpt(prd, kPlanDocChars) + "\n\nArchitecture excerpt:\n" + doc_excerpt(architecture, kPlanDocChars);
    std::string user = "Write the execution plan for: " + runner.requirement;
    reply = run_phase_worker(std::move(system), std::move(user), runner, *runner.runtime, Phase::Spec, own);
    // A reply that arrives after the budget ran out or the caller stopped is not written, so a
    // plan counted as late never replaces the file.
    if (!reply || own.stop_requested()) return;
    std::error_code ec;
    fs::create_directories(runner.project_root / "output", ec);
    try {
      write_atomic(output_doc(runner, slug, "execution-plan.md"), *reply);
    } catch (const std::exception&) {
      // The skeleton writer decides from what the file holds.
    }
  };
  const bool in_time = run_within_phase_budget(runner, Phase::Spec, work, stop);
  // Only a missing reply or a late finish degrades the phase; a failed write does not show in this
  // result.
  return !in_time || !reply;
}

}  // namespace

TaskProfile task_profile_of(team::TaskKind kind) { return TaskProfile{kind, quality::phase_chain(kind), {}}; }

TaskProfile task_profile_for(std::string_view requirement) {
  // The same classifier as the intake and the backend stretch: a run keeps
  // the one lane its "[plan]" line announced.
  return team::classify_domain(requirement);
}

std::string documents_only_line(team::TaskKind kind) {
  return i18n::t_args("plan.docs_only_done", {team::task_kind_name(kind)});
}

void distil_pipeline_contract(const AgentRunner& runner, std::string_view slug, std::stop_token stop) {
  const std::string prd = read_output_doc(runner.project_root, slug, "prd");
  const std::string architecture = read_output_doc(runner.project_root, slug, "architecture");
  const std::string uiux = read_output_doc(runner.project_root, slug, "uiux");
  // Has to come before the delete below: with nothing to distil from, an existing contract stays
  // in place.
  if (blank(prd) && blank(architecture) && blank(uiux)) return;

  std::string user = "## PRD\n" + doc_excerpt(prd, kContractDocChars) + "\n\n## Architecture\n" +
                     doc_excerpt(architecture, kContractDocChars) + "\n\n## UIUX\n" +
                     doc_excerpt(uiux, kContractDocChars);
  // Gone before the call, so the call that writes the new contract is not
  // bound by the old one.
  const fs::path contract = output_doc(runner, slug, "contract.md");
  // The error code overload keeps a first run, where no contract exists yet, from throwing.
  std::error_code ec;
  fs::remove(contract, ec);
  runner.say(std::string(i18n::t("spec.contract_distilling")));
  const auto reply =
      run_phase_worker(std::string(kContractInstruction), std::move(user), runner, *runner.runtime, Phase::Spec, stop);
  // The old contract is already gone here, so a stop or an empty reply leaves the run without one.
  if (!reply || blank(*reply) || stop.stop_requested()) return;
  write_quietly(contract, *reply);
  runner.say(std::string(i18n::t("spec.contract_ready")));
}

bool run_within_phase_budget(const AgentRunner& runner, Phase phase, const std::function<void(std::stop_token)>& work,
                             std::stop_token stop, const WaitClock& clock) {
  const std::uint64_t budget_secs = phases::phase_budget_secs();
  constexpr auto kMaxSecs = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
  // The budget is unsigned but the clock's count is signed: with a 64-bit count, 2^63 would turn
  // negative and end the work at once, so it is capped at the largest count first.
  const std::chrono::seconds budget(static_cast<std::chrono::seconds::rep>(std::min(budget_secs, kMaxSecs)));
  // `with_budget` hands back a value, so the void work is wrapped to return true; an empty result
  // can then only mean that time ran out or the caller stopped. An exception from the work passes
  // through unless a stop was requested.
  const std::function<bool(std::stop_token)> step = [&](std::stop_token own) {
    work(own);
    return true;
  };
  const auto finished = with_budget<bool>(budget, step, stop, clock);
  if (finished) return true;
  // Both endings look the same in `finished`, so the caller's token tells them apart: a user who
  // stopped the run gets no budget warning.
  if (!stop.stop_requested()) runner.say(budget_warning(state::phase_name(phase), budget_secs));
  return false;
}

// A stop during the plan does not end this function early. The plan counts as degraded, the
// scaffold and the timing still run, and the caller checks the token afterwards.
PhaseOutcome run_spec_phase(const AgentRunner& runner, std::string_view slug, bool uses_base, std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  // Comes before any plan is written, because it takes the work tree snapshot used for a rollback.
  begin_phase(runner, Phase::Spec);
  bool degraded = false;
  if (uses_base) {
    runner.say(std::string(i18n::t("phase_line.plan")));
    degraded = generate_execution_plan(runner, slug, stop);
  }
  // Must follow the generated plan, since the scaffold keeps a plan it finds and falls back on a
  // skeleton otherwise.
  PhaseOutcome outcome = phases::scaffold_execution_plan(runner, phases::default_writer_services());
  outcome = mark_phase_degraded(runner, Phase::Spec, std::move(outcome), degraded);
  append_phase_timing(runner, Phase::Spec, start);
  return outcome;
}

bool strict_coverage_on(const state::ProjectConfig& config, const AgentRunner& runner) {
  // Any one of the three switches turns strict mode on, and none can turn it off: a false in the
  // configuration still yields true when the runner's flag is set.
  return config.pipeline.strict_coverage || runner.strict_coverage || phases::strict_coverage_enabled();
}

std::string coverage_warning_line(const std::vector<std::string>& uncovered) {
  return i18n::t_args("spec.coverage_uncovered", {join_ids(uncovered)});
}

std::string coverage_stop_line(const std::vector<std::string>& uncovered, Surface surface) {
  // The command comes first and the ids second, matching the order of the catalog text's
  // arguments; any surface other than `Ui` gets the shell command.
  return i18n::t_args("spec.strict_coverage_stop",
                       {surface == Surface::Ui ? "/continue" : "`tolvar continue`", join_ids(uncovered)});
}

}  // namespace tolvar::agent::pipeline
