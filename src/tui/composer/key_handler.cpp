/*
 * Routes one key press to the key map of the screen in front and, for the composer, turns it into
 * edits, scrolling, menu choices or a submission. handle_key first rewrites raw control characters
 * and puts the cursor on a character boundary. composer_key then works out the open popups once,
 * offers the key to the gate menu and dispatches what is left. Flags kept in App between calls
 * (quit_armed, rewind_armed, esc_armed_at) give a second Esc a meaning the first one lacked.
 */
#include "tui/composer/key_handler.hpp"

#include <algorithm>
#include <string>

#include "core/text.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/run_control.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/bang_command.hpp"
#include "tui/commands/slash_command.hpp"
#include "tui/commands/submission.hpp"
#include "tui/completion/completion.hpp"
#include "tui/composer/chips.hpp"
#include "tui/composer/gate_menu.hpp"
#include "tui/composer/history.hpp"
#include "tui/composer/kill_ring.hpp"
#include "tui/composer/line_editor.hpp"
#include "tui/composer/navigation.hpp"
#include "tui/composer/picker_keys.hpp"
#include "tui/composer/tab_complete.hpp"
#include "tui/composer/text_positions.hpp"
#include "tui/composer/transcript_search.hpp"
#include "tui/composer/view_keys.hpp"

