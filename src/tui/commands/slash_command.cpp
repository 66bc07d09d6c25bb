/*
 * Echoes a slash line to the transcript and resolves its verb, first in the command table, then as
 * a base id, and otherwise as an unknown command with a suggestion if one is close.
 */
#include "tui/commands/slash_command.hpp"

#include <string>

#include "host/driver.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/slash_dispatch.hpp"
#include "tui/completion/slash_table.hpp"

namespace tolvar::tui {

std::optional<Action> try_slash_command(App& app, std::string_view line, Instant now) {
  // Checked before the echo, so an ordinary line leaves the transcript untouched.
  if (!line.starts_with('/')) return std::nullopt;
  push_message(app, ChatRole::You, std::string(line));
  const SlashLine parsed = parse_slash_line(line);
  if (const SlashCommand* command = find_slash_command(parsed.verb)) {
    // The table's name is passed, not the typed verb, because the dispatcher compares exact names.
    return dispatch_slash_command(app, command->name, parsed.args, now);
  }
  // A base id that has no row of its own ("claude-code") still switches.
  if (host::driver_for(parsed.verb)) return slash_backend(app, parsed.verb, now);

  const std::optional<std::string_view> suggestion = suggest_slash_command(parsed.verb);
  const std::string hint = suggestion ? i18n::t_args_in(app.lang, "slash.did_you_mean", {*suggestion}) : std::string();
  push_message(app, ChatRole::System, i18n::t_args_in(app.lang, "slash.unknown", {parsed.verb, hint}));
  return Action{Action::None{}};
}

}  // namespace tolvar::tui
