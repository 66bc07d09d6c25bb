#include "tui/commands/submission.hpp"

#include <utility>

#include "tui/app/chat_record.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

Action submit_line(App& app, std::string line, Instant) {
  push_message(app, ChatRole::You, line);
  if (app.active_gate != UiGate::None) {
    if (line == "c" || line == "C") {
      const UiGate gate = std::exchange(app.active_gate, UiGate::None);
      app.gate_choice.reset();
      return Action{Action::Continue{gate}};
    }
    return Action{Action::Revise{std::move(line)}};
  }
  record_chat_message(app, "user", line);
  save_current_chat(app);
  return Action{Action::Chat{std::move(line)}};
}

}  // namespace tolvar::tui
