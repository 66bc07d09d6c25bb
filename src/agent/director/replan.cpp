/*
 * Repairs a plan in place, once, when a blocked step leaves others waiting behind it. The main
 * function finds those steps, sends a consult the message built by replan_message, and splices the
 * returned steps in; the new plan is then announced, saved and recorded as the run's phase. Exits
 * ahead of the splice leave the plan as it was. The caller owns `replan_used` and must pass the
 * same flag each time, as it is all that limits the attempts.
 */
#include "agent/director/replan.hpp"
#include "i18n/catalog.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "agent/plan/brain_plan.hpp"
#include "agent/plan/phase_record.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/plan/schedule.hpp"
#include "agent/quality/slug.hpp"
#include "agent/session/consult.hpp"
#include "agent/state/artifact_versions.hpp"

namespace tolvar::agent::director {

// Fresh ids matter because the new steps join a plan whose other steps stay, and `depends_on`
// names steps by id: a reused id would no longer point to one step.
const std::string_view kReplanSystem =
    "You are a senior engineering director REPAIRING a build plan mid-flight. ONE step has BLOCKED — it could not "
    "pass its deterministic acceptance after its bounded fix budget — and its dependent steps are now STRANDED (they "
    "can never become ready). Propose a small REPLACEMENT sub-DAG (1-5 steps) that ROUTES AROUND or RESOLVES the "
    "blocker: use FRESH step ids (not already in the plan) that achieve the stranded goals a DIFFERENT way, or split "
    "the blocked work into smaller, separately-verifiable pieces. Do NOT re-emit the blocked step unchanged — give a "
    "genuinely different route. A step MAY depend_on an EXISTING non-replaced step id (e.g. an already-done scaffold "
    "or contract). Same vocab as the planner — `seat`: "
    "product-manager|architect|uiux-designer|frontend-engineer|backend-engineer|qa-engineer|security-engineer|"
    "devops-engineer; `kind`: build|review; `acceptance`: source-present|build-test|contract|design-tokens|"
    "review-clean; `evidence` (preferred): an array of machine-checkable proofs, e.g. "
    "{\"kind\":\"file-exists\",\"path\":\"src/foo.ts\"}, {\"kind\":\"build-clean\"}. JSON shape: "
    "{\"steps\":[{\"id\":\"…\",\"title\":\"…\",\"seat\":\"…\",\"kind\":\"build\",\"depends_on\":[],"
    "\"acceptance\":\"…\",\"evidence\":[…]}]}";

namespace {

// Takes the place of an empty gap list, so the message still gives the base a reason to work from.
constexpr std::string_view kNoGapEvidence = "(the step produced no verifiable progress / no positive evidence)";

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

std::string replan_message(const plan::Plan& plan, const BlockedStep& blocked,
                           const std::vector<std::string>& stranded, std::string_view goal) {
  const std::string gap_text = blocked.gaps.empty() ? std::string(kNoGapEvidence) : join(blocked.gaps, "; ");
  // The views point into `stranded`, which outlives the set.
  const std::unordered_set<std::string_view> stranded_ids(stranded.begin(), stranded.end());
  std::vector<std::string> lines;
  // Also marks that the step has not been found yet: the first step with the blocked id supplies
  // the seat, and if there is none the message shows a question mark.
  std::string_view blocked_seat = "?";
  for (const plan::PlanStep& step : plan.steps) {
    // The lines follow the order of the plan, not that of `stranded`, and an id that is not in the
    // plan gets no line.
    if (stranded_ids.count(step.id) != 0)
      lines.push_back(fmt::format("- {} ({}): {}", step.id, plan::seat_id(step.seat), step.title));
    if (blocked_seat == "?" && step.id == blocked.id) blocked_seat = plan::seat_id(step.seat);
  }
  return fmt::format(
      "BLOCKED step: {} — {} (seat {}).\nWhy it blocked (typed gap evidence): {}.\nSTRANDED dependent steps needing "
      "a new route:\n{}\n\nOverall requirement:\n{}\n\nReturn ONE JSON object with the replacement sub-DAG.",
      blocked.id, blocked.title, blocked_seat, gap_text, join(lines, "\n"), goal);
}

void replan_around_blocked_step(const session::SessionRun& run, plan::Plan& plan, const BlockedStep& blocked,
                                bool& replan_used, const ReplanConsult& consult) {
  if (replan_used) return;
  const std::vector<std::string> stranded = plan::pending_downstream_step_ids(plan.steps, blocked.id);
  // Returns before the flag is set: a block that strands nothing leaves the one attempt for a
  // later step.
  if (stranded.empty()) return;
  replan_used = true;  // spent from here on, whatever happens next
  // A run past its deadline, or an empty consult, uses up the attempt without asking the base.
  if (run.past_deadline() || !consult) return;

  std::optional<std::string> reply;
  try {
    reply = consult(kReplanSystem, replan_message(plan, blocked, stranded, run.context.requirement));
  } catch (const std::exception&) {
    return;  // a consult fails open
  }
  if (!reply) return;
  std::vector<plan::PlanStep> steps = plan::plan_from_brain_reply(*reply);
  if (steps.empty()) return;

  std::unordered_set<std::string> replaced(stranded.begin(), stranded.end());
  // The blocked step goes along with its dependents. If b blocks with c and d pending behind it,
  // the set is b, c and d, and a finished a is not in it.
  replaced.insert(blocked.id);
  // When the splice is refused, nothing is announced, saved or recorded.
  if (!plan::splice_replan(plan, replaced, std::move(steps))) return;

  run.notice(i18n::t_args("director_notice.replanned", {blocked.title}));
  run.sink().emit(plan::plan_posted_event(plan.steps));
  try {
    plan::save_plan(run.context.project_root, plan);
  } catch (const std::exception&) {
    // The schedule drives the plan in memory and saves again at its next change.
  }
  state::record_artifact_versions(run.context.project_root);
  plan::set_phase_from_steps(plan.steps, run.context, quality::resolve_slug(run.context));
}

// Supplies the consult that asks through the run itself; the rules of the other overload all
// apply.
void replan_around_blocked_step(const session::SessionRun& run, plan::Plan& plan, const BlockedStep& blocked,
                                bool& replan_used) {
  replan_around_blocked_step(run, plan, blocked, replan_used,
                             [&run](std::string_view system, std::string user) -> std::optional<std::string> {
                               // Made inside the lambda, so it exists only once the guards have
                               // let the call through, and an exception from making it falls under
                               // the same catch as one from the call.
                               session::RunConsult consult(run);
                               return consult->judge_json(system, std::move(user), run.stop);
                             });
}

}  // namespace tolvar::agent::director
