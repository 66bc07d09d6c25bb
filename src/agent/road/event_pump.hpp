#pragma once

// The pump that carries a run's events to the surface printing them: every
// event sent to its sink is handed, in order, on a thread of its own, to the
// surface's formatter and the text written to a stream.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>

#include "agent/events/engine_event.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "platform/channel.hpp"

namespace tolvar::agent::road {

// How a surface shows a run's events.
struct EventStyle {
  // The command approves each gate itself (`--mode auto`): a gate that opens
  // is no place to stop, and its approval is said by the command.
  bool gates_approved_automatically = false;
};

// The line(s) a surface prints for one event ("" for kinds it does not show).
using EventFormat = std::function<std::string(const events::EngineEvent& event, EventStyle style)>;

// Prints every event sent to its sink on `err`, in order, on a thread of its
// own, until `finish` (or destruction) closes the channel and the thread has
// printed what was left. Events sent after that are dropped.
class EventPump {
 public:
  EventPump(std::ostream& err, EventFormat format, EventStyle style = {});
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  events::EventSink sink() const;
  // Closes the channel and waits until every event sent before has been printed.
  void finish();

 private:
  std::shared_ptr<platform::Channel<events::EngineEvent>> channel_;
  std::jthread printer_;
};

// Replaces the runner's sink with the pump's.
std::unique_ptr<EventPump> spawn_event_pump(pipeline::AgentRunner& runner, std::ostream& err, EventFormat format,
                                            EventStyle style = {});

}  // namespace tolvar::agent::road
