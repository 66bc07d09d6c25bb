#pragma once

// The classification of a requirement: its task kind, the phases that kind
// runs through, and a one-line note shown to the user.

#include <algorithm>
#include <string>
#include <vector>

#include "agent/state/phase.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::team {

struct TaskProfile {
  TaskKind kind = TaskKind::Greenfield;
  std::vector<state::Phase> phases;
  std::string note;

  bool includes(state::Phase phase) const { return std::find(phases.begin(), phases.end(), phase) != phases.end(); }
  // Whether any of `spec`, `frontend` and `backend` is in the list.
  bool needs_implementation() const {
    return includes(state::Phase::Spec) || includes(state::Phase::Frontend) || includes(state::Phase::Backend);
  }
};

}  // namespace tolvar::agent::team
