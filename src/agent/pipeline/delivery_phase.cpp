/*
 * Runs the delivery step in a fixed order, and a throw on the way ends it. A live run first asks
 * the worker for a deployment recipe; then the built contract is written, the built app is proved,
 * and only an app that is not withheld gets its delivery artefacts. `mark_phase_degraded`
 * publishes the result before the learning turns, so curation and skill cards cannot change the
 * outcome. The worker is reached through one helper that yields nothing without a runtime, and
 * `StretchServices` supplies the knowledge and the learned stores. A stop request surfaces as an
 * exception from the checks around the turns.
 */
#include "agent/pipeline/delivery_phase.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "agent/learning/curation.hpp"
#include "agent/phases/built_contract.hpp"
#include "agent/phases/delivery_artifacts.hpp"
#include "agent/phases/personas.hpp"
#include "agent/phases/skills.hpp"
#include "agent/proof/built_app_proof.hpp"
#include "agent/quality/slug.hpp"
#include "agent/team/condense.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

using state::Phase;

// Shared by the started and the completed event, so that the two can be paired.
constexpr std::string_view kRecipeLabel = "delivery.recipe";
constexpr std::size_t kRecipeArchitectureChars = 2000;

// Any outcome other than a full read counts as empty, so a project without an architecture
// document still gets its recipe turn.
std::string read_text_or_empty(const std::filesystem::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  return read.outcome == files::ReadOutcome::Read ? text::decode_utf8_lossy(read.bytes) : std::string();
}

// Takes the prompt by value because both of its strings are moved into the worker. Without a
// runtime the result is nullopt; a reply that did arrive may still be blank, which `has_text`
// tells apart.
std::optional<std::string> worker_turn(const AgentRunner& runner, phases::PromptPair prompt, std::stop_token stop) {
  if (!runner.runtime) return std::nullopt;
  return run_phase_worker(std::move(prompt.system), std::move(prompt.user), runner, *runner.runtime, Phase::Delivery,
                          stop);
}

bool has_text(const std::optional<std::string>& reply) { return reply && !text::trim(*reply).empty(); }

void deployment_recipe(const AgentRunner& runner, const StretchServices& services, std::stop_token stop) {
  runner.say(std::string(i18n::t("phase_line.package")));
  const std::string slug = quality::resolve_slug(runner);
  const std::string architecture =
      read_text_or_empty(runner.project_root / "output" / (slug + "-architecture.md"));
  runner.events.emit(events::SubtaskStarted{std::string(kRecipeLabel),
                                            "worker verifying production build + deploy instructions",
                                            Phase::Delivery});
  auto prompt = phases::delivery_recipe_prompt(slug, runner.requirement,
                                               team::condense_markdown(architecture, kRecipeArchitectureChars));
  prompt = services.load_expert_knowledge(runner, std::move(prompt), {"devops"});
  // The reply's text is not used further: the completed event reports only whether one came.
  const auto reply = worker_turn(runner, std::move(prompt), stop);
  throw_if_stopped(stop, "the deployment recipe");
  runner.events.emit(events::SubtaskCompleted{std::string(kRecipeLabel), reply.has_value(), Phase::Delivery});
}

void curate_lessons(const AgentRunner& runner, const StretchServices& services, std::stop_token stop) {
  const auto candidates = services.curation_candidates(runner.project_root);
  if (candidates.empty()) return;
  std::map<std::string, std::string> verdicts;
  // With 11 candidates, 8 get a turn and the last 3 get no verdict in this run. A blank reply also
  // leaves its lesson out of the map.
  for (std::size_t i = 0; i < candidates.size() && i < kCurationTurns; ++i) {
    throw_if_stopped(stop, "the lesson curation");
    const auto reply = worker_turn(runner, candidates[i].prompt, stop);
    if (has_text(reply)) verdicts[candidates[i].lesson_id] =
        std::string(learning::curation_verdict_name(learning::parse_curation_verdict(*reply)));
  }
  // The check in the loop runs before each turn, so this one catches a stop during the last turn,
  // before any verdict reaches the store.
  throw_if_stopped(stop, "the lesson curation");
  if (verdicts.empty()) return;
  services.recall_lessons(runner.project_root, verdicts);
  runner.say(std::string(i18n::t("learned.memory_curated")));
}

void write_skill_cards(const AgentRunner& runner, const StretchServices& services, std::stop_token stop) {
  const auto skills = services.skills(runner.project_root);
  std::size_t cards = 0;
  for (std::size_t i = 0; i < skills.size() && i < kSkillCardTurns; ++i) {
    throw_if_stopped(stop, "the skill cards");
    const auto& skill = skills[i];
    const auto reply =
        worker_turn(runner, phases::skill_card_prompt(skill.title, skill.material, skill.requirement), stop);
    // Unlike the verdicts above, which are collected and applied together, each card is handed
    // over as soon as its reply arrives; a later stop does not take back earlier ones.
    if (has_text(reply) && services.distill_skill(runner.project_root, skill, *reply)) ++cards;
  }
  throw_if_stopped(stop, "the skill cards");
  if (cards > 0) runner.say(i18n::t_args("learned.skill_cards", {std::to_string(cards)}));
}

}  // namespace

PhaseOutcome run_delivery_phase(const AgentRunner& runner, bool live, const StretchServices& services,
                                std::stop_token stop) {
  if (live) deployment_recipe(runner, services, stop);
  PhaseOutcome outcome;
  outcome.phase = Phase::Delivery;
  // The contract of what was built, and the runtime proof that probes it:
  // a proof that is not verified holds the delivery back before anything is packed.
  std::optional<std::filesystem::path> contract = phases::write_built_contract(runner);
  const proof::BuiltAppProof built = proof::prove_built_app(runner.project_root);
  if (const std::string line = proof::built_app_proof_line(built); !line.empty()) runner.say(line);
  if (built.withheld) throw Error(fmt::format("delivery phase: the built app is not verified: {}", *built.withheld));
  try {
    outcome.artifacts = phases::write_delivery_artifacts(runner, services.delivery);
  } catch (const Error& error) {
    // Names the phase in the error before passing it on; exceptions of other types leave
    // unchanged.
    throw error.context("delivery phase");
  }
  // Has to come before `mark_phase_degraded`, which emits one artefact event per entry of the
  // list.
  if (contract) outcome.artifacts.push_back(std::move(*contract));
  outcome = mark_phase_degraded(runner, Phase::Delivery, std::move(outcome), false);
  if (live) {
    curate_lessons(runner, services, stop);
    write_skill_cards(runner, services, stop);
  }
  return outcome;
}

void acceptance_gap_note(const AgentRunner& runner, const std::vector<std::string>& missing) {
  std::string joined;
  std::vector<std::string> notes;
  // The separator goes only between entries: "GET /a" and "POST /b" join as "GET /a\n- POST /b".
  // The notes stay one per endpoint.
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) joined += "\n- ";
    joined += missing[i];
    notes.push_back("Error: acceptance gap — planned endpoint not implemented: " + missing[i]);
  }
  runner.say(i18n::t_args("delivery.acceptance_gaps", {std::to_string(missing.size()), joined}));
  record_dev_errors_note(runner, notes);
}

}  // namespace tolvar::agent::pipeline
