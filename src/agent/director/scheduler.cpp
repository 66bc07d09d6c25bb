#include "agent/director/scheduler.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "agent/director/breaker.hpp"
#include "agent/events/engine_event.hpp"
#include "agent/plan/evidence_notes.hpp"
#include "agent/plan/phase_record.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/plan/schedule.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/artifact_versions.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::director {
namespace {

using plan::StepKind;
using plan::StepStatus;

constexpr std::string_view kScheduleWhere = "the plan schedule";

// Writes the plan file and the document versions it was built against. A
// failed write is dropped: the schedule drives the plan in memory and writes
// it again at its next change.
void persist(const session::SessionRun& run, const plan::Plan& plan) {
  try {
    plan::save_plan(run.context.project_root, plan);
  } catch (const std::exception&) {
  }
  try {
    state::record_artifact_versions(run.context.project_root);
  } catch (const std::exception&) {
  }
}

// Sets a step's status, tells the user and writes the plan.
void change_status(const session::SessionRun& run, plan::Plan& plan, std::size_t index, StepStatus status) {
  plan::PlanStep& step = plan.steps[index];
  step.status = status;
  run.sink().emit(events::PlanStepStatus{step.id, step.title, std::string(plan::status_name(status))});
  persist(run, plan);
}

// Done only for accepted work that moved the build forward. A review step is
// accepted by design (its critics stay advisory), so one that made no
// progress is done unless the deterministic floor corroborated a finding.
StepStatus status_after(StepKind kind, const StepOutcome& outcome) {
  if (!outcome.accepted) return StepStatus::Blocked;
  if (outcome.made_progress) return StepStatus::Done;
  if (kind == StepKind::Review && outcome.gaps.empty()) return StepStatus::Done;
  return StepStatus::Blocked;
}

// Whether every step but the one at `index` is done, so only the final gate
// follows it once it is.
bool only_step_left(const plan::Plan& plan, std::size_t index) {
  for (std::size_t i = 0; i < plan.steps.size(); ++i)
    if (i != index && plan.steps[i].status != StepStatus::Done) return false;
  return true;
}

bool all_done(const plan::Plan& plan) {
  return std::all_of(plan.steps.begin(), plan.steps.end(),
                     [](const plan::PlanStep& step) { return step.status == StepStatus::Done; });
}

// Learning and memory hooks fail open: nothing they do may change the
// schedule or its verdict.
template <typename Hook, typename... Args>
void fail_open(const Hook& hook, Args&&... args) {
  if (!hook) return;
  try {
    hook(std::forward<Args>(args)...);
  } catch (const std::exception&) {
  }
}

// A question whose answer nothing before the schedule's end reads back (a
// done build step's facts, kept for later runs; the success recipe's
// consult) runs, where the base lets forks run at once, beside what follows
// (the next step, the final gate and its review) instead of before it. One
// question at a time per kind, in order; the last is waited for before the
// schedule's record is written.
class AskedBeside {
 public:
  explicit AskedBeside(bool beside) : beside_(beside) {}
  template <typename Ask>
  void start(Ask ask) {
    wait();
    if (beside_) {
      try {
        asking_ = std::jthread(std::move(ask));
        return;
      } catch (const std::system_error&) {
        // No thread to spare: asked here, as a base without concurrent forks is.
      }
    }
    ask();
  }
  void wait() {
    if (asking_.joinable()) asking_.join();
  }

 private:
  bool beside_;
  std::jthread asking_;
};

std::string breaker_stop_line(const ConsecutiveFailureBreaker& breaker, std::string_view failing_step) {
  return i18n::t_args("director_notice.breaker_stop",
                      {breaker.trip_message().value_or("circuit breaker tripped"), failing_step});
}


// What each step still open was last held back by, so a withheld delivery
// names it ("notes-api: declared GET /api/notes responds … 500").
constexpr std::size_t kGapsNamedPerStep = 3;
std::string open_steps_text(const plan::Plan& plan, const std::map<std::string, std::vector<std::string>>& gaps) {
  std::vector<std::string> named;
  for (const plan::PlanStep& step : plan.steps) {
    if (step.status == StepStatus::Done) continue;
    const auto found = gaps.find(step.id);
    if (found == gaps.end() || found->second.empty()) continue;
    const std::vector<std::string>& held = found->second;
    const std::size_t shown = std::min(held.size(), kGapsNamedPerStep);
    named.push_back(fmt::format("{}: {}", step.id,
                                fmt::join(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(shown), "; ")));
  }
  return fmt::format("{}", fmt::join(named, " | "));
}
}  // namespace

