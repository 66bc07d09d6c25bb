#pragma once

// The two uses of success recipes: recall, which offers the stored recipe
// nearest to a new request to plan synthesis as a "## PRIOR" block, and
// distil, which records the plan of a build that delivered clean. Both fail
// open; neither ever affects a run.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/plan/plan.hpp"
#include "agent/team/recipes.hpp"
#include "agent/team/task_kind.hpp"
#include "core/json/codec.hpp"

namespace tolvar::agent::team {

inline constexpr std::size_t kMaxPriorChars = 1400;

// The tag of the read-only consult that enriches a recipe.
inline constexpr std::string_view kRecipeDistillTag = "recipe-distill";

// The instruction of that consult.
extern const std::string_view kRecipeDistillInstruction;

// The catalog key of the line shown once a clean build's recipe is recorded.
extern const std::string_view kRecipeLearnedKey;

// What the distil consult answers; both lists may be absent.
struct DistillReply {
  std::vector<std::string> patterns;
  std::vector<std::string> key_scaffold;

  static constexpr std::string_view json_name = "DistillReply";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("patterns", &DistillReply::patterns),
                           field("key_scaffold", &DistillReply::key_scaffold));
  }
};

// The reply read strictly (an object, or an array of the two lists); none
// when it is not one (a repeated key included).
std::optional<DistillReply> parse_distill_reply(std::string_view reply);

// One read-only consult of the base that must answer with one JSON object:
// given the instruction and the input, the object's text, or nothing when
// no usable answer came (fork refused, time-out, offline). The caller opens
// and closes the fork around it.
using JsonConsult = std::function<std::optional<std::string>(std::string_view instruction, std::string_view input)>;

// The prior text of the recipe in `dir` nearest to `query`, cut to 1400
// characters; nothing when no recipe is near enough. A recalled recipe's
// `times_reused` grows by one in the store; the text shows the counters from
// before this recall.
std::optional<std::string> recall_recipe(const std::filesystem::path& dir, const Fingerprint& query);

// The prior block of a plan synthesis prompt: the recalled text and an empty
// line, or "" when recipes are off or none is recalled.
std::string recipe_prior_block(const Fingerprint& query);

// Records a normalised `candidate` in `dir`: the nearest stored recipe gains
// a reuse win; a recipe with the identical fingerprint absorbs the candidate's
// lines and gains a clean build, else the candidate is appended with at least
// one clean build. False, touching nothing, when the candidate has no plan
// skeleton; true otherwise (even when the save fails).
bool distill_recipe(const std::filesystem::path& dir, const Recipe& candidate);

// "<seat> · <title>" for every done step in plan order; empty unless some
// done step is a build step. At most 16 lines of 160 characters.
std::vector<std::string> recipe_plan_skeleton(const std::vector<plan::PlanStep>& steps);

// The paths of the file-exists and file-contains evidence of the done build
// steps, in plan order, each once; at most 24 of 160 characters.
std::vector<std::string> recipe_key_scaffold(const std::vector<plan::PlanStep>& steps);

// A build that just delivered clean, as the distil step needs it.
struct CleanRun {
  std::string_view stack;  // the project's stack word ("node", …, "none")
  TaskKind kind = TaskKind::Greenfield;
  std::string_view requirement;
  const std::vector<plan::PlanStep>& steps;
};

// Records the recipe of a clean build in the user's store: the plan skeleton
// and evidence scaffold, enriched with the patterns and scaffold the base
// names through `consult` (skipped when the skeleton is empty; a failed or
// unreadable consult leaves the recipe without them). Emits the learned line
// on `sink` once the recipe is recorded. Never fails.
void distill_clean_run(const CleanRun& run, const JsonConsult& consult, const events::EventSink& sink);

// The input the distil consult is given for `steps`: their plan skeleton;
// none when recipes are off or no build step was done (nothing to ask).
std::optional<std::string> distill_input(const std::vector<plan::PlanStep>& steps);

// A distil consult asked before the build was known clean, with the input it
// was asked on, so a later distil takes its answer only for that input.
struct AskedDistill {
  std::string input;
  std::optional<std::string> answer;
};

// The two halves of that, for a road that decides the delivery after the
// base's session is over: the candidate recipe (the consult made while the
// session lives; none when recipes are off or no build step was done), and
// its recording with the learned line once the build is delivered.
std::optional<Recipe> distill_candidate(const CleanRun& run, const JsonConsult& consult);
void keep_clean_recipe(const Recipe& candidate, const events::EventSink& sink);

}  // namespace tolvar::agent::team
