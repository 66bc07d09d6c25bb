#include "agent/director/build_step.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/director/review.hpp"
#include "agent/director/seat_craft.hpp"
#include "agent/director/step_acceptance.hpp"
#include "agent/learning/prompt_blocks.hpp"
#include "agent/learning/recurring_block.hpp"
#include "agent/learning/reflections.hpp"
#include "agent/learning/step_learning.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/plan/evidence_notes.hpp"
#include "agent/plan/phase_record.hpp"
#include "agent/session/consult.hpp"
#include "agent/team/acceptance_stats.hpp"
#include "agent/verify/test_integrity.hpp"
#include "agent/verify/test_surface.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::director {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFixRoundsSkipped = "director_notice.step_budget";
constexpr std::string_view kReflectionStoredKey = "learned.reflection_stored";

// Learning never holds up a step: a hook that throws is passed over.
template <class Hook>
void run_learning_hook(Hook&& hook) {
  try {
    hook();
  } catch (const std::exception&) {
  }
}

std::string step_goal_frame(std::string_view goal) {
  const std::string_view trimmed = text::trim(goal);
  if (trimmed.empty()) return {};
  return fmt::format(
      "## Overall goal (the product being delivered)\n{}\n\nYou are continuing the delivery plan for that goal; "
      "complete the current step below in service of it.\n\n## Current step\n",
      trimmed);
}

std::string one_step_notice(phases::Depth depth) {
  return fmt::format(
      "this is ONE step of a larger build (depth: {}) that is scheduled step-by-step. Implement ONLY this step now, "
      "with real files on disk. Do NOT implement any other part of the project in this turn — the other steps are "
      "scheduled separately and will fail their own acceptance checks if you build them here. STOP and end your "
      "turn as soon as THIS step's acceptance is met; do not run ahead.",
      phases::depth_name(depth));
}

void append_progress(std::string& prompt, std::string_view progress) {
  const std::string_view trimmed = text::trim(progress);
  if (trimmed.empty()) return;
  prompt += "\n\n";
  prompt += trimmed;
}

// What every round's text is built from.
struct StepFrame {
  std::string goal;    // the goal frame, empty for a blank goal
  std::string notice;  // the one-step notice
  std::string_view title;
  std::string_view progress;
};

std::string first_prompt(const StepFrame& frame, std::string_view lessons) {
  std::string prompt = fmt::format("{}{} — {}", frame.goal, frame.title, frame.notice);
  append_progress(prompt, frame.progress);
  const std::string_view known = text::trim(lessons);
  if (!known.empty()) {
    prompt += "\n\n## Known pitfalls to avoid (from past runs)\n";
    prompt += known;
  }
  return prompt;
}

std::string fix_directive(const StepFrame& frame, std::string_view gap_summary, std::string_view recurring,
                          std::string_view acceptance) {
  std::string prompt = fmt::format(
      "{}{} — {}\n\n## This step did not pass its acceptance check yet — fix the cause\n{}{}\nEdit the real files, "
      "run any build/test you need, and make this step's acceptance ({}) actually pass.",
      frame.goal, frame.title, frame.notice, gap_summary, recurring, acceptance);
  append_progress(prompt, frame.progress);
  return prompt;
}

void signal_first_pass(const session::SessionRun& run, const phases::RoutePlan& route, plan::Seat seat,
                       bool first_pass) {
  run_learning_hook([&] {
    plan::first_pass_signal_line(run.context.project_root, run.sink(),
                                 phases::request_class_name(route.request_class), seat, first_pass,
                                 team::first_pass_stats_hooks());
  });
}

// A pitfall that came back although the base was warned: a read-only fork
// is asked once per run and signature for a different, higher-level
// strategy. No fork, no reply or a blank one leaves the stores unchanged.
void reflect_on_recurring_pitfall(const session::SessionRun& run, std::string_view gap_summary,
                                  std::set<std::string>& reflected_signatures) {
  const fs::path& root = run.context.project_root;
  std::optional<learning::Lesson> lesson;
  run_learning_hook([&] { lesson = learning::pending_reflections(root, gap_summary); });
  if (!lesson) return;
  const std::string signature = lesson->signature;
  if (!reflected_signatures.insert(signature).second) return;

  const learning::PostmortemPrompt postmortem = learning::build_postmortem_prompt(*lesson);
  std::optional<std::string> reply;
  {
    session::RunConsult consult(run);
    reply = consult->judge_text(fmt::format("{}\n\n{}", postmortem.system, postmortem.user), run.stop);
  }
  if (!reply || text::trim(*reply).empty()) return;
  bool stored = false;
  run_learning_hook([&] { stored = learning::record_reflection(root, signature, *reply); });
  if (stored) run.notice(std::string(i18n::t(kReflectionStoredKey)));
}

}  // namespace

std::size_t fix_round_budget(std::size_t downstream) { return downstream >= 2 ? 3 : 2; }

session::ReworkTurnOutcome summon(const session::SessionRun& run, std::string_view seat, state::Phase phase,
                                  std::string_view prompt) {
  run.notice(i18n::t_args("director_notice.summon", {seat}));
  std::string directive = team_craft_prompt(run.context.project_root, seat, prompt, run.session.session_id());
  return session::run_rework_turn(run, phase, std::move(directive));
}

