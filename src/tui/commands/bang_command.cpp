#include "tui/commands/bang_command.hpp"

namespace tolvar::tui {

// Shell commands from the composer come with the command table; until then a
// "!" line is an ordinary line.
std::optional<Action> run_bang_command(App&, std::string_view) { return std::nullopt; }

}  // namespace tolvar::tui
