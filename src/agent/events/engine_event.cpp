#include "agent/events/engine_event.hpp"

namespace tolvar::agent::events {

void RecordingSink::emit(EngineEvent event) noexcept {
  try {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  } catch (...) {
    // A sink never fails towards the caller.
  }
}

std::vector<EngineEvent> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace tolvar::agent::events
