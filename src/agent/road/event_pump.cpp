#include "agent/road/event_pump.hpp"

#include <ostream>
#include <utility>
#include <variant>

namespace tolvar::agent::road {

EventPump::EventPump(std::ostream& err, EventFormat format, EventStyle style)
    : channel_(std::make_shared<platform::Channel<events::EngineEvent>>()) {
  printer_ = std::jthread([channel = channel_, &err, format = std::move(format), style] {
    // The base's streamed text ends where it ends; the next line of another
    // kind starts on a line of its own instead of being glued to it.
    bool mid_line = false;
    while (auto event = channel->pop()) {
      const std::string line = format(*event, style);
      if (line.empty()) continue;
      const bool streamed_text = std::holds_alternative<events::Stream>(*event) &&
                                 std::holds_alternative<runtime::StreamEvent::Text>(std::get<events::Stream>(*event).event.value);
      if (mid_line && !streamed_text && line.front() != '\n') err << '\n';
      err << line;
      err.flush();
      mid_line = line.back() != '\n';
    }
  });
}

EventPump::~EventPump() { finish(); }

events::EventSink EventPump::sink() const {
  // The sink keeps only a weak hold: a runner that outlives the pump drops its events.
  std::weak_ptr<platform::Channel<events::EngineEvent>> weak = channel_;
  return events::EventSink([weak](events::EngineEvent event) {
    if (const auto channel = weak.lock()) channel->push(std::move(event));
  });
}

void EventPump::finish() {
  channel_->close();
  if (printer_.joinable()) printer_.join();
}

std::unique_ptr<EventPump> spawn_event_pump(pipeline::AgentRunner& runner, std::ostream& err, EventFormat format,
                                            EventStyle style) {
  auto pump = std::make_unique<EventPump>(err, std::move(format), style);
  runner.events = pump->sink();
  return pump;
}

}  // namespace tolvar::agent::road