namespace tolvar::tui {

namespace {

using input::KeyCode;
using input::KeyPress;
using input::Modifiers;

constexpr auto kCancelWindow = std::chrono::seconds(3);

// Control characters that arrive as characters are the keys they stand for.
KeyPress normalised(KeyPress key) {
  if (key.code != KeyCode::Char || input::has(key.modifiers, Modifiers::Control)) return key;
  const char32_t c = key.ch;
  if (c >= 32 && c != 127) return key;
  if (c == 0) return KeyPress::character(U' ', key.modifiers | Modifiers::Control);
  if (c == 8 || c == 127) return KeyPress::of(KeyCode::Backspace, key.modifiers);
  if (c == 9) return KeyPress::of(KeyCode::Tab, key.modifiers);
  if (c == 13) return KeyPress::of(KeyCode::Enter, key.modifiers);
  if (c == 27) return KeyPress::of(KeyCode::Esc, key.modifiers);
  // 28 to 31 become Ctrl+4 to Ctrl+7: 29 gives '4' + 1, which is '5'.
  if (c >= 28) return KeyPress::character(U'4' + (c - 28), key.modifiers | Modifiers::Control);
  // The rest are letters: 3 + 96 is 99, 'c', so a raw 3 reaches the Ctrl+C branch. 8, 9 and 13
  // were taken out above, but 10 becomes Ctrl+J, which types a line feed.
  return KeyPress::character(c + 96, key.modifiers | Modifiers::Control);
}

// The modifiers the key maps look at.
struct Mods {
  bool shift;
  bool ctrl;
  bool alt;
  explicit Mods(const KeyPress& key)
      : shift(input::has(key.modifiers, Modifiers::Shift)),
        ctrl(input::has(key.modifiers, Modifiers::Control)),
        alt(input::has(key.modifiers, Modifiers::Alt)) {}
  bool ctrl_alt_only() const { return ctrl && alt && !shift; }
};

// The completion popups as they stand before the key.
struct Popups {
  bool mention = false;
  bool slash = false;
};

// At most one popup counts as open: the slash list is asked for only when no mention matches, so a
// mention wins.
Popups open_popups(const App& app) {
  Popups popups;
  popups.mention = !complete_mention(app).empty();
  if (!popups.mention) popups.slash = !complete_slash(app).empty();
  return popups;
}

void push_system(App& app, std::string_view key) { push_message(app, ChatRole::System, std::string(i18n::t_in(app.lang, key))); }

// Leaves esc_armed_at alone: the armed cancel of a busy run lapses by time, not by typing.
void disarm(App& app) {
  app.quit_armed = false;
  app.rewind_armed = false;
  app.draft_kept_noted = false;
}

// Typing ends history browsing and takes back a pending quit or rewind, so the next Esc counts as
// a first one again.
void type_char(App& app, char32_t ch, Instant now) {
  disarm(app);
  app.history_index.reset();
  insert_at_cursor(app, ch, now);
}

// One row less than the viewport, but at least 1: 24 rows scroll by 23, and 0 or 1 row still
// scrolls by 1. The test guards the unsigned subtraction at 0.
std::size_t page_rows(const App& app) { return std::max<std::size_t>(app.viewport_rows > 0 ? app.viewport_rows - 1 : 0, 1); }
// Signed, because callers negate it to scroll down.
long half_page(const App& app) { return static_cast<long>(std::max<std::size_t>(app.viewport_rows / 2, 1)); }

bool browsing(const App& app) { return app.history_index.has_value(); }

// A lone "/" only opens the palette: Enter there runs nothing until the
// user has moved the highlight to a command (the first row is a base switch,
// which would otherwise be one stray keystroke away).
bool lone_slash_unchosen(const App& app) { return app.input == "/" && app.palette_sel == 0; }

// A partial slash verb completes to the highlighted command, so `/cla`
// and Enter runs `/claude`; a verb that names a command or a base stays.
void complete_partial_verb(App& app) {
  const std::string_view text = app.input;
  if (!text.starts_with('/')) return;
  const std::string_view verb_text = text.substr(1);
  std::size_t pos = 0;
  while (pos < verb_text.size()) {
    // White space after the slash means the verb is finished and arguments follow, so the text
    // stays as typed.
    if (is_white_space(text::next_code_point(verb_text, pos))) return;
  }
  const std::vector<PaletteItem> items = complete_slash(app);
  if (items.empty()) return;
  const std::string verb = text::to_lower_ascii(verb_text);
  // An exact name must win over the highlight, or a full command that is also the start of a
  // longer one could run the wrong row.
  if (std::any_of(items.begin(), items.end(), [&](const PaletteItem& item) { return item.name == verb; })) return;
  if (host::driver_for(verb)) return;
  // The highlight may stand past the end of the current list, so it is clamped to the last item.
  app.input = "/" + items[std::min(app.palette_sel, items.size() - 1)].name;
  app.cursor = app.input.size();
}

// The order matters: a partial verb is completed first, then the line is expanded, and the undo
// snapshot is taken before clear_input empties the composer. Everything after that works on the
// copy in `line`.
Action submit(App& app, Instant now) {
  if (lone_slash_unchosen(app)) return none();
  complete_partial_verb(app);
  const std::string line = expand_chips(app, text::trim(app.input));
  // The submitted text is an undo step of its own, so Ctrl+Z brings it back
  // even when it was typed in one burst.
  if (!app.input.empty()) {
    app.last_snapshot_at.reset();
    push_undo_snapshot(app, now);
  }
  clear_input(app);
  // Offline, the reply to a requirement offers to run it on the templates:
  // Enter on the empty input takes the offer; any typed line drops it.
  std::optional<std::string> offered = std::exchange(app.offered_run, std::nullopt);
  if (line.empty()) {
    if (!offered) return none();
    const std::string run = "/run " + *offered;
    // Recorded as if typed, so Up recalls the accepted offer like any other command.
    record_input_history(app, run);
    if (auto action = try_slash_command(app, run, now)) return std::move(*action);
    return none();
  }
  app.scroll_offset = 0;
  record_input_history(app, line);
  // Slash commands are tried first, then bang commands, and what neither takes goes to
  // submit_line. The history entry is already stored by then, so commands can be recalled too.
  if (auto action = try_slash_command(app, line, now)) return std::move(*action);
  if (auto action = run_bang_command(app, line)) return std::move(*action);
  return submit_line(app, line, now);
}

// Takes the first meaning that applies: dismiss the mention popup, cancel a busy run, recall a
// queued message, rewind, keep the draft, quit. Moving a branch changes what a second Esc does in
// the states below it.
Action on_esc(App& app, const Popups& popups, Instant now) {
  if (popups.mention) {
    app.mention_dismissed = true;
    return none();
  }
  if (is_busy(app)) {
    // A second Esc cancels only less than 3 seconds after the first; at exactly 3 seconds it arms
    // again. The test for now being no earlier than the armed time is needed because a negative
    // difference would also pass as less than the window.
    if (app.esc_armed_at && now >= *app.esc_armed_at && now - *app.esc_armed_at < kCancelWindow) {
      app.esc_armed_at.reset();
      return Action{Action::Cancel{}};
    }
    app.esc_armed_at = now;
    return none();
  }
  // The empty test comes first, so a draft is never replaced by a recalled message.
  if (app.input.empty() && recall_queued_message(app)) return none();
  if (app.input.empty() && has_rewind_target(app)) {
    if (app.rewind_armed) {
      app.rewind_armed = false;
      rewind_to_last_user_message(app);
    } else {
      app.rewind_armed = true;
      push_system(app, "tui.rewind.hint");
    }
    return none();
  }
  // Esc is also how a popup closes, so a reflexive second press must not
  // throw a typed draft away: with a draft, Esc never quits.
  if (!app.input.empty()) {
    app.quit_armed = false;
    // The exchange sets the flag and yields its old value, so the note is shown once and not again
    // until disarm clears it.
    if (!std::exchange(app.draft_kept_noted, true)) push_system(app, "quit.draft_kept");
    return none();
  }
  if (app.quit_armed) {
    app.quit = true;
    return Action{Action::Consumed{}};
  }
  app.quit_armed = true;
  push_system(app, "quit.confirm_running");
  return none();
}

// No branch here quits: a busy run is cancelled, a streaming reply settled, a draft cleared, and
// with nothing left to stop the user is only told which way to quit.
Action on_ctrl_c(App& app) {
  if (is_busy(app)) {
    clear_input(app);
    return Action{Action::Cancel{}};
  }
  if (app.thinking_active || app.text_streaming) {
    // A reply shown in place with no task behind it: settle it here.
    interrupt_chat_reply(app);
    app.thinking_active = false;
    app.thinking_since.reset();
    app.queued_messages.clear();
    clear_input(app);
    push_system(app, "run.cancelled");
    return none();
  }
  if (!app.input.empty()) {
    clear_input(app);
    return none();
  }
  push_system(app, "quit.use_command");
  return none();
}

// The gate-choice menu's keys; none when the key belongs to the composer.
std::optional<Action> gate_menu_key(App& app, const KeyPress& key, const Mods& mods) {
  // The menu takes keys only while the composer is empty; once there is text, digits, arrows and
  // Enter belong to the text.
  if (!app.input.empty() || !app.gate_choice || app.gate_choice->options.empty()) return std::nullopt;
  const std::size_t count = app.gate_choice->options.size();
  switch (key.code) {
    case KeyCode::Enter:
      if (mods.shift) return std::nullopt;
      return choose_gate_option(app, app.gate_choice_cursor);
    case KeyCode::Up:
    case KeyCode::Down: {
      const bool up = key.code == KeyCode::Up;
      if (mods.shift) {
        scroll_transcript(app, up ? 1 : -1);
        return none();
      }
      const std::size_t current = std::min(app.gate_choice_cursor, count - 1);
      // Wraps at both ends. Adding count before subtracting keeps the unsigned value from going
      // below 0: with 3 options, Up from 0 gives (0 + 3 - 1) % 3 = 2.
      app.gate_choice_cursor = up ? (current + count - 1) % count : (current + 1) % count;
      return none();
    }
    case KeyCode::Char:
      // Only digits with an option behind them are taken: with 3 options, 4 is typed into the
      // composer.
      if (key.ch >= U'1' && key.ch <= U'9' && static_cast<std::size_t>(key.ch - U'0') <= count) {
        return choose_gate_option(app, key.ch - U'1');
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

Action composer_char(App& app, const KeyPress& key, const Mods& mods, const Popups& popups, Instant now) {
  const char32_t c = key.ch;
  // The Ctrl+Alt chords are tested first because the Ctrl switch below looks at the letter alone
  // and would treat Ctrl+Alt+U as a kill to the line start.
  if (mods.ctrl_alt_only() && (c == U'b' || c == U'u')) {
    scroll_transcript(app, half_page(app));
    return none();
  }
  if (mods.ctrl_alt_only() && (c == U'd' || c == U'f')) {
    scroll_transcript(app, -half_page(app));
    return none();
  }
  if (mods.ctrl) {
    switch (c) {
      case U'a': app.cursor = 0; return none();
      case U'e': app.cursor = app.input.size(); return none();
      case U'c': return on_ctrl_c(app);
      case U'd':
        // Ctrl+D quits only from an empty composer; with text it does nothing, so a draft is not
        // lost.
        if (!app.input.empty()) return none();
        app.quit = true;
        return Action{Action::Consumed{}};
      case U'f': open_transcript_search(app); return none();
      case U'j':
        type_char(app, U'\n', now);
        return none();
      case U'k': kill_to_line_end(app, now); return none();
      case U'l': return Action{Action::Redraw{}};
      case U'o': app.expand_all = !app.expand_all; return none();
      case U'r':
        // Ctrl+R has two uses: folding wins whenever the transcript has a foldable entry, and the
        // history search opens only when there is none and no popup is open.
        if (has_foldable_entry(app)) toggle_latest_fold(app);
        else if (!popups.mention && !popups.slash) open_history_search(app);
        return none();
      case U'u': kill_to_line_start(app, now); return none();
      case U'w': delete_word_back(app, now); return none();
      case U'y': yank(app, now); return none();
      case U'z': undo(app); return none();
      default: return none();
    }
  }
  // Alt chords without a binding end here, so their letter is not typed as text.
  if (mods.alt) {
    if (c == U'y') yank_pop(app, now);
    if (c == U'z') redo(app);
    return none();
  }
  type_char(app, c, now);
  return none();
}

Action composer_key(App& app, const KeyPress& key, Instant now) {
  const Mods mods(key);
  const Popups popups = open_popups(app);
  // Keys other than the kill and yank chords end the chain, so the next kill starts a new ring
  // entry and Alt+Y stops cycling. Comparing ctrl with alt admits Ctrl+Y and Alt+Y but not
  // Ctrl+Alt+Y. This runs before the gate menu, whose early return would otherwise leave the chain
  // alive.
  const bool kill_or_yank = key.code == KeyCode::Char &&
                            ((mods.ctrl && !mods.alt && (key.ch == U'k' || key.ch == U'u' || key.ch == U'w')) ||
                             (key.ch == U'y' && mods.ctrl != mods.alt));
  if (!kill_or_yank) break_kill_chain(app);

  if (auto action = gate_menu_key(app, key, mods)) return std::move(*action);

  switch (key.code) {
    case KeyCode::Char: return composer_char(app, key, mods, popups, now);
    case KeyCode::Esc: return on_esc(app, popups, now);
    case KeyCode::Backspace:
      disarm(app);
      if (mods.alt) delete_word_back(app, now);
      else backspace(app, now);
      return none();
    case KeyCode::Delete:
      disarm(app);
      forward_delete(app, now);
      return none();
    case KeyCode::Enter:
      if (popups.mention && !mods.shift) {
        accept_mention(app);
        return none();
      }
      // In a key burst Enter counts as text, like Shift+Enter, and adds a line feed instead of
      // submitting.
      if (mods.shift || app.key_burst) {
        insert_at_cursor(app, U'\n', now);
        return none();
      }
      app.quit_armed = false;
      return submit(app, now);
    case KeyCode::Left:
      if (mods.ctrl || mods.alt) {
        // word_left_index only computes an offset, so the history and palette resets that
        // move_word_right does itself are made here.
        app.cursor = word_left_index(app);
        app.history_index.reset();
        app.palette_sel = 0;
      } else {
        move_cursor(app, -1);
      }
      return none();
    case KeyCode::Right:
      if (mods.ctrl || mods.alt) move_word_right(app);
      else move_cursor(app, 1);
      return none();
    case KeyCode::Up:
      // From the first row, Up on an empty composer tries a queued message before the history. The
      // palette is passed over while browsing, or a recalled slash command would open it and trap
      // the arrow there.
      if (mods.shift) scroll_transcript(app, 1);
      else if (popups.mention) move_mention_selection(app, PopupDirection::Up);
      else if (!browsing(app) && popups.slash) move_palette_selection(app, PopupDirection::Up);
      else if (!cursor_row_up(app)) {
        const bool recalled = !browsing(app) && app.input.empty() && recall_queued_message(app);
        if (!recalled) history_prev(app);
      }
      return none();
    // Mirrors Up, except that leaving the last row goes to newer history only while browsing;
    // otherwise the text stays put.
    case KeyCode::Down:
      if (mods.shift) scroll_transcript(app, -1);
      else if (popups.mention) move_mention_selection(app, PopupDirection::Down);
      else if (!browsing(app) && popups.slash) move_palette_selection(app, PopupDirection::Down);
      else if (!cursor_row_down(app) && browsing(app)) history_next(app);
      return none();
    case KeyCode::Home:
      // With no text to move in, Home and End scroll the transcript instead: scroll_max is the
      // oldest end, 0 the newest.
      if (!app.input.empty()) app.cursor = 0;
      else app.scroll_offset = app.scroll_max;
      return none();
    case KeyCode::End:
      if (!app.input.empty()) app.cursor = app.input.size();
      else app.scroll_offset = 0;
      return none();
    case KeyCode::PageUp: scroll_transcript(app, static_cast<long>(page_rows(app))); return none();
    case KeyCode::PageDown: scroll_transcript(app, -static_cast<long>(page_rows(app))); return none();
    case KeyCode::Tab:
      if (popups.mention) accept_mention(app);
      else if (popups.slash) tab_complete(app);
      return none();
    case KeyCode::BackTab: cycle_trust_mode(app); return none();
    default: return none();
  }
}

}  // namespace

Action handle_key(App& app, KeyPress key, Instant now) {
  key = normalised(key);
  // Other writers of the composer may leave the cursor anywhere: every
  // edit below relies on it standing on a character boundary.
  app.cursor = text::floor_char_boundary(app.input, std::min(app.cursor, app.input.size()));
  // Tested before the screen is chosen, so F1 toggles the help flag even in the picker, a page or
  // a search.
  if (key.code == KeyCode::F && key.function == 1) {
    app.help_open = !app.help_open;
    app.help_scroll = 0;
    return none();
  }
  // The order is the precedence: the first state that is set gets the key. Help comes last before
  // the composer, so a page or a search keeps its keys while the help flag is set.
  if (!app.setup_done) return handle_picker_key(app, key);
  if (app.page) return handle_page_key(app, key);
  if (app.transcript_search) return handle_transcript_search_key(app, key);
  if (app.history_search) return handle_history_search_key(app, key);
  if (app.help_open) return handle_help_key(app, key);
  return composer_key(app, key, now);
}

}  // namespace tolvar::tui
