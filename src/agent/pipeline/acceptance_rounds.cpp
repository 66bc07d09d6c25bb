/*
 * Drives the repair loop of the delivery: measure the open endpoints and criteria, have a worker
 * fix them, measure again. The loop itself works through a set of step functions and keeps the
 * criteria's state in a small class; the last function binds those steps to the real runner,
 * services and worker. It ends when nothing is open, when a fix did not lower the number of open
 * items, when the cycles are used up, or on a stop request.
 */
#include "agent/pipeline/acceptance_rounds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "agent/pipeline/acceptance_review.hpp"
#include "agent/pipeline/delivery_phase.hpp"
#include "agent/quality/slug.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

// The format text supplies the first bullet and the separator the others, so gaps a and b become
// "- a" and "- b" on two lines.
phases::PromptPair acceptance_fix_prompt(const std::vector<std::string>& gaps, std::string_view requirement) {
  return {fmt::format("以下是已确认的计划里要求、但当前代码尚未满足的项(接口未实现 / 验收标准未达标)。"
                      "**只补齐这些,不要重写已经正常的代码。** 全部补完后再对照一遍。\n\n未达标项:\n- {}",
                      join(gaps, "\n- ")),
          fmt::format("补齐 {} 的未达标项。", requirement)};
}

namespace {

// Where the acceptance criteria stand: never judged, or the unmet lines of
// the last review that gave a verdict.
class CriteriaStanding {
 public:
  // Holds the steps by reference, so they must outlive this object.
  explicit CriteriaStanding(const AcceptanceRoundSteps& steps) : steps_(steps) {}

  // Asks the review in the first cycle, and later while a criterion is open.
  void recheck(bool first) {
    // If the first review gave no verdict, later cycles do not ask again; once the unmet list is
    // empty, it is settled as well.
    if (!first && (!judged_ || unmet_.empty())) return;
    // A later review without a verdict leaves the earlier unmet lines standing, so a failed
    // request never looks like progress.
    if (auto seen = steps_.review()) {
      unmet_ = std::move(*seen);
      judged_ = true;
    }
  }
  bool judged() const { return judged_; }
  const std::vector<std::string>& unmet() const { return unmet_; }

 private:
  const AcceptanceRoundSteps& steps_;
  bool judged_ = false;
  std::vector<std::string> unmet_;
};

// Takes the endpoints by value because the caller still needs its own list, without the criteria,
// for the notes.
std::vector<std::string> open_items(std::vector<std::string> endpoints, const std::vector<std::string>& unmet) {
  for (const auto& line : unmet)
    if (std::find(endpoints.begin(), endpoints.end(), line) == endpoints.end()) endpoints.push_back(line);
  return endpoints;
}

// The closing line for nothing left open: all met only when a review judged the criteria.
void say_closed(const AcceptanceRoundSteps& steps, const CriteriaStanding& criteria) {
  steps.say(std::string(i18n::t(criteria.judged() ? "delivery.acceptance_closed" : "delivery.acceptance_endpoints_done")));
}

void note_open(const AcceptanceRoundSteps& steps, const std::vector<std::string>& endpoints,
               const CriteriaStanding& criteria) {
  if (!endpoints.empty()) steps.gap_note(endpoints);
  if (!criteria.unmet().empty()) steps.unmet_note(criteria.unmet());
}

}  // namespace

void run_acceptance_rounds(const AcceptanceRoundSteps& steps, std::stop_token stop) {
  CriteriaStanding criteria(steps);
  std::size_t last_count = std::numeric_limits<std::size_t>::max();
  for (unsigned cycle = 1; cycle <= kAcceptanceCycles; ++cycle) {
    if (stop.stop_requested()) return;
    std::vector<std::string> endpoints = steps.endpoint_gaps();
    criteria.recheck(cycle == 1);
    // Measuring can take long, and a stopped review gives no verdict. Without this check its
    // missing lines could pass for nothing left open.
    if (stop.stop_requested()) return;
    const std::vector<std::string> gaps = open_items(endpoints, criteria.unmet());
    if (gaps.empty()) {
      // Nothing open in the first cycle ends silently, as no round was announced.
      if (cycle > 1) say_closed(steps, criteria);
      return;
    }
    // Counts of 5, 3, 3 lead to two fixes and then the open notes, since the third count did not
    // fall. The test looks at the number of items, not at which ones they are.
    if (cycle > 1 && gaps.size() >= last_count) {
      note_open(steps, endpoints, criteria);
      return;
    }
    last_count = gaps.size();
    steps.say(i18n::t_args("delivery.acceptance_round", {std::to_string(cycle), std::to_string(kAcceptanceCycles),
                                                         std::to_string(gaps.size())}));
    steps.fix(gaps);
  }
  // The loop ends right after a fix, so one more measurement is needed to report what that last
  // fix achieved.
  if (stop.stop_requested()) return;
  const auto endpoints = steps.endpoint_gaps();
  criteria.recheck(false);
  if (stop.stop_requested()) return;
  if (endpoints.empty() && criteria.unmet().empty()) say_closed(steps, criteria);
  else note_open(steps, endpoints, criteria);
}

void close_acceptance_gaps(const AgentRunner& runner, const StretchServices& services, std::stop_token stop) {
  const std::string slug = quality::resolve_slug(runner);
  AcceptanceRoundSteps steps;
  steps.endpoint_gaps = [&] { return services.planned_endpoint_status(runner.project_root, slug); };
  std::uint64_t review_round = 0;
  // Numbers the reviews actually asked for, not the cycles, and one that returns no verdict uses
  // up its number too.
  steps.review = [&] { return review_acceptance(runner, slug, ++review_round, services, stop); };
  steps.fix = [&](const std::vector<std::string>& gaps) {
    // Without a runtime nothing is repaired; if the count then stays the same, the next cycle ends
    // the loop with the notes.
    if (!runner.runtime) return;
    // The worker's result is dropped because success is judged by the next measurement.
    auto prompt = acceptance_fix_prompt(gaps, runner.requirement);
    (void)run_phase_worker(std::move(prompt.system), std::move(prompt.user), runner, *runner.runtime,
                           state::Phase::Backend, stop);
  };
  steps.gap_note = [&](const std::vector<std::string>& gaps) { acceptance_gap_note(runner, gaps); };
  steps.unmet_note = [&](const std::vector<std::string>& unmet) {
    runner.say(i18n::t_args("delivery.acceptance_unmet", {std::to_string(unmet.size()), join(unmet, "\n- ")}));
  };
  steps.say = [&](std::string line) { runner.say(std::move(line)); };
  // The steps capture locals of this function by reference, which holds because the rounds run to
  // their end inside this call.
  run_acceptance_rounds(steps, stop);
}

}  // namespace tolvar::agent::pipeline
