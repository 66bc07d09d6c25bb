#pragma once

// What driving one plan step, a plan or a goal comes to.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/team/recipes.hpp"

namespace tolvar::agent::director {

struct StepOutcome {
  std::string reply;              // the step's last non-empty base reply
  std::vector<std::string> gaps;  // typed gap evidence (build) or floor corroboration (review)
  bool accepted = false;          // the step passed its acceptance
  bool drove = false;             // a turn actually worked on it
  bool made_progress = false;     // it moved the build forward
};

// The findings that held a build back, as one line: each named (the first
// line of each, the first few in full, then how many more).
std::string withheld_findings_text(const std::vector<std::string>& findings);

struct Completed {
  std::string reply;  // the last reply of the base
  // Why the build did not pass its checks (plan steps not done, quality
  // findings left, delivery withheld, or no check ran at all); none when it
  // settled clean or nothing was to be built.
  std::optional<std::string> not_passed{};
  // The success recipe of a clean plan, drawn up while the base could be
  // asked; recorded only once the road delivers the build.
  std::optional<team::Recipe> recipe{};
  bool operator==(const Completed&) const = default;
};
struct Failed {
  std::string message;  // for the user
  bool operator==(const Failed&) const = default;
};
// The scheduler declined; the caller falls back to one end-to-end turn.
struct Unavailable {
  std::string reply;
  bool operator==(const Unavailable&) const = default;
};
using ScheduleOutcome = std::variant<Completed, Failed, Unavailable>;

}  // namespace tolvar::agent::director
