/*
 * Settles on one total per turn, the reported sum or else the estimate, and logs it unless it is
 * zero.
 */
#include "agent/phases/turn_usage.hpp"

#include <algorithm>
#include <limits>

#include "agent/state/usage_log.hpp"

namespace tolvar::agent::phases {

void record_turn_usage(std::string_view backend, const events::EventSink& sink,
                       const std::optional<std::pair<std::uint32_t, std::uint32_t>>& usage, std::uint64_t estimate) {
  std::uint64_t total = estimate;
  if (usage) {
    sink.emit(events::TurnUsage{usage->first, usage->second, std::nullopt});
    // Widened before adding, since two large 32-bit counts could wrap.
    total = static_cast<std::uint64_t>(usage->first) + usage->second;
  }
  if (total == 0) return;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The cap makes the narrowing cast keep its value.
  state::append_usage_record(backend, state::Phase::Frontend, static_cast<std::uint32_t>(std::min(total, kMax)));
}

}  // namespace tolvar::agent::phases
