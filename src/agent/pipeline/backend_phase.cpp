/*
 * Asks the worker for the backend, decides from its reply and the work tree whether real code came
 * out, and then has the result repaired and reviewed. run_backend_output comes first: it builds
 * when the run is live, writes the backend notes and publishes the outcome with the degraded flag.
 * run_backend_follow_up then works on the same tree, so it relies on the build being finished. The
 * phase's steps share no state beyond the runner, the services and the project directory.
 * default_stretch_services binds the replaceable services to the learning, quality and team code,
 * with small adapters here for lessons and skills.
 */
#include "agent/pipeline/backend_phase.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "agent/learning/clusters.hpp"
#include "agent/learning/curation.hpp"
#include "agent/learning/prompt_blocks.hpp"
#include "agent/learning/skills_store.hpp"
#include "agent/learning/tidy.hpp"
#include "agent/phases/git.hpp"
#include "agent/phases/personas.hpp"
#include "agent/pipeline/acceptance_rounds.hpp"
#include "agent/pipeline/expert_knowledge.hpp"
#include "agent/pipeline/team_seats.hpp"
#include "agent/quality/backend_notes.hpp"
#include "agent/quality/coverage.hpp"
#include "agent/quality/planned_endpoints.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_bundle.hpp"
#include "agent/team/condense.hpp"
#include "agent/team/domain.hpp"
#include "agent/verify/delivery_services.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

using state::Phase;

constexpr std::string_view kReviewLabelKey = "wait.senior_review";
// Size limits on prompt material: the first two bound the code and requirement sent to the
// reviewer, the last two the document excerpts given to the backend worker.
constexpr std::size_t kReviewBundleBytes = 18000;
constexpr std::size_t kReviewRequirementChars = 1000;
constexpr std::size_t kArchitectureExcerptChars = 3000;
constexpr std::size_t kBackendPrdExcerptChars = 1500;

// The JSON keys carry the same names as the DocsVerdict members read further down (biggest_risk,
// missing, ready), so prompt and verdict type have to change together. ask_advisory_object appends
// its own one-object demand to this text.
constexpr std::string_view kReviewInstruction =
    "You are a STRICT senior engineer doing a PRE-MERGE code review of a COMMERCIAL product. Find REAL defects only: "
    "security holes (injection, auth bypass, hardcoded secrets), correctness bugs, missing error / input handling, and "
    "frontend-backend contract mismatches. Ignore style nits. Be concrete (name the file/function). JSON shape: "
    "{\"biggest_risk\": \"<one line>\", \"missing\": [\"<defect to fix>\"], \"ready\": <true|false>}";
// An edit that changes the prompt's length stops the build until this number is updated too.
static_assert(kReviewInstruction.size() == 418);

constexpr std::string_view kReviewFixSystem =
    "A senior reviewer flagged the defects below in the code you just wrote. Fix them — edit the relevant files, do "
    "NOT rewrite from scratch. Output a short summary of what you changed.";

// The worker's reply, or none when the base gave nothing usable.
using BuildReply = std::optional<std::string>;

// Runs the backend worker and decides whether its output counts as degraded.
bool build_backend(const AgentRunner& runner, const StretchServices& services, std::stop_token stop) {
  const auto& root = runner.project_root;
  runner.say(std::string(i18n::t("phase_line.backend")));
  // Both snapshots have to be taken before the worker runs; they are the baseline for the two
  // checks at the end.
  const auto status_before = phases::git_status_porcelain(root);
  const std::size_t count_before = phases::count_source_files(root);
  const std::string slug = quality::resolve_slug(runner);
  // A lane without the documents (a light task, a bug fix) has none to read back.
  const bool has_docs = services.classify(runner.requirement).has(Phase::Docs);
  // Without a docs phase both documents stay default-made: empty text and not degraded, so their
  // absence does not mark the build as degraded.
  const ApprovedDoc architecture = has_docs ? read_approved_doc(runner, slug, "architecture") : ApprovedDoc{};
  const ApprovedDoc prd = has_docs ? read_approved_doc(runner, slug, "prd") : ApprovedDoc{};

  // `own` is the token handed in by the budget wait, distinct from the run's `stop`; the worker
  // gets `own`, so that running out of budget can end it as well.
  const std::function<BuildReply(std::stop_token)> work = [&](std::stop_token own) -> BuildReply {
    runner.events.emit(events::SubtaskStarted{"backend.implement", "worker generating routes/database/auth/tests",
                                              Phase::Backend});
    auto prompt = phases::backend_prompt(slug, runner.requirement,
                                         team::condense_markdown(architecture.text, kArchitectureExcerptChars),
                                         team::condense_markdown(prd.text, kBackendPrdExcerptChars));
    prompt = services.load_expert_knowledge(runner, std::move(prompt), {"backend-lead", "architect"});
    // Dereferences the runtime unchecked; run_backend_output calls build_backend only when the
    // runner has one.
    BuildReply reply = run_phase_worker(prompt.system, prompt.user, runner, *runner.runtime, Phase::Backend, own);
    // A step dropped at its budget reports nothing more.
    if (!own.stop_requested())
      runner.events.emit(events::SubtaskCompleted{"backend.implement", reply.has_value(), Phase::Backend});
    return reply;
  };
  const auto outcome = with_phase_budget<BuildReply>(runner, Phase::Backend, services, work, stop);
  // A stopped run also yields no outcome. Throwing here, before the checks, keeps a cancelled
  // build from being counted as degraded.
  throw_if_stopped(stop, "the backend build");

  // Two layers of optional: the outer is empty when the wait ended without a result, the inner
  // when the base gave nothing usable.
  const bool replied = outcome.has_value() && outcome->has_value();
  // The checks go from cheapest to most specific and the first hit decides, so at most one of the
  // two warnings below is shown. A build on degraded documents counts as degraded however much
  // code it wrote.
  if (!replied || architecture.degraded || prd.degraded) return true;
  const auto status_after = phases::git_status_porcelain(root);
  if (warn_if_no_file_changes(runner, Phase::Backend, status_before, status_after)) return true;
  // Reached when the tree's status did move. This catches a worker that touched files without
  // adding source: 12 source files before and 12 after is a flat count.
  return warn_if_source_count_flat(runner, Phase::Backend, count_before, phases::count_source_files(root));
}