session::ReworkTurnOutcome build_heartbeat(const platform::Clock& clock, std::chrono::seconds period,
                                           const events::EventSink& sink, std::string_view title,
                                           const std::function<session::ReworkTurnOutcome()>& turn) {
  if (period <= std::chrono::seconds::zero()) return turn();
  const platform::Clock::time_point start = clock.now();
  const auto due = [&](std::uint64_t tick) { return start + period * static_cast<std::int64_t>(tick); };

  // The next tick to report; a tick is reported exactly once, by whichever
  // side gets to it first.
  std::mutex mutex;
  std::uint64_t next_tick = 1;
  const auto report = [&](std::uint64_t tick) {
    sink.emit(events::Log{i18n::t_args("director_notice.still_building",
                                       {title, std::to_string(period.count() * static_cast<std::int64_t>(tick))})});
  };

  std::jthread timer([&](std::stop_token stop) {
    for (;;) {
      std::uint64_t tick = 0;
      {
        std::lock_guard lock(mutex);
        tick = next_tick;
      }
      if (!clock.wait_until(due(tick), stop)) return;
      std::lock_guard lock(mutex);
      if (next_tick != tick) continue;
      report(tick);
      ++next_tick;
    }
  });

  std::optional<session::ReworkTurnOutcome> result;
  std::exception_ptr failure;
  try {
    result = turn();
  } catch (...) {
    failure = std::current_exception();
  }
  const platform::Clock::time_point end = clock.now();
  timer.request_stop();
  timer.join();
  if (failure) std::rethrow_exception(failure);

  // Ticks that fell due while the turn ran but that the timer had not woken
  // for yet (a simulated clock jumps past several at once).
  for (std::uint64_t tick = next_tick; due(tick) <= end; ++tick) report(tick);
  return std::move(*result);
}

StepOutcome drive_build_step(const session::SessionRun& run, const phases::RoutePlan& route,
                             const plan::PlanStep& step, std::string_view progress,
                             std::set<std::string>& reflected_signatures, std::size_t downstream,
                             session::EarlyForks* seats_ahead) {
  const fs::path& root = run.context.project_root;
  const std::size_t budget = fix_round_budget(downstream);
  const std::string_view seat = plan::seat_id(step.seat);
  // The step's tool calls are reported under the phase its seat's work belongs to.
  const state::Phase phase = plan::seat_phase(step.seat);
  const StepFrame frame{step_goal_frame(run.context.requirement), one_step_notice(route.depth), step.title, progress};

  std::string lessons;
  run_learning_hook([&] { lessons = learning::relevant_lessons_for_prompt(root, run.context.requirement); });
  std::string prompt = first_prompt(frame, lessons);
  // Every round's integrity check compares against this one snapshot.
  const verify::TestSurface baseline = verify::snapshot_test_surface(root);

  StepOutcome outcome;
  std::vector<std::string> last_gaps;
  for (std::size_t round = 0; round <= budget; ++round) {
    if (round > 0) {
      // A stopped run sends the base nothing further.
      if (run.stop.stop_requested()) break;
      if (run.past_deadline()) {
        run.notice(std::string(i18n::t(kFixRoundsSkipped)));
        break;
      }
    }

    session::ReworkTurnOutcome turn = build_heartbeat(run.clock, kBuildHeartbeatPeriod, run.sink(), step.title,
                                                      [&] { return summon(run, seat, phase, prompt); });
    if (turn.drove) outcome.drove = true;
    if (!text::trim(turn.reply).empty()) outcome.reply = std::move(turn.reply);
    run_learning_hook([&] { pipeline::record_dev_errors_note(run.context, turn.failed_tool_outputs); });

    // The seats' processes come up while the runtime proof runs (mostly a
    // wait on the app) rather than beside the build and tests, which want
    // the processor; their questions are built only at the gate's review,
    // from the tree as it is then.
    StepCheckers checkers;
    if (seats_ahead != nullptr)
      checkers.after_build_checks = [&] {
        *seats_ahead = early_review_forks(run, director_review_team(run, route.team));
      };
    StepCheck check = verify_step_acceptance(run, route, step, checkers);
    for (std::string& violation : verify::check_test_integrity(root, baseline)) {
      run.notice("floor · " + violation);
      check.gaps.push_back(std::move(violation));
      check.passed = false;
    }

    // A check that passed proves nothing when no turn worked on the step and
    // no check positively held.
    if (check.passed && (outcome.drove || check.positive_evidence)) {
      run_learning_hook([&] { learning::reward_on_pass(root, last_gaps); });
      signal_first_pass(run, route, step.seat, round == 0);
      outcome.gaps.clear();
      outcome.accepted = true;
      outcome.made_progress = true;
      return outcome;
    }

    if (seats_ahead != nullptr) *seats_ahead = {};
    const std::string gap_summary = fmt::format("{}", fmt::join(check.gaps, "; "));
    run_learning_hook([&] { learning::penalise_on_fail(root, check.gaps); });
    run_learning_hook([&] { reflect_on_recurring_pitfall(run, gap_summary, reflected_signatures); });
    last_gaps = std::move(check.gaps);

    if (round < budget) {
      std::string recurring;
      run_learning_hook([&] { recurring = learning::build_recurring_errors_block(root, gap_summary); });
      prompt = fix_directive(frame, gap_summary, recurring, plan::describe_evidence(step));
    }
  }

  if (outcome.drove) signal_first_pass(run, route, step.seat, false);
  outcome.gaps = std::move(last_gaps);
  outcome.accepted = false;
  outcome.made_progress = false;
  return outcome;
}

}  // namespace tolvar::agent::director
