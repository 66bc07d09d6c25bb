#include "tui/commands/completion.hpp"

namespace tolvar::tui {

// The popups come with the slash table; until then neither ever opens.

std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view candidate) {
  if (candidate.starts_with(query)) return 0;
  return std::nullopt;
}

std::vector<std::string> complete_mention(const App&) { return {}; }
std::vector<PaletteItem> complete_slash(const App&) { return {}; }
void move_mention_selection(App&, PopupDirection) {}
void move_palette_selection(App&, PopupDirection) {}
void accept_mention(App&) {}
void tab_complete(App&) {}

}  // namespace tolvar::tui
