/*
 * Drives two turns on the base for the frontend: a worker call that writes the UI from excerpts of
 * the approved documents, and a review that judges the source files found in the project. The
 * review goes from UIUX document and source bundle to one bounded completion, then to a parsed
 * verdict, a ledger row and at most one fix turn, returning early when a stage has nothing to pass
 * on. The build dereferences the runner's runtime and so requires one, while the review checks for
 * it.
 */
#include "agent/pipeline/frontend_phase.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

#include "agent/phases/advisory.hpp"
#include "agent/phases/budgets.hpp"
#include "agent/phases/diagnosis.hpp"
#include "agent/phases/personas.hpp"
#include "agent/phases/prompt_texts.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/expert_knowledge.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/quality/source_bundle.hpp"
#include "agent/state/reply_helpers.hpp"
#include "agent/team/condense.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

using state::Phase;

constexpr std::string_view kBuildStepKey = "frontend.implement";
constexpr std::string_view kBuildStepDescription = "worker generating components/styling/state";
constexpr std::string_view kDesignReviewLabelKey = "wait.design_review";
constexpr std::size_t kDesignBundleBytes = 22000;


// The two keys in the JSON shape correspond to the verdict fields used in design_review_body, so
// renaming one here affects the reading side too.
constexpr std::string_view kDesignerInstruction =
    "You are a STRICT senior product designer reviewing a frontend for COMMERCIAL release. The UIUX design spec below "
    "is the BINDING design contract — the UI MUST be built from it, not from the model's own taste.\n"
    "STEP 1 — CONFORMANCE (this is a HARD gate): verify the delivered UI actually USES the system the spec declares. "
    "Flag as an issue ANY deviation: an icon NOT from the icon library named in the spec (or an emoji used as an "
    "icon); a color / font-family / type-scale / spacing / radius value that is a hardcoded one-off instead of the "
    "spec's design tokens; a base component (button/input/card/nav) that doesn't match the spec's component system; "
    "or a page that drifts from the spec's declared layout skeleton / hierarchy. A UI that does NOT conform to the "
    "spec is NOT commercial_grade — however polished it looks on its own. Name the file/where and the SPECIFIC "
    "token/component it should have used.\n"
    "STEP 2 — TASTE: also flag AI-generated 'slop' tells: generic Inter/Roboto + slate-900, indigo/purple gradients, "
    "emoji used as icons, three equal cards, fake invented metrics, no real visual hierarchy, default-system-font "
    "only.\n"
    "List CONCRETE issues with file/where if possible. JSON shape: "
    "{\"issues\": [\"<concrete issue>\", \"…\"], \"commercial_grade\": <true|false>}";

// The first issue gets no bullet because the fix prompt already ends in "- " where the list is
// inserted: {"a", "b"} gives "a\n- b".
std::string join_issues(const std::vector<std::string>& issues) {
  std::string out;
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i > 0) out += "\n- ";
    out += issues[i];
  }
  return out;
}

// The count type of seconds is signed, so a larger unsigned value is capped first; with a 64-bit
// count, casting 2^64 - 1 directly would give -1, a negative budget.
std::chrono::seconds whole_seconds(std::uint64_t secs) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(secs > kMax ? kMax : secs));
}

// One advisory completion bounded by the advisory time-out; none on error,
// time-out or stop.
std::optional<std::string> ask_designer(const AgentRunner& runner, std::string user, std::stop_token stop) {
  std::string system(kDesignerInstruction);
  system += phases::texts::kOneObjectDemand;
  auto request = phases::build_advisory_request(runner.model, {std::move(system), std::move(user)});
  const runtime::Runtime& runtime = *runner.runtime;
  try {
    // Moves the captured request out, so this callable can serve one call only; a retry would need
    // a freshly built request.
    const std::function<std::string(std::stop_token)> call = [&](std::stop_token own) {
      return runtime.complete(std::move(request), own).text;
    };
    return with_budget<std::string>(whole_seconds(phases::advisory_timeout_secs()), call, stop);
  } catch (...) {
    return std::nullopt;  // a failed review call is no verdict
  }
}

// The fix turn for the issues the designer raised; its reply is not used.
void run_design_fix_turn(const AgentRunner& runner, const std::string& issue_list, std::stop_token stop) {
  std::string system =
      "下面是对当前前端 UI 的商业级设计审查问题。**只修这些设计问题**(去 AI 味、建立真实视觉层级、用设计 token "
      "与图标库),严格遵循 UIUX 设计契约,不要改业务逻辑。\n\n设计问题:\n- " +
      issue_list;
  std::string user = "把 " + runner.requirement + " 的前端 UI 提升到商业级。";
  (void)run_phase_worker(std::move(system), std::move(user), runner, *runner.runtime, Phase::Frontend, stop);
}

