#include "tui/commands/page_commands.hpp"

namespace tolvar::tui {

std::optional<Action> dispatch_page_command(App&, std::string_view, std::string_view, Instant) { return std::nullopt; }

}  // namespace tolvar::tui
