#include "tui/commands/work_commands.hpp"

namespace tolvar::tui {

std::optional<Action> dispatch_work_command(App&, std::string_view, std::string_view, Instant) { return std::nullopt; }

}  // namespace tolvar::tui
