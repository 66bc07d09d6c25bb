#pragma once

// Run endings as the road makes them from what its drivers came to, shared
// by the tests that render them on each surface.

#include <string>
#include <utility>
#include <vector>

#include "agent/road/finishing.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/road/outcome.hpp"
#include "agent/state/run_outcome.hpp"

namespace tolvar::app::commands::ending_fixtures {

using agent::state::RunOutcome;
using agent::state::RunVerdict;

struct Ending {
  std::string name;
  RunOutcome outcome;
  RunVerdict verdict;
};

inline agent::road::FinishResult judged(bool passed, std::string score, bool pack) {
  agent::road::FinishResult result;
  result.gate_ran = true;
  result.gate = {std::move(score), passed, passed ? std::vector<std::string>{} : std::vector<std::string>{
                                                                                     "Real source code present: none"}};
  result.pack_written = pack;
  if (!pack) result.pack_failure = "release/ is not writable";
  return result;
}

// The endings as the road makes them from what its drivers came to.
inline std::vector<Ending> recorded_endings() {
  agent::road::FinishRequest clean;
  agent::road::FinishRequest unsettled;
  unsettled.settled_clean = false;
  unsettled.withheld_reason = "1 of 3 plan step(s) not done";
  agent::road::FinishResult unchecked;
  agent::road::FinishResult unverified = judged(true, "97", false);
  unverified.runtime_withheld = "1 of 4 declared route(s) missing or failing: DELETE /api/notes/1 → 500";
  unverified.failed_routes = {"DELETE /api/notes/1 → 500"};
  return {
      {"pass", agent::road::finished_outcome(clean, judged(true, "93", true), true), RunVerdict::Passed},
      {"fail", agent::road::finished_outcome(clean, judged(false, "71", false), true), RunVerdict::NotPassed},
      {"withheld", agent::road::finished_outcome(unsettled, judged(true, "90", false), true), RunVerdict::Withheld},
      {"withheld, no pack", agent::road::finished_outcome(clean, judged(true, "90", false), true), RunVerdict::Withheld},
      {"not checked", agent::road::finished_outcome(clean, unchecked, true), RunVerdict::NotChecked},
      {"gate passed, app not verified", agent::road::finished_outcome(clean, unverified, true), RunVerdict::Withheld},
      {"halted", agent::road::stopped_outcome("no real source file was written", true), RunVerdict::NotPassed},
  };
}

// Every ending that prints next steps: the recorded ones, and the single-shot
// pipeline's and a lone gate's.
inline std::vector<Ending> endings_with_next_steps() {
  std::vector<Ending> endings = recorded_endings();
  agent::pipeline::PipelineOutcome short_of_delivery;
  short_of_delivery.phase = agent::state::Phase::Frontend;
  if (auto ending = agent::road::pipeline_outcome(short_of_delivery, true))
    endings.push_back({"stopped short of delivery", *ending, RunVerdict::NotPassed});
  agent::pipeline::PipelineOutcome delivered;
  delivered.phase = agent::state::Phase::Delivery;
  delivered.quality = agent::quality::GateVerdict{"64", false, {"Real source code present: none"}};
  if (auto ending = agent::road::pipeline_outcome(delivered, false))
    endings.push_back({"offline delivery, gate failed", *ending, RunVerdict::NotPassed});
  endings.push_back({"held at the continuous gate",
                     agent::road::held_at_gate_outcome(
                         agent::quality::GateVerdict{"94", false, {"Build & test results: 3 of 4 steps passed"}}),
                     RunVerdict::NotPassed});
  endings.push_back({"lone gate failed",
                     agent::road::gate_outcome(agent::quality::GateVerdict{"70", false, {"Build & test results: none"}},
                                               true),
                     RunVerdict::NotPassed});
  endings.push_back(
      {"lone gate passed", agent::road::gate_outcome(agent::quality::GateVerdict{"95", true, {}}, true),
       RunVerdict::Passed});
  return endings;
}

}  // namespace tolvar::app::commands::ending_fixtures
