#pragma once

// The composer's input history: every submitted line, recalled with Up and
// Down and searched with Ctrl+R, kept per project in
// `.tolvar/input-history.txt` (one compact JSON array of strings, oldest first).

#include <filesystem>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

inline constexpr std::size_t kInputHistoryCap = 100;

std::filesystem::path input_history_path(const std::filesystem::path& project_root);

// Counts the submission and stores it unless it repeats the newest entry,
// then rewrites the history file; a write failure is ignored.
void record_input_history(App& app, std::string_view submitted);

// Up on the first row: the next older entry (saving the composer as the
// draft when browsing starts). Down on the last row: the next newer entry,
// or the draft back past the newest.
void history_prev(App& app);
void history_next(App& app);

// Ctrl+R: a search over the distinct entries, newest first.
void open_history_search(App& app);
void refresh_history_search(App& app);
// The current match into the composer; the search closes either way.
void accept_history_search(App& app);

}  // namespace tolvar::tui
