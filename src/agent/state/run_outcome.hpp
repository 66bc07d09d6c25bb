#pragma once

// How a run ended, as every surface tells it: the command line's last lines,
// the terminal UI's banner, title row and status page. The record is made
// once, where the run's road ends, and only rendered elsewhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/state/next_step.hpp"

namespace tolvar::agent::state {

enum class RunVerdict {
  Passed,      // the quality gate ran on what was built and passed
  NotPassed,   // the gate ran and did not pass, or nothing real was built
  Withheld,    // the build did not settle clean: delivery was held back
  NotChecked,  // no gate ran on this run's work
};

// "passed", "not_passed", "withheld", "not_checked".
std::string_view run_verdict_name(RunVerdict verdict);
std::optional<RunVerdict> parse_run_verdict(std::string_view name);

// The one mapping from a quality gate report to a verdict: no report read
// means nothing was checked.
RunVerdict verdict_of_gate(bool report_read, bool passed);

struct RunOutcome {
  RunVerdict verdict = RunVerdict::NotChecked;
  std::string score = "?";            // the gate's score when it ran
  std::string reason;                 // why it did not pass, in one line; empty when it passed
  std::vector<std::string> failures;  // each finding that failed, in the gate's order
  std::vector<NextStep> next_steps;   // each told in the form its surface types
  bool gate_ran = false;              // a quality gate report of this run was read
  bool reached_delivery = false;      // the run got as far as its delivery step
  bool delivered = false;             // a proof pack of this run is on disk
  bool halted = false;                // a hard stop ended it before anything was judged
  bool fails_command = false;         // the command that ran it exits 1

  bool passed() const { return verdict == RunVerdict::Passed; }
  bool operator==(const RunOutcome&) const = default;
};

}  // namespace tolvar::agent::state