void design_review_body(const AgentRunner& runner, std::string_view slug, std::stop_token stop) {
  const std::string uiux = read_output_doc(runner.project_root, slug, "uiux");
  const std::string bundle = quality::bundle_sources_for_review(runner.project_root, kDesignBundleBytes);
  // A project without source text has nothing to judge, so it costs no model call and leaves no
  // ledger row.
  if (text::trim(bundle).empty()) return;
  if (!runner.runtime || runner.runtime->is_offline() || stop.stop_requested()) return;

  std::string user = "## 设计意图(UIUX)\n\n" + doc_excerpt(uiux, 6000) +
                     "\n\n## 设计法(必须遵守,任何违反即判定非商业级)\n\n" + std::string(phases::texts::kDesignLaw) +
                     "\n\n## 交付的 UI 代码(节选)\n\n" + bundle;
  const auto reply = ask_designer(runner, std::move(user), stop);
  // A reply that arrives after a stop is dropped here, ahead of the ledger and the fix turn, so it
  // records no verdict.
  if (!reply || stop.stop_requested()) return;
  const auto verdict = read_design_verdict_reply(*reply);
  if (!verdict) return;

  // Recorded before the grade is looked at, so an approval reaches the ledger as well. The round
  // is fixed at 1 because the review is not repeated within a call.
  record_team_verdict(runner, "frontend", 1, "senior-designer", verdict->commercial_grade, verdict->issues, {});
  if (verdict->commercial_grade) return;
  // A refusal whose issues are all blank ends here: its verdict stays recorded, but there is no
  // message and no fix turn, since the worker would have nothing to act on.
  const auto issues = usable_design_issues(verdict->issues);
  if (issues.empty()) return;
  const std::string issue_list = join_issues(issues);
  runner.say(i18n::t_args("design.review_rejected", {issue_list}));
  // The UI is not judged again after this turn, so the recorded verdict describes the state before
  // the fix.
  run_design_fix_turn(runner, issue_list, stop);
}

}  // namespace

std::string doc_excerpt(std::string_view text, std::size_t limit) {
  return team::select_expert_guidance(text, limit);
}

// A stop can leave the started event without a completed one, yet a reply that did come is still
// returned, so callers should look at the stop token and not at the reply alone.
std::optional<std::string> run_frontend_build(const AgentRunner& runner, std::string_view slug,
                                              const ApprovedDocs& docs, std::stop_token stop) {
  runner.events.emit(
      events::SubtaskStarted{std::string(kBuildStepKey), std::string(kBuildStepDescription), Phase::Frontend});
  phases::PromptPair request =
      phases::frontend_prompt(slug, runner.requirement, doc_excerpt(docs.uiux, 3000),
                              doc_excerpt(docs.architecture, 2000), doc_excerpt(docs.prd, 1500));
  request = load_expert_knowledge(runner, std::move(request), {"frontend-lead", "uiux-designer"});
  auto reply = run_phase_worker(std::move(request.system), std::move(request.user), runner, *runner.runtime,
                                Phase::Frontend, stop);
  // A call cut off by the phase budget (or a cancelled run) reports nothing.
  if (!stop.stop_requested())
    runner.events.emit(events::SubtaskCompleted{std::string(kBuildStepKey), reply.has_value(), Phase::Frontend});
  return reply;
}

std::optional<std::string> extract_json_array(std::string_view text) { return state::extract_first_json_array(text); }

std::optional<team::DesignVerdict> read_design_verdict_reply(std::string_view reply) {
  // The reader takes both forms; the array form has no object to find, so
  // cutting out only objects would lose it.
  auto cut = phases::extract_json_object(reply);
  // Example: [["emoji nav"], false] contains no object, so the whole array is cut out. A reply
  // with neither form gives no verdict, which ends the review quietly.
  if (!cut) cut = extract_json_array(reply);
  if (!cut) return std::nullopt;
  return team::read_verdict<team::DesignVerdict>(*cut);
}

std::vector<std::string> usable_design_issues(const std::vector<std::string>& issues) {
  std::vector<std::string> usable;
  for (const auto& issue : issues) {
    const std::string_view trimmed = text::trim(issue);
    if (!trimmed.empty()) usable.emplace_back(trimmed);
  }
  return usable;
}

void run_design_review(const AgentRunner& runner, std::string_view slug, std::stop_token stop) {
  // The bool only gives the heartbeat wrapper a result type; its value is discarded. Catching
  // inside the body ends a failed review there instead of letting the exception pass through the
  // wrapper.
  const std::function<bool(std::stop_token)> body = [&](std::stop_token own) {
    try {
      design_review_body(runner, slug, own);
    } catch (const std::exception& failure) {
      // Advice only: a review that breaks leaves the run as it was.
      log::warn("tolvar::pipeline", std::string("design review skipped: ") + failure.what());
    }
    return true;
  };
  (void)wait_with_heartbeat<bool>(runner.events, i18n::t(kDesignReviewLabelKey), true, body, stop);
}

}  // namespace tolvar::agent::pipeline