// The first clusters of similar lessons, each put to the base as one curation
// turn under its anchor's identity.
std::vector<CurationCandidate> lesson_curation_candidates(const std::filesystem::path& root) {
  std::vector<CurationCandidate> candidates;
  for (const learning::LessonCluster& cluster : learning::consolidate_lessons(root)) {
    // Tested before adding, so at most kCurationTurns candidates come back and later clusters are
    // left out of this run.
    if (candidates.size() >= learning::kCurationTurns) break;
    learning::CurationPrompt prompt = learning::build_curation_prompt(cluster.anchor, cluster.related);
    candidates.push_back({learning::curation_lesson_id(learning::lesson_identity(cluster.anchor)),
                          phases::PromptPair{std::move(prompt.system), std::move(prompt.user)}});
  }
  return candidates;
}

std::vector<SkillCardSource> stored_skill_sources(const std::filesystem::path& root) {
  std::vector<SkillCardSource> sources;
  // The initialiser is positional and must follow SkillCardSource's order: id, title, material,
  // requirement. All four are strings there, so a swapped pair would still compile.
  for (learning::Skill& skill : learning::load_skills(root))
    sources.push_back({std::move(skill.id), std::move(skill.title), std::move(skill.content),
                       std::move(skill.source_requirement)});
  return sources;
}

// The base's card description for a stored skill: the skill is distilled
// again with its own fields and the description, the gate counting as passed.
bool refresh_skill_card(const std::filesystem::path& root, const SkillCardSource& source,
                        std::string_view description) {
  // Reloads the store and uses only the id from `source`; title, content, domain and keywords come
  // from the skill as it is stored now. An id no longer in the store gives false.
  for (const learning::Skill& skill : learning::load_skills(root)) {
    if (skill.id != source.id) continue;
    return learning::distill_skills(root, {.title = skill.title,
                                           .content = skill.content,
                                           .description = std::string(description),
                                           .domain = skill.domain,
                                           .keywords = skill.keywords,
                                           .source_requirement = skill.source_requirement,
                                           .gate_passed = true});
  }
  return false;
}

}  // namespace

bool Lane::has(state::Phase phase) const { return std::find(phases.begin(), phases.end(), phase) != phases.end(); }

// The lambdas capture nothing, so the returned object holds no reference to this call. `ticks` and
// `clock` keep their defaults, which makes wait_clock() answer with the steady clock.
StretchServices default_stretch_services() {
  StretchServices services;
  services.classify = [](std::string_view requirement) {
    team::TaskProfile profile = team::classify_domain(requirement);
    return Lane{std::move(profile.phases), profile.kind};
  };
  services.planned_endpoint_status = [](const std::filesystem::path& root, std::string_view slug) {
    return quality::planned_endpoint_status(root, slug);
  };
  services.uncovered_requirements = [](const std::filesystem::path& root, std::string_view slug) {
    return quality::requirement_coverage(root, slug);
  };
  services.critic_seat = [](std::string_view seat) { return builtin_seat_critic(seat); };
  services.curation_candidates = [](const std::filesystem::path& root) { return lesson_curation_candidates(root); };
  services.recall_lessons = [](const std::filesystem::path& root, const std::map<std::string, std::string>& verdicts) {
    learning::tidy_learned_store(root, learning::recorded_verdicts(verdicts));
  };
  services.skills = [](const std::filesystem::path& root) { return stored_skill_sources(root); };
  services.distill_skill = [](const std::filesystem::path& root, const SkillCardSource& source,
                              std::string_view description) { return refresh_skill_card(root, source, description); };
  services.load_expert_knowledge = [](const AgentRunner& runner, phases::PromptPair prompt,
                                      std::initializer_list<std::string_view> seats) {
    return load_expert_knowledge(runner, std::move(prompt), seats);
  };
  services.delivery = verify::default_delivery_services();
  return services;
}