ScheduleOutcome drive_plan_steps(const session::SessionRun& run, const phases::RoutePlan& route, plan::Plan& plan,
                                 const ScheduleServices& services) {
  const std::string slug = quality::resolve_slug(run.context);
  const auto build_steps = static_cast<std::size_t>(std::count_if(
      plan.steps.begin(), plan.steps.end(), [](const plan::PlanStep& step) { return step.kind == StepKind::Build; }));
  run.notice(i18n::t_args("director_notice.scheduling", {std::to_string(plan.steps.size()), std::to_string(build_steps),
                                                         std::to_string(plan.steps.size() - build_steps)}));

  std::string last_reply;
  std::size_t transitions = 0;
  std::size_t done_build_steps = 0;
  ConsecutiveFailureBreaker breaker;
  bool replan_used = false;
  std::set<std::string> reflected_signatures;
  std::string failing_step;  // title of the step most recently started
  std::map<std::string, std::vector<std::string>> open_gaps;  // a step's gaps at its last drive
  // The fork the last build step started for the recipe's consult, asked
  // beside the final gate; made before the thread that takes it.
  session::EarlyForks recipe_ahead;
  AskedBeside facts(run.session.forks_concurrently());
  // The review seats' forks, started during the last build step's checks
  // and handed to the final gate; ended at once on any other way on.
  session::EarlyForks seats_ahead;
  const bool wraps_up = route.depth != phases::Depth::Fast;
  // The recipe's consult is asked beside the final gate once every step is done.
  const bool recipe_beside = wraps_up && services.ask_recipe && run.session.forks_concurrently();

  while (true) {
    pipeline::throw_if_stopped(run.stop, kScheduleWhere);
    if (transitions >= MAX_STEP_TRANSITIONS) break;
    // The first step always runs, whatever the clock says; the budget is
    // checked between steps only (the drivers check it inside their turns).
    if (transitions > 0 && run.past_deadline()) {
      run.notice(std::string(i18n::t("director_notice.schedule_budget")));
      break;
    }
    const std::vector<const plan::PlanStep*> ready = plan::next_plan_steps(plan.steps);
    if (ready.empty()) break;
    seats_ahead = {};  // more work before the gate: no fork waits through it

    const auto index = static_cast<std::size_t>(ready.front() - plan.steps.data());
    ++transitions;
    change_status(run, plan, index, StepStatus::Active);
    const plan::PlanStep current = plan.steps[index];
    failing_step = current.title;
    const bool is_build = current.kind == StepKind::Build;

    StepOutcome outcome;
    session::EarlyForks facts_fork;  // the one the facts of this step take, if it started one
    if (is_build) {
      const std::size_t downstream = plan::downstream_step_count(plan.steps, current.id);
      const std::string progress = plan::plan_progress_recitation(plan.steps, current.id);
      session::EarlyForks* ahead = only_step_left(plan, index) ? &seats_ahead : nullptr;
      // The consults this step's end will ask come up with the seats' forks,
      // while its checks run, rather than beside the seats' questions.
      session::SessionRun driven = run;
      const bool facts_due = route_warrants_extraction(route) && turn_warrants_extraction(done_build_steps + 1);
      if (ahead != nullptr) driven.consults_ahead = (facts_due ? 1 : 0) + (recipe_beside ? 1 : 0);
      outcome = services.drive_build(driven, route, current, progress, reflected_signatures, downstream, ahead);
      if (ahead != nullptr) {
        recipe_ahead = seats_ahead.split_off(recipe_beside ? 1 : 0);
        facts_fork = seats_ahead.split_off(facts_due ? 1 : 0);
      }
    } else {
      outcome = services.drive_review(run, route, current);
    }
    // A stopped run leaves the step active, as an interrupted run does.
    pipeline::throw_if_stopped(run.stop, kScheduleWhere);
    if (!outcome.reply.empty()) last_reply = outcome.reply;

    // A first build step the base never worked on means this base cannot be
    // driven step by step: hand the goal back for one end-to-end turn.
    if (transitions == 1 && is_build && !outcome.drove) {
      change_status(run, plan, index, StepStatus::Pending);
      return Unavailable{last_reply};
    }

    const StepStatus status = status_after(current.kind, outcome);
    if (status != StepStatus::Done) {
      seats_ahead = {};
      recipe_ahead = {};
    }
    change_status(run, plan, index, status);
    if (status == StepStatus::Done) open_gaps.erase(current.id);
    else open_gaps[current.id] = outcome.gaps;
    plan::set_phase_from_steps(plan.steps, run.context, slug);

    if (status == StepStatus::Done) {
      breaker.reset();
    } else if (outcome.drove && !outcome.accepted &&
               breaker.record_failure(is_build ? kBuildVerifyFailure : kReviewVerifyFailure)) {
      run.notice(breaker_stop_line(breaker, failing_step));
      break;
    }

    if (status == StepStatus::Blocked && !replan_used)
      fail_open(services.replan, run, plan, BlockedStep{current.id, current.title, outcome.gaps}, replan_used);

    if (status == StepStatus::Done && is_build) {
      ++done_build_steps;
      // The turn's words are the thread's own: the step and its outcome end with this pass.
      // The thread owns the fork it takes; whatever it leaves is ended with it.
      auto fork = std::make_shared<session::EarlyForks>(std::move(facts_fork));
      session::SessionRun asked = run;
      asked.fresh_forks = fork.get();
      facts.start([&services, asked, fork, &route, count = done_build_steps, title = current.title,
                   reply = outcome.reply] {
        fail_open(services.extract_facts, asked, std::optional<phases::RoutePlan>(route), count, FactsTurn{title, reply});
      });
    }
  }

  // Every way out of the loop settles the same way.
  pipeline::throw_if_stopped(run.stop, kScheduleWhere);
  const std::size_t cascaded = plan::block_downstream_steps(plan.steps, run.sink());
  if (cascaded > 0) {
    run.notice(i18n::t_args("team.steps_cascaded", {std::to_string(cascaded)}));
    persist(run, plan);
  }

  // With every step done, only the gate can still make the build unclean:
  // the recipe's consult is asked beside it (on a copy of the steps, which
  // the gate does not change) and its answer dropped if the gate is not clean.
  std::optional<team::AskedDistill> recipe_asked;
  session::SessionRun recipe_run = run;
  recipe_run.fresh_forks = &recipe_ahead;
  AskedBeside recipe_ask(true);
  if (recipe_beside && all_done(plan))
    recipe_ask.start([&services, &recipe_run, &recipe_asked, steps = plan.steps] {
      try {
        recipe_asked = services.ask_recipe(recipe_run, steps);
      } catch (const std::exception&) {
      }
    });

  const FinalGateOutcome gate = services.final_gate(run, last_reply, "", route, false, std::move(seats_ahead));
  pipeline::throw_if_stopped(run.stop, kScheduleWhere);
  if (!gate.reply.empty()) last_reply = gate.reply;
  facts.wait();
  recipe_ask.wait();
  persist(run, plan);

  const bool clean = all_done(plan) && gate.clean;
  plan::record_pipeline_complete(plan.steps, run.context, slug, clean);
  fail_open(services.finalize, run.context, route, clean);
  std::optional<team::Recipe> recipe;
  if (clean && wraps_up && services.wrap_up) {
    try {
      recipe = services.wrap_up(run, route, plan, recipe_asked);
    } catch (const std::exception&) {
    }
  }
  fail_open(services.calibrate, run, route, plan.steps);
  if (clean) return Completed{last_reply, std::nullopt, std::move(recipe)};
  const auto open = std::count_if(plan.steps.begin(), plan.steps.end(),
                                  [](const plan::PlanStep& step) { return step.status != StepStatus::Done; });
  std::string reason =
      open > 0 ? fmt::format("{} of {} plan step(s) not done (blocked or unfinished)", open, plan.steps.size())
               : std::string("the final quality check still had findings after its fix rounds");
  if (open > 0) {
    const std::string held = open_steps_text(plan, open_gaps);
    if (!held.empty()) reason += " — " + held;
  }
  // Each finding that held the delivery back is named, not only counted.
  if (!gate.clean && !gate.findings.empty()) reason += ": " + withheld_findings_text(gate.findings);
  return Completed{last_reply, reason + "; delivery was withheld"};
}

ScheduleOutcome drive_plan_steps(const session::SessionRun& run, const phases::RoutePlan& route, plan::Plan& plan) {
  return drive_plan_steps(run, route, plan, default_schedule_services());
}

}  // namespace tolvar::agent::director
