#include "tui/commands/slash_command.hpp"

#include <string>

#include "core/text.hpp"
#include "tui/app/run_control.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

// The least command set: `/run <requirement>` starts a run; any other slash
// line goes on as an ordinary line until the command table lands.
std::optional<Action> try_slash_command(App& app, std::string_view line, Instant now) {
  if (!(line == "/run" || line.starts_with("/run "))) return std::nullopt;
  push_message(app, ChatRole::You, std::string(line));
  std::string requirement(text::trim(line.substr(4)));
  if (requirement.empty()) return Action{Action::None{}};
  reset_run_state(app, now);
  return Action{Action::Submit{std::move(requirement)}};
}

}  // namespace tolvar::tui
