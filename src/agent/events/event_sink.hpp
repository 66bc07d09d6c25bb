#pragma once

// The sink of a run's events, shared by copy between the tasks of a run and
// callable from any thread. Emitting never waits for a reader and never fails
// towards the caller; a sink made without a listener drops every event.

#include <functional>
#include <memory>
#include <utility>

#include "agent/events/engine_event.hpp"

namespace tolvar::agent::events {

class EventSink {
 public:
  // Delivers one event; must be safe to call from any thread and must not block
  // on a reader (push into an unbounded channel, record, print).
  using Deliver = std::function<void(EngineEvent)>;

  // A sink that drops every event.
  EventSink() = default;
  explicit EventSink(Deliver deliver)
      : deliver_(deliver ? std::make_shared<const Deliver>(std::move(deliver)) : nullptr) {}

  void emit(EngineEvent event) const {
    if (!deliver_) return;
    try {
      (*deliver_)(std::move(event));
    } catch (...) {
      // A listener's failure is the listener's; the run goes on.
    }
  }

  bool has_listener() const noexcept { return deliver_ != nullptr; }

 private:
  std::shared_ptr<const Deliver> deliver_;
};

}  // namespace tolvar::agent::events
