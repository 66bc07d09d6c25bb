#pragma once

// How a run understood its requirement, told to the user before any phase
// works: the plan analysis (task kind, the phases it skips, one "[plan]"
// line) and, on a base, the intake analysis (a short product sketch asked of
// the base and shown as a list). Neither step stops a run.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/state/phase.hpp"
#include "agent/team/task_kind.hpp"
#include "agent/team/task_profile.hpp"
#include "agent/team/verdicts.hpp"

namespace tolvar::agent::pipeline {

using team::TaskProfile;

struct PlanAnalysis {
  TaskProfile profile;
  std::vector<std::string> skip;      // the run's skip list, then the names added for the task kind
  std::vector<state::Phase> skipped;  // the phases the task kind does not run, in pipeline order
};

// The skip list of a call: `run_skip` as given, then each phase the profile
// does not run (in pipeline order) unless an entry with exactly its name is there.
PlanAnalysis analyse_plan(TaskProfile profile, const std::vector<std::string>& run_skip);

// "[plan] 动态规划:{kind} — {note};本次跳过 {a / b}", or none when nothing is skipped.
std::optional<std::string> task_line(const PlanAnalysis& analysis);

// Classifies `requirement`, builds the call's skip list and shows the task line.
PlanAnalysis run_plan_analysis(const AgentRunner& runner, std::string_view requirement);

// The base's reading of the requirement as the user sees it.
std::string intake_summary(const team::IntakePlan& plan);

// Asks the base (never the offline runtime) for its reading of the runner's
// requirement and shows it; any failure ends it silently after its first line.
void run_intake_analysis(const AgentRunner& runner, std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
