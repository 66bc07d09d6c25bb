#pragma once

// The composer's two completion popups: @-mentions of project files and the
// slash-command palette. The key handler moves and accepts them; the
// renderer asks for their rows every frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// One row of the slash-command palette.
struct PaletteItem {
  std::string name;  // without the slash
  std::string help;
  std::optional<std::string> args_hint;
  bool operator==(const PaletteItem&) const = default;
};

enum class PopupDirection : std::uint8_t { Up, Down };

// How well `query` matches `candidate`, higher is better; none when it does
// not match at all.
std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view candidate);

// Project files matching the @-word before the cursor, best first (at most 50).
std::vector<std::string> complete_mention(const App& app);

// Commands matching a composer line that starts with "/", best first.
std::vector<PaletteItem> complete_slash(const App& app);

void move_mention_selection(App& app, PopupDirection direction);
void move_palette_selection(App& app, PopupDirection direction);
void accept_mention(App& app);

}  // namespace tolvar::tui
