/*
 * Keeps the list of submitted lines, walks it with an index and filters it by a case-insensitive
 * substring. While history_index is set the composer is browsing, and history_draft holds the text
 * to come back to. The search works on its own copy of the entries, so it must be opened before
 * refresh or accept, which do nothing otherwise.
 */
#include "tui/composer/history.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

#include "core/atomic_write.hpp"
#include "core/text.hpp"
#include "tui/render/text_measure.hpp"

namespace tolvar::tui {

namespace {

constexpr std::uint16_t kComposerMaxRows = 6;

// The result stays within 1 to 6, so going from 8 wrapped rows to 7 counts as no change of height.
std::uint16_t composer_rows(const App& app) {
  return std::clamp<std::uint16_t>(wrapped_rows(app.input, app.composer_width), 1, kComposerMaxRows);
}

// Replaces the composer text, asking for a full repaint when the box changes height.
void show(App& app, std::string text) {
  const std::uint16_t before = composer_rows(app);
  app.input = std::move(text);
  app.cursor = app.input.size();
  if (composer_rows(app) != before) app.terminal_contaminated = true;
}

void save_history(const App& app) {
  try {
    const nlohmann::json array(app.input_history);
    const std::filesystem::path path = input_history_path(app.project_root);
    std::filesystem::create_directories(path.parent_path());
    // Written through a temporary file, so a crash mid-write never leaves a
    // truncated history behind.
    write_atomic(path, array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (const std::exception&) {
    // The history is a convenience: the in-memory list stays right.
  }
}

}  // namespace

std::filesystem::path input_history_path(const std::filesystem::path& project_root) {
  return project_root / ".tolvar" / "input-history.txt";
}

void record_input_history(App& app, std::string_view submitted) {
  if (text::trim(submitted).empty()) return;
  // Stops at the maximum instead of wrapping to 0. A repeat of the newest entry is counted too, as
  // the duplicate check comes later.
  if (app.submit_count < UINT64_MAX) ++app.submit_count;
  if (!app.input_history.empty() && app.input_history.back() == submitted) return;
  app.input_history.emplace_back(submitted);
  if (app.input_history.size() > kInputHistoryCap) {
    // Drops from the front, the oldest end: with 101 entries and a cap of 100, one goes.
    app.input_history.erase(app.input_history.begin(),
                            app.input_history.begin() + static_cast<long>(app.input_history.size() - kInputHistoryCap));
  }
  // Without a project root the history lives in memory only.
  if (!app.project_root.empty()) save_history(app);
}

void history_prev(App& app) {
  if (app.input_history.empty()) return;
  // The draft is saved only when browsing starts, or a second press would overwrite it with a
  // recalled entry. At index 0 further presses stay on the oldest entry.
  if (!app.history_index) {
    app.history_draft = app.input;
    app.history_index = app.input_history.size() - 1;
  } else if (*app.history_index > 0) {
    --*app.history_index;
  }
  *app.history_index = std::min(*app.history_index, app.input_history.size() - 1);
  show(app, app.input_history[*app.history_index]);
}

void history_next(App& app) {
  if (!app.history_index) return;
  // With 3 entries, index 1 moves on to 2; from 2 the test 3 < 3 fails and the draft returns.
  if (*app.history_index + 1 < app.input_history.size()) {
    ++*app.history_index;
    show(app, app.input_history[*app.history_index]);
    return;
  }
  app.history_index.reset();
  show(app, app.history_draft.value_or(""));
  app.history_draft.reset();
}

void open_history_search(App& app) {
  if (app.input_history.empty()) return;
  HistorySearch search;
  for (auto it = app.input_history.rbegin(); it != app.input_history.rend(); ++it) {
    // Keeps the first sight of each text, walking from the newest: a, b, c, b becomes b, c, a.
    if (std::find(search.entries.begin(), search.entries.end(), *it) == search.entries.end()) search.entries.push_back(*it);
  }
  app.history_search = std::move(search);
  refresh_history_search(app);
}

void refresh_history_search(App& app) {
  if (!app.history_search) return;
  HistorySearch& search = *app.history_search;
  const std::string query = text::to_lower(search.query);
  search.matches.clear();
  for (std::size_t i = 0; i < search.entries.size(); ++i) {
    // An empty query is found at position 0 of every entry, so it lists them all.
    if (text::to_lower(search.entries[i]).find(query) != std::string::npos) search.matches.push_back(i);
  }
  // A narrower query can leave the selection past the end, so it falls back to the first match.
  if (search.current >= search.matches.size()) search.current = 0;
}

void accept_history_search(App& app) {
  if (!app.history_search) return;
  // Moved out so that the search can be closed first; with no match the composer text stays as it
  // was.
  const HistorySearch search = std::move(*app.history_search);
  app.history_search.reset();
  if (search.current >= search.matches.size()) return;
  app.input = search.entries[search.matches[search.current]];
  app.cursor = app.input.size();
  app.history_index.reset();
  app.palette_sel = 0;
  app.mention_sel = 0;
}

}  // namespace tolvar::tui
