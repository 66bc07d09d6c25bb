// The clarification step at the start of a run. Rather than interrogate the
// user, the base states how it reads the requirement and which defaults it
// will build to; that interpretation goes to `output/<slug>-clarify.md`, is
// shown with the request to answer it (point by point in the terminal UI, in
// the answers file on the command line), and
// the run stops at the `clarify` gate. The user's answers are kept apart, in
// `output/<slug>-clarify-answers.md`: only they extend the requirement when
// the gate is approved (`effective_requirement`), never the base's own
// interpretation. In the autonomous tier the step is skipped with a notice.

#include <filesystem>
#include <system_error>
#include <utility>

#include "agent/phases/file_io.hpp"
#include "agent/phases/personas.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/team/domain.hpp"
#include "core/atomic_write.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "runtime/errors.hpp"

namespace tolvar::agent::pipeline {

namespace {

std::filesystem::path clarify_path(const AgentRunner& runner, std::string_view slug) {
  return runner.project_root / "output" / (std::string(slug) + "-clarify.md");
}

// Asks the base for its interpretation and keeps a non-blank one; a blank or
// missing reply leaves any earlier file as it was.
void write_interpretation(const AgentRunner& runner, const std::filesystem::path& path, std::stop_token stop) {
  runner.say(std::string(i18n::t("clarify.generating")));
  if (!runner.runtime) return;
  phases::PromptPair prompt = phases::intake_prompt(runner.requirement);
  const auto reply = run_phase_worker(std::move(prompt.system), std::move(prompt.user), runner, *runner.runtime,
                                      state::Phase::Research, stop);
  throw_if_stopped(stop, "clarification");
  if (!reply || text::trim(*reply).empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  write_atomic(path, *reply);
}

}  // namespace

std::string clarify_prompt_line(Surface surface, std::string_view slug, std::string_view questions) {
  // Without questions (the offline templates ask none, or the base gave no
  // reply) there is nothing to answer: the line says how to go on instead.
  if (text::trim(questions).empty()) {
    if (surface == Surface::Ui) return std::string(i18n::t("clarify.no_questions_ui"));
    return i18n::t_args("clarify.no_questions_cli", {state::shell_command(state::NextStep::Continue)});
  }
  if (surface == Surface::Ui) return std::string(i18n::t("clarify.questions_ui")) + "\n" + std::string(questions);
  return i18n::t_args("clarify.questions_cli", {slug, state::shell_command(state::NextStep::Continue)}) + "\n" +
         std::string(questions);
}

PipelineOutcome run_clarify(const AgentRunner& runner, LiveFlag live, std::stop_token stop) {
  if (runner.trust == state::TrustMode::Auto) {
    runner.say(std::string(
        i18n::t(runner.surface == Surface::Ui ? "auto.clarify_skipped" : "auto.clarify_skipped_cli")));
    return run_intake_plan(runner, std::nullopt, live, stop);
  }

  // Held until the step returns, on every path.
  const state::RunLock lock = state::acquire_run_lock(runner.project_root);
  note_branch_isolated(runner);

  const std::string slug = quality::resolve_slug(runner);
  runner.events.emit(events::RunStarted{slug, runner.requirement});
  // The clarification stands at the start of the research phase; a lane that
  // skips research never starts it, so it is not announced.
  if (team::classify_domain(runner.requirement).includes(state::Phase::Research))
    runner.events.emit(events::PhaseStarted{state::Phase::Research});

  const std::filesystem::path path = clarify_path(runner, slug);
  if (live) write_interpretation(runner, path, stop);

  const std::string questions = phases::read_or_empty(path);
  runner.events.emit(events::GateOpened{state::Gate::Clarify, std::nullopt});
  runner.say(clarify_prompt_line(runner.surface, slug, questions));
  advance_phase(runner, state::Phase::Research, state::gate_name(state::Gate::Clarify));

  PipelineOutcome result;
  result.gate = state::Gate::Clarify;
  result.phase = state::Phase::Research;
  return result;
}

}  // namespace tolvar::agent::pipeline
