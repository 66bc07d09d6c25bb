/*
 * Applies one key press to whichever view holds the keyboard, changing the App in place and
 * returning none(). The help overlay and the text page share one scroll calculation. The two
 * searches share a pattern: edit the query, go back to the first match, then recompute the
 * matches. The page and search handlers dereference their view's state at once, so they may be
 * called only while that view is open.
 */
#include "tui/composer/view_keys.hpp"

#include <algorithm>
#include <optional>

#include "core/text.hpp"
#include "tui/composer/history.hpp"
#include "tui/composer/transcript_search.hpp"

namespace tolvar::tui {

namespace {

using input::KeyCode;
using input::Modifiers;

bool ctrl(const input::KeyPress& key) { return input::has(key.modifiers, Modifiers::Control); }
bool alt(const input::KeyPress& key) { return input::has(key.modifiers, Modifiers::Alt); }
// Shift is not tested, so capitals still count as typed text.
bool plain_char(const input::KeyPress& key) { return key.code == KeyCode::Char && !ctrl(key) && !alt(key); }
bool ctrl_letter(const input::KeyPress& key, char32_t letter) {
  return key.code == KeyCode::Char && ctrl(key) && !alt(key) && key.ch == letter;
}

void drop_last_char(std::string& text) {
  if (text.empty()) return;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to remove a whole code point: for C3 A9
  // the cut moves from A9 to C3 and both bytes go.
  std::size_t cut = text.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.erase(cut);
}

}  // namespace

namespace {

// The scroll keys the help overlay and text pages share: the new first row
// shown, or none when the key is not one of them.
std::optional<std::size_t> view_scroll(const input::KeyPress& key, std::size_t scroll, std::size_t bottom) {
  const char32_t c = key.code == KeyCode::Char ? key.ch : 0;
  // Signed, so that moving up from the top goes below zero and is clamped: PageUp at row 4 gives
  // -6, then 0. An unsigned value would wrap and land at the bottom.
  long next = static_cast<long>(scroll);
  if (key.code == KeyCode::Up || c == U'k' || c == U'K') next -= 1;
  else if (key.code == KeyCode::Down || c == U'j' || c == U'J') next += 1;
  else if (key.code == KeyCode::PageUp) next -= 10;
  else if (key.code == KeyCode::PageDown || c == U' ') next += 10;
  else if (key.code == KeyCode::Home || c == U'g') next = 0;
  else if (key.code == KeyCode::End || c == U'G') next = static_cast<long>(bottom);
  else return std::nullopt;
  return static_cast<std::size_t>(std::clamp(next, 0L, static_cast<long>(bottom)));
}

}  // namespace

Action handle_help_key(App& app, const input::KeyPress& key) {
  if (key.code == KeyCode::Esc) {
    app.help_open = false;
  } else if (const auto scroll = view_scroll(key, app.help_scroll, app.help_scroll_max)) {
    app.help_scroll = static_cast<std::uint16_t>(*scroll);
  }
  return none();
}

Action handle_page_key(App& app, const input::KeyPress& key) {
  App::TextPage& page = *app.page;
  const char32_t c = key.code == KeyCode::Char ? key.ch : 0;
  if (key.code == KeyCode::Esc || c == U'q' || c == U'Q') {
    app.page.reset();
  } else if (const auto scroll = view_scroll(key, page.scroll, page.max_scroll)) {
    page.scroll = *scroll;
  }
  return none();
}

Action handle_transcript_search_key(App& app, const input::KeyPress& key) {
  TranscriptSearch& search = *app.transcript_search;
  if (key.code == KeyCode::Esc) {
    app.transcript_search.reset();
    // `search` refers into the optional just emptied, so nothing below may run after the reset.
    return none();
  }
  if (key.code == KeyCode::Enter || key.code == KeyCode::Down || ctrl_letter(key, U'n')) {
    step_search_match(app, 1);
  } else if (key.code == KeyCode::Up || ctrl_letter(key, U'p')) {
    step_search_match(app, -1);
  } else if (key.code == KeyCode::Backspace) {
    drop_last_char(search.query);
    // The refresh resets only an index that is out of range, so a changed query needs this to
    // start at its first match.
    search.current = 0;
    refresh_search_matches(app);
  } else if (plain_char(key)) {
    text::append_utf8(search.query, key.ch);
    search.current = 0;
    refresh_search_matches(app);
  } else {
    // A key with no meaning here must not reach the centring below, which would move the
    // transcript.
    return none();
  }
  centre_current_match(app);
  return none();
}

Action handle_history_search_key(App& app, const input::KeyPress& key) {
  HistorySearch& search = *app.history_search;
  const std::size_t count = search.matches.size();
  if (key.code == KeyCode::Esc) {
    app.history_search.reset();
  } else if (key.code == KeyCode::Enter) {
    accept_history_search(app);
  } else if (key.code == KeyCode::Up || ctrl_letter(key, U'p')) {
    // Adding `count` first keeps the unsigned index from wrapping: with 3 matches, 0 steps back to
    // (0 + 3 - 1) % 3 = 2. The guard avoids a modulo by zero.
    if (count > 0) search.current = (search.current + count - 1) % count;
  } else if (key.code == KeyCode::Down || ctrl_letter(key, U'n') || ctrl_letter(key, U'r')) {
    if (count > 0) search.current = (search.current + 1) % count;
  } else if (key.code == KeyCode::Backspace) {
    drop_last_char(search.query);
    search.current = 0;
    refresh_history_search(app);
  } else if (plain_char(key)) {
    text::append_utf8(search.query, key.ch);
    search.current = 0;
    refresh_history_search(app);
  }
  return none();
}

}  // namespace tolvar::tui
