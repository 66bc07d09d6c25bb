/*
 * Tells the user how a requirement was understood, in two separate steps. The plan analysis
 * classifies the text locally, turns the phases missing from the profile into skip entries and
 * shows one line if there are any. The intake analysis asks the base for a structured plan and
 * prints it as a short list; it changes no skip list and returns nothing.
 */
#include "agent/pipeline/intake.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent/pipeline/blocks.hpp"
#include "agent/team/domain.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

constexpr std::string_view kIntakeFirstLineKey = "plan.intake_reviewing";

constexpr std::string_view kIntakeInstructions =
    "You are a senior product director receiving a build request for a COMMERCIAL product. Analyze it and "
    "produce a crisp plan: the product type, rough complexity (simple/medium/complex), the 3–6 CORE features "
    "that must be built, and the key risks. Be concrete, no fluff. JSON shape: {\"product_type\": \"…\", "
    "\"complexity\": \"simple|medium|complex\", \"core_features\": [\"…\", …], \"key_risks\": [\"…\", …]}";

// Counts risks actually printed, so blank entries do not use up a place.
constexpr std::size_t kShownRisks = 3;

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

}  // namespace

// The two lists differ on purpose. With pipeline phases A, B, C, a profile that runs only A and
// run_skip {"B"}, skipped becomes {B, C} while skip becomes {"B", "C"}, B not being added twice.
PlanAnalysis analyse_plan(TaskProfile profile, const std::vector<std::string>& run_skip) {
  PlanAnalysis analysis;
  analysis.skip = run_skip;
  for (const state::Phase phase : state::kAllPhases) {
    if (std::find(profile.phases.begin(), profile.phases.end(), phase) != profile.phases.end()) continue;
    analysis.skipped.push_back(phase);
    const std::string_view name = state::phase_name(phase);
    if (std::find(analysis.skip.begin(), analysis.skip.end(), name) == analysis.skip.end())
      analysis.skip.emplace_back(name);
  }
  // Moved only after the loop, which still reads profile.phases.
  analysis.profile = std::move(profile);
  return analysis;
}

std::optional<std::string> task_line(const PlanAnalysis& analysis) {
  if (analysis.skipped.empty()) return std::nullopt;
  std::vector<std::string_view> names;
  for (const state::Phase phase : analysis.skipped) names.push_back(state::phase_name(phase));
  return i18n::t_args("plan.dynamic", {team::task_kind_name(analysis.profile.kind), analysis.profile.note,
                                       fmt::format("{}", fmt::join(names, " / "))});
}

PlanAnalysis run_plan_analysis(const AgentRunner& runner, std::string_view requirement) {
  // Classifies the requirement passed in, which may differ from the runner's own, while the skip
  // list comes from the runner.
  PlanAnalysis analysis = analyse_plan(team::classify_domain(requirement), runner.skip);
  if (auto line = task_line(analysis)) runner.say(std::move(*line));
  return analysis;
}

std::string intake_summary(const team::IntakePlan& plan) {
  std::string out = std::string(i18n::t("plan.intake_header")) + "\n";
  const std::string product = trimmed(plan.product_type);
  // Complexity is shown only as part of the product line, so a blank product type hides it too.
  if (!product.empty()) {
    const std::string complexity = trimmed(plan.complexity);
    const std::string complexity_text =
        complexity.empty() ? std::string() : i18n::t_args("plan.intake_complexity", {complexity});
    out += i18n::t_args("plan.intake_product", {product, complexity_text}) + "\n";
  }
  if (!plan.core_features.empty()) {
    std::vector<std::string> features;
    for (const auto& feature : plan.core_features)
      if (auto text = trimmed(feature); !text.empty()) features.push_back(std::move(text));
    out += i18n::t_args("plan.intake_features", {fmt::format("{}", fmt::join(features, "、"))}) + "\n";
  }
  std::size_t risks = 0;
  for (const auto& risk : plan.key_risks) {
    // Example: {"a", " ", "b", "c", "d"} prints a, b and c; the blank is passed over and d falls
    // beyond the limit.
    if (risks == kShownRisks) break;
    const std::string text = trimmed(risk);
    if (text.empty()) continue;
    out += i18n::t_args("plan.intake_risk", {text}) + "\n";
    ++risks;
  }
  out += i18n::t("plan.intake_footer");
  return out;
}

void run_intake_analysis(const AgentRunner& runner, std::stop_token stop) {
  // Checked before anything is said, so an offline run does not announce an analysis that will not
  // take place.
  if (!runner.runtime || runner.runtime->is_offline()) return;
  runner.say(std::string(i18n::t(kIntakeFirstLineKey)));
  // The base's own reading of what was asked: the runner's requirement, not a
  // requirement extended for this call.
  auto plan = ask_advisory_json<team::IntakePlan>(runner, kIntakeInstructions, "需求:" + runner.requirement, stop);
  if (!plan || stop.stop_requested()) return;
  runner.say(intake_summary(*plan));
}

}  // namespace tolvar::agent::pipeline
