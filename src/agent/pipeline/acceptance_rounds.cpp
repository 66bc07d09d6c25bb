#include "agent/pipeline/acceptance_rounds.hpp"

#include <fmt/format.h>

#include <limits>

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

phases::PromptPair acceptance_fix_prompt(const std::vector<std::string>& gaps, std::string_view requirement) {
  return {fmt::format("以下是已确认的计划里要求、但当前代码尚未满足的项(接口未实现 / 验收标准未达标)。"
                      "**只补齐这些,不要重写已经正常的代码。** 全部补完后再对照一遍。\n\n未达标项:\n- {}",
                      join(gaps, "\n- ")),
          fmt::format("补齐 {} 的未达标项。", requirement)};
}

void run_acceptance_rounds(const AcceptanceRoundSteps& steps, std::stop_token stop) {
  std::size_t last_count = std::numeric_limits<std::size_t>::max();
  for (unsigned cycle = 1; cycle <= kAcceptanceCycles; ++cycle) {
    if (stop.stop_requested()) return;
    std::vector<std::string> gaps = steps.endpoint_gaps();
    const std::size_t endpoint_count = gaps.size();
    if (cycle == 1) steps.review(gaps);
    if (stop.stop_requested()) return;
    if (gaps.empty()) {
      if (cycle > 1) steps.say(std::string(i18n::t("delivery.acceptance_closed")));
      return;
    }
    if (cycle > 1 && endpoint_count >= last_count) {
      steps.gap_note(gaps);
      return;
    }
    last_count = endpoint_count;
    steps.say(i18n::t_args("delivery.acceptance_round", {std::to_string(cycle), std::to_string(kAcceptanceCycles),
                                                         std::to_string(gaps.size())}));
    steps.fix(gaps);
  }
  if (stop.stop_requested()) return;
  const auto remaining = steps.endpoint_gaps();
  if (!remaining.empty()) steps.gap_note(remaining);
  else steps.say(std::string(i18n::t("delivery.acceptance_endpoints_done")));
}

void close_acceptance_gaps(const AgentRunner& runner, const StretchServices& services, std::stop_token stop) {
  const std::string slug = quality::resolve_slug(runner);
  AcceptanceRoundSteps steps;
  steps.endpoint_gaps = [&] { return services.planned_endpoint_status(runner.project_root, slug); };
  steps.review = [&](std::vector<std::string>& gaps) { review_acceptance(runner, slug, gaps, services, stop); };
  steps.fix = [&](const std::vector<std::string>& gaps) {
    if (!runner.runtime) return;
    auto prompt = acceptance_fix_prompt(gaps, runner.requirement);
    (void)run_phase_worker(std::move(prompt.system), std::move(prompt.user), runner, *runner.runtime,
                           state::Phase::Backend, stop);
  };
  steps.gap_note = [&](const std::vector<std::string>& gaps) { acceptance_gap_note(runner, gaps); };
  steps.say = [&](std::string line) { runner.say(std::move(line)); };
  run_acceptance_rounds(steps, stop);
}

}  // namespace tolvar::agent::pipeline
