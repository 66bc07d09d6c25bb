#include "agent/director/wrap_up.hpp"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "agent/adopt/detect.hpp"
#include "agent/learning/clusters.hpp"
#include "agent/learning/curation.hpp"
#include "agent/learning/tidy.hpp"
#include "agent/session/consult.hpp"
#include "agent/team/recipe_recall.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::director {

namespace {

constexpr std::string_view kMemoryReconciledKey = "learned.memory_reconciled";

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The verdicts of the first groups, keyed by the group's lesson; a group
// whose consult gives nothing (or only white space) is skipped.
std::map<std::string, std::string> ask_verdicts(const session::SessionRun& run,
                                                const std::vector<learning::LessonCluster>& groups) {
  std::map<std::string, std::string> verdicts;
  session::RunConsult consult(run);
  for (std::size_t i = 0; i < groups.size() && i < kMaxReconcileGroups; ++i) {
    const learning::LessonCluster& group = groups[i];
    const learning::CurationPrompt prompt = learning::build_curation_prompt(group.anchor, group.related);
    const std::optional<std::string> reply =
        consult->judge_text(fmt::format("{}\n\n{}", prompt.system, prompt.user), run.stop);
    if (!reply || is_blank(*reply)) continue;
    verdicts.insert_or_assign(learning::curation_lesson_id(learning::lesson_identity(group.anchor)),
                              std::string(learning::curation_verdict_name(learning::parse_curation_verdict(*reply))));
  }
  return verdicts;
}

}  // namespace

void reconcile_memory(const session::SessionRun& run) {
  try {
    const std::filesystem::path& root = run.context.project_root;
    const std::vector<learning::LessonCluster> groups = learning::consolidate_lessons(root);
    if (groups.empty()) return;
    std::map<std::string, std::string> verdicts = ask_verdicts(run, groups);
    if (verdicts.empty()) return;
    learning::tidy_learned_store(root, learning::recorded_verdicts(std::move(verdicts)));
    run.notice(std::string(i18n::t(kMemoryReconciledKey)));
  } catch (const std::exception&) {
    // Memory upkeep is advice for later runs; this one is already decided.
  }
}

namespace {

std::optional<std::string> ask_recipe_fork(const session::SessionRun& run, std::string_view instruction,
                                           std::string_view input) {
  // The plan steps it is given are all it distils from.
  session::RunConsult fork(run, session::ForkContext::Fresh);
  return fork->judge_json(instruction, std::string(input), run.stop);
}

}  // namespace

std::optional<team::AskedDistill> ask_recipe_ahead(const session::SessionRun& run,
                                                   const std::vector<plan::PlanStep>& steps) {
  try {
    std::optional<std::string> input = team::distill_input(steps);
    if (!input) return std::nullopt;
    std::optional<std::string> answer = ask_recipe_fork(run, team::kRecipeDistillInstruction, *input);
    return team::AskedDistill{std::move(*input), std::move(answer)};
  } catch (const std::exception&) {
    // Not asked: the recipe asks again once the build is known clean.
    return std::nullopt;
  }
}

std::optional<team::Recipe> success_recipe_candidate(const session::SessionRun& run, team::TaskKind kind,
                                                     const std::vector<plan::PlanStep>& steps,
                                                     const std::optional<team::AskedDistill>& ahead) {
  try {
    const std::string stack(adopt::stack_word(adopt::detect_stack(run.context.project_root)));
    const team::CleanRun clean{stack, kind, run.context.requirement, steps};
    const team::JsonConsult consult = [&run, &ahead](std::string_view instruction,
                                                     std::string_view input) -> std::optional<std::string> {
      if (ahead && instruction == team::kRecipeDistillInstruction && ahead->input == input) return ahead->answer;
      return ask_recipe_fork(run, instruction, input);
    };
    return team::distill_candidate(clean, consult);
  } catch (const std::exception&) {
    // A recipe only guides later plans; losing one costs nothing now.
    return std::nullopt;
  }
}

void record_success_recipe(const session::SessionRun& run, team::TaskKind kind,
                           const std::vector<plan::PlanStep>& steps) {
  if (const std::optional<team::Recipe> candidate = success_recipe_candidate(run, kind, steps))
    team::keep_clean_recipe(*candidate, run.sink());
}

learning::RoutedSizing routed_sizing(const phases::RoutePlan& route) {
  const learning::RoutedDepth depth = route.depth == phases::Depth::Fast   ? learning::RoutedDepth::Fast
                                      : route.depth == phases::Depth::Deep ? learning::RoutedDepth::Deep
                                                                           : learning::RoutedDepth::Standard;
  return {std::string(phases::request_class_name(route.request_class)), depth};
}

learning::SizeRank observed_size_tier(const std::vector<plan::PlanStep>& steps) {
  std::size_t built = 0;
  for (const plan::PlanStep& step : steps)
    if (step.kind == plan::StepKind::Build && step.status == plan::StepStatus::Done) ++built;
  if (built == 0) return learning::SizeRank::Trivial;
  return built == 1 ? learning::SizeRank::Light : learning::SizeRank::Heavy;
}

void calibrate_schedule_sizing(const session::SessionRun& run, const phases::RoutePlan& route,
                               const std::vector<plan::PlanStep>& steps) {
  try {
    learning::intent_kind_name(run.context.project_root, routed_sizing(route), observed_size_tier(steps));
  } catch (const std::exception&) {
    // A lost sample only blunts the calibration.
  }
}

void wrap_up_schedule(const session::SessionRun& run, const phases::RoutePlan& route,
                      const std::vector<plan::PlanStep>& steps, bool clean) {
  if (clean && route.depth != phases::Depth::Fast) {
    reconcile_memory(run);
    record_success_recipe(run, route.kind, steps);
  }
  calibrate_schedule_sizing(run, route, steps);
}

}  // namespace tolvar::agent::director
