/*
 * Announces the route, drafts a plan under a fresh deadline and drives the goal to an outcome. A
 * deliberate route with a plan goes to the step scheduler first; if that does not complete, or was
 * not eligible, one loop alternates a director turn with a quality read and feeds the findings
 * back as the next prompt. The loop ends by settling clean, settling unclean, stopping at a first
 * turn that changed nothing, or failing on a base error. Settling closes the plan records and adds
 * a sizing sample comparing the route's prediction with the effort observed.
 */
#include "agent/director/goal.hpp"
#include "i18n/catalog.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "agent/director/auto_qc.hpp"
#include "agent/director/fact_extract.hpp"
#include "agent/director/plan_synthesis.hpp"
#include "agent/director/scheduler.hpp"
#include "agent/director/turn.hpp"
#include "agent/director/wrap_up.hpp"
#include "agent/learning/sizing_calibration.hpp"
#include "agent/phases/budgets.hpp"
#include "agent/plan/phase_record.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/plan/plan_sync.hpp"
#include "agent/quality/base_error.hpp"
#include "agent/quality/disk_room.hpp"
#include "agent/quality/intent_verdict.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/artifact_versions.hpp"
#include "agent/state/gates.hpp"
#include "agent/state/reply_helpers.hpp"
#include "agent/team/acceptance_stats.hpp"
#include "agent/verify/sizing_signal.hpp"
#include "core/switches.hpp"
#include "platform/deadline.hpp"