// Blank entries are skipped without using up the limit: {"", " a ", "b"} with limit 1 gives {"a"}.
// Callers use limit 1 as the test for whether any real defect was named.
std::vector<std::string> first_defects(const std::vector<std::string>& missing, std::size_t limit) {
  std::vector<std::string> out;
  for (const auto& entry : missing) {
    if (out.size() >= limit) break;
    const auto trimmed = text::trim(entry);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::string review_line(const team::DocsVerdict& verdict) {
  std::string line = "[review] senior code review (adversarial, pre-merge):";
  const auto risk = text::trim(verdict.biggest_risk);
  if (!risk.empty()) line += fmt::format("\n  - risk: {}", risk);
  // Fewer defects are shown than are fed back: of ten named, six appear here, eight reach the fix
  // pass and two are dropped.
  for (const auto& defect : first_defects(verdict.missing, kReviewDefectsShown)) line += "\n  - defect: " + defect;
  const bool any_defect = !first_defects(verdict.missing, 1).empty();
  // `ready` wins over listed defects: the line then shows them but still says mergeable. These
  // branches must match the early return in premerge_code_review, or the line would announce a fix
  // pass that does not happen.
  if (verdict.ready) line += "\n  - verdict: mergeable";
  else if (any_defect) line += "\n  - verdict: defects found -> fed back to the worker for one fix pass";
  else line += "\n  - verdict: not approved, but no concrete defect named -> nothing to feed back";
  return line;
}

// A blank risk leaves its heading with nothing under it; the caller makes sure that at least one
// defect bullet exists.
std::string review_fix_user_text(const team::DocsVerdict& verdict) {
  std::string bullets;
  for (const auto& defect : first_defects(verdict.missing, kReviewDefectsFedBack)) bullets += "- " + defect + "\n";
  return fmt::format("## Biggest risk\n{}\n\n## Review findings to fix\n{}\nFix these now.",
                     text::trim(verdict.biggest_risk), bullets);
}

void premerge_code_review(const AgentRunner& runner, const StretchServices& services, std::stop_token stop) {
  const std::function<std::monostate(std::stop_token)> step = [&](std::stop_token own) {
    const std::string bundle = quality::bundle_sources_for_review(runner.project_root, kReviewBundleBytes);
    // With no source to show there is nothing to judge, so the base is not asked and no review
    // line appears.
    if (text::trim(bundle).empty()) return std::monostate{};
    std::string material =
        fmt::format("## Requirement\n{}\n\n## Delivered code (frontend + backend)\n{}",
                    learning::truncate_with_ellipsis(runner.requirement, kReviewRequirementChars), bundle);
    // An offline or absent runtime, a failed call and a reply without a JSON object all come back
    // as none, which is why this step can also be called for a run that is not live.
    const auto verdict = ask_advisory_json<team::DocsVerdict>(runner, kReviewInstruction, std::move(material), own);
    if (!verdict || own.stop_requested()) return std::monostate{};
    runner.say(review_line(*verdict));
    if (verdict->ready || first_defects(verdict->missing, 1).empty()) return std::monostate{};
    // The reply is discarded and the code is not reviewed again, so the verdict already printed
    // stays the last word of this review.
    if (runner.runtime)
      (void)run_phase_worker(std::string(kReviewFixSystem), review_fix_user_text(*verdict), runner, *runner.runtime,
                             Phase::Backend, own);
    return std::monostate{};
  };
  (void)with_wait_ticker<std::monostate>(runner, i18n::t(kReviewLabelKey), step, stop, services.ticks, services.wait_clock());
}

PhaseOutcome run_backend_output(const AgentRunner& runner, bool live, bool has_backend,
                                const StretchServices& services, std::stop_token stop) {
  // A build that is not attempted counts as not degraded; the notes below are written either way.
  const bool degraded = live && has_backend && runner.runtime ? build_backend(runner, services, stop) : false;
  PhaseOutcome outcome;
  outcome.phase = Phase::Backend;
  try {
    outcome.artifacts.push_back(quality::write_backend_notes(runner));
  } catch (const Error& error) {
    throw error.context("backend phase");
  }
  // Publishing comes last, once the notes are in the outcome, because the artifact events and
  // degraded markers are made from its list.
  return mark_phase_degraded(runner, Phase::Backend, std::move(outcome), degraded);
}

void run_backend_follow_up(const AgentRunner& runner, bool live, const StretchServices& services,
                           std::stop_token stop) {
  // The repair comes before the review so that the reviewer reads the repaired code. These steps
  // return nothing, so the check after each one is what turns a stop request into an exception.
  repair_build_failure(runner, Phase::Backend, live, stop);
  throw_if_stopped(stop, "the backend repair");
  premerge_code_review(runner, services, stop);
  throw_if_stopped(stop, "the pre-merge review");
  // Repair and review are also called when the run is not live; the catch-up and the acceptance
  // rounds are not.
  if (!live) return;
  governance_catch_up(runner, Phase::Backend, stop);
  throw_if_stopped(stop, "the governance catch-up");
  close_acceptance_gaps(runner, services, stop);
  throw_if_stopped(stop, "the acceptance rounds");
}

}  // namespace tolvar::agent::pipeline
