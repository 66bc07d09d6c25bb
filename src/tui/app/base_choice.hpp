#pragma once

// Choosing the base the UI works with: the first-run picker's two lists and
// making a base (or none) the active one. The system holds no model of its
// own: the model, context window and reasoning effort the base is
// configured with are read and shown, never set.

#include <optional>
#include <string>
#include <vector>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// The three base rows (`bases`) from the stored results, or the three
// language rows.
std::vector<PickerItem> picker_items(bool bases, const std::vector<BaseProbeRow>& probes);

// Fresh rows of `kind`, the cursor on the first usable base or on the
// language in use.
void open_picker(App& app, PickerKind kind);

// The row the base list highlights until the user moves: the first base that
// is ready or still being probed, else the way on without one (Offline). A
// newcomer with no base installed can then press Enter straight through.
std::size_t first_usable_base_row(const std::vector<PickerItem>& rows);

// Makes `base` ("claude-code", "codex", "opencode"; none for no base) the
// active one, stores the choice in the user configuration and says what the
// base is configured with. A failed save is a notice; nothing else fails.
void sync_base_model(App& app, const std::optional<std::string>& base);

}  // namespace tolvar::tui