namespace tolvar::agent::director {

namespace {

using learning::SizeRank;
using phases::Depth;
using phases::RequestClass;

// Counts fix turns, not turns: rounds 0, 1 and 2 may run, so a goal gets at most three turns and
// three quality reads.
constexpr int kMaxFixRounds = 2;

// Feeds calibration a pair: the rank predicted from the route and the one observed. Both settle
// paths call it, so an unclean end counts as a sample too.
void record_sizing(const session::SessionRun& run, const phases::RoutePlan& route, SizeRank observed) {
  const learning::RoutedSizing routed = routed_sizing(route);
  learning::calibrate_sizing(run.context.project_root, routed.kind, learning::predicted_rank(routed), observed);
}

}  // namespace

void emit_route_event(const session::SessionRun& run, const phases::RoutePlan& route) {
  quality::RouteDecision decision;
  decision.request_class = phases::request_class_name(route.request_class);
  decision.depth = phases::depth_name(route.depth);
  decision.team = route.team;
  decision.tool_calls = route.max_tool_calls;
  run.sink().emit(quality::describe_intent_verdict(decision));
}

namespace {

// The end-to-end loop settling clean: every open plan step done, the sizing
// sample and the durable facts of the finished work. The run's road judges
// and delivers the build once the driver returns.
ScheduleOutcome settle_clean(const session::SessionRun& run, const phases::RoutePlan& route,
                             std::optional<plan::Plan>& plan, int round, std::string reply) {
  const pipeline::AgentRunner& context = run.context;
  const std::string slug = quality::resolve_slug(context);
  plan::persist_plan_update(plan, context.project_root, run.sink());
  if (plan) {
    plan::record_pipeline_complete(plan->steps, context, slug, true);
  } else {
    // Without a plan there are no steps to close, so the completion is recorded on the delivery
    // phase alone.
    plan::set_phase_record(context, slug, state::Phase::Delivery, std::string("Pipeline complete."));
  }
  // Round 0 means the first turn passed its read unaided, which counts as light; a build that
  // needed even one fix turn counts as heavy.
  record_sizing(run, route, round == 0 ? SizeRank::Light : SizeRank::Heavy);
  // Must come before the return: `FactsTurn` only views `reply`, which is moved out there. A turn
  // count of 1 always passes the turn test, so the route's class alone decides whether facts are
  // asked for.
  maybe_extract_facts(run, route, 1, FactsTurn{{}, reply});
  return Completed{std::move(reply)};
}

// Settling without a clean read: the objective hard gate downstream decides
// what the build is worth, so there is no delivery and no fact extraction.
ScheduleOutcome settle_unclean(const session::SessionRun& run, const phases::RoutePlan& route,
                               std::optional<plan::Plan>& plan, std::string reply, std::string why) {
  const pipeline::AgentRunner& context = run.context;
  if (plan) {
    try {
      plan::save_plan(context.project_root, *plan);
    } catch (const std::exception&) {
      // The records are best effort; the build itself is on disk.
    }
    state::record_artifact_versions(context.project_root);
    plan::record_pipeline_complete(plan->steps, context, quality::resolve_slug(context), false);
  }
  record_sizing(run, route, SizeRank::Heavy);
  // Still `Completed`, with the second field carrying the reason. `why` must read as a clause
  // without a full stop, since the ending is appended to it.
  return Completed{std::move(reply), std::move(why) + "; no delivery was made"};
}

}  // namespace

ScheduleOutcome drive_goal(const session::SessionRun& run, std::string first_turn, const phases::RoutePlan& route) {
  emit_route_event(run, route);
  const std::string class_name(phases::request_class_name(route.request_class));
  if (auto line = team::print_first_pass_signal(run.context.project_root, "class:" + class_name)) run.notice(*line);
  if (auto line = verify::sizing_signal(run.context.project_root, class_name)) run.notice(*line);

  // Works on a copy because the caller's run is const. The deadline is set before planning, so
  // time spent drafting the plan comes out of the same budget as the build.
  session::SessionRun scoped = run;
  scoped.deadline = session::run_deadline(run.clock);
  std::optional<plan::Plan> plan = synthesize_plan(scoped, route);
  return run_goal_plan(scoped, std::move(first_turn), route, std::move(plan));
}

ScheduleOutcome run_goal_plan(const session::SessionRun& run, std::string first_turn, const phases::RoutePlan& route,
                              std::optional<plan::Plan> plan) {
  const session::IdleWindows windows = session::idle_timeouts();
  if (plan && route.depth != Depth::Fast && !switches::seat_build_disabled()) {
    ScheduleOutcome scheduled = drive_plan_steps(run, route, *plan);
    // Any other outcome falls through to the end-to-end loop. `first_turn` has not been moved yet,
    // so the loop still has its instruction.
    if (std::holds_alternative<Completed>(scheduled)) return scheduled;
    run.notice(std::string(i18n::t("director_notice.schedule_unavailable")));
  }

  std::string text = std::move(first_turn);
  std::string last_reply;
  for (int round = 0;; ++round) {
    // Round 0 is exempt, so the first turn runs even if planning or the scheduler used up the
    // budget. From round 1 on, `last_reply` holds the previous turn's reply.
    if (round > 0 && run.past_deadline()) {
      run.notice(std::string(i18n::t("director_notice.budget_settling")));
      return settle_unclean(run, route, plan, std::move(last_reply),
                            "the time budget ran out before the quality check came out clean");
    }
    if (round == 0) plan::reset_stale_steps(plan, run.context.project_root);

    // `text` is moved from here and refilled from the findings at the bottom of the loop, before
    // the next round reads it.
    TurnResult turn = director_turn(run, std::move(text), windows);
    if (const auto* failure = std::get_if<std::string>(&turn)) {
      // The disk is asked first, so a failure caused by lack of room is not described as the
      // base's. This holds for fix turns too: a failure in any round ends the goal as `Failed`.
      if (auto full = quality::full_disk_failure(run.context.project_root, *failure)) return Failed{std::move(*full)};
      return Failed{quality::describe_base_failure(*failure, run.context.backend)};
    }
    TurnReply& reply = std::get<TurnReply>(turn);
    // Copied, not moved, because `reply.reply` is still read by the change test and the quality
    // read below.
    last_reply = reply.reply;

    // Applies to the first turn only. A fix turn that claims no change still goes to the quality
    // read, which judges whether the findings remain.
    if (round == 0 && !state::claims_change(reply.reply)) {
      // Nothing written on a full disk is the disk, not the base's choice.
      if (auto full = quality::full_disk_failure(run.context.project_root, reply.reply)) return Failed{std::move(*full)};
      learning::intent_kind_name(run.context.project_root, routed_sizing(route), SizeRank::Trivial);
      // A build request answered without a change was never checked.
      std::optional<std::string> unchecked;
      // Other request classes may rightly end without a change, so their outcome carries no
      // reason.
      if (route.request_class == RequestClass::Build)
        unchecked = "the base reported no change, so nothing was built and no quality check ran";
      return Completed{std::move(reply.reply), std::move(unchecked)};
    }
    const std::vector<std::string> findings = run_auto_qc(run, reply.reply, route, reply.verification_observed);
    if (findings.empty()) return settle_clean(run, route, plan, round, std::move(last_reply));
    // With findings left after round 2 the goal settles unclean; after rounds 0 and 1 they become
    // the next prompt.
    if (round >= kMaxFixRounds) {
      run.notice(std::string(i18n::t("director_notice.qc_budget")));
      return settle_unclean(run, route, plan, std::move(last_reply),
                            fmt::format("the quality check still had {} finding(s) after its fix rounds: {}",
                                        findings.size(), withheld_findings_text(findings)));
    }
    text = state::format_bullet_block(findings, "");
  }
}

}  // namespace tolvar::agent::director
