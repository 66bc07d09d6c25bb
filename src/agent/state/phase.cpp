/*
 * Finds a phase by exact, case-sensitive match in the table that `phase_name` indexes.
 */
#include "agent/state/phase.hpp"

namespace tolvar::agent::state {

std::optional<Phase> phase_from_name(std::string_view name) {
  for (const auto& [phase, wire] : json_enum_names(Phase{}))
    if (wire == name) return phase;
  return std::nullopt;
}

}  // namespace tolvar::agent::state
