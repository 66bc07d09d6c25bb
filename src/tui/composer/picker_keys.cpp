/*
 * Drives the set-up picker in two steps: a language row is applied and saved and leads to the base
 * rows, and a base row ends the set-up through finish. Esc goes from the base rows back to the
 * languages, and from there it quits or cancels. A base that is not ready keeps the picker open
 * with a notice in picker_notice, which the next cursor move clears.
 */
#include "tui/composer/picker_keys.hpp"

#include <exception>

#include "agent/state/user_config.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/base_choice.hpp"
#include "tui/app/probe_detail.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace {

using input::KeyCode;

// Clears the notice but not picker_blocked_once, so moving away from a warned base and back does
// not by itself bring the warning up again.
void select(App& app, std::size_t index) {
  app.picker_index = index;
  app.picker_cursor_moved = true;
  app.picker_notice.reset();
}

// The returned view points into one of the arguments, so both strings must outlive its use.
std::string_view hint_or(const std::string& hint, const std::string& detail) { return hint.empty() ? detail : hint; }

Action finish(App& app, const std::optional<std::string>& base) {
  sync_base_model(app, base);
  app.setup_done = true;
  app.setup_reopened = false;
  show_greeting(app);
  return Action{Action::PickerDone{}};
}

Action choose_language(App& app, i18n::Lang lang) {
  // The language is switched before anything else, so the base picker and a possible failure
  // notice use the new one.
  app.lang = lang;
  i18n::set_lang(lang);
  app.user_config.lang = std::string(i18n::code(lang));
  std::optional<std::string> failure;
  try {
    agent::state::save_user_config(app.user_config, app.config_path);
  } catch (const std::exception& error) {
    // A failed save does not undo the choice: the language applies to this run, and the message is
    // shown above the base rows.
    failure = error.what();
  }
  open_picker(app, PickerKind::Base);
  if (failure) app.picker_notice = i18n::t_args_in(app.lang, "config.save_failed_note", {*failure});
  return none();
}

Action choose_base(App& app, const PickerItem& row) {
  // A row without a base finishes the set-up with no base chosen and skips the login checks.
  if (!row.base) return finish(app, std::nullopt);
  switch (row.login_state) {
    case login::kReady: break;
    case login::kNotLoggedIn:
      // The first Enter on a base that is not logged in only warns and remembers it. A second
      // Enter on the same base goes through, while Enter on another such base warns afresh.
      if (app.picker_blocked_once != row.base) {
        app.picker_blocked_once = row.base;
        app.picker_notice = i18n::t_args_in(app.lang, "picker.block.not_logged_in",
                                            {row.label, hint_or(row.login_command, row.display)});
        return none();
      }
      app.picker_blocked_once.reset();
      break;
    // Unlike a missing login, this cannot be confirmed with a second Enter.
    case login::kNotInstalled:
      app.picker_notice = i18n::t_args_in(app.lang, "picker.block.not_installed",
                                          {row.label, hint_or(row.install_command, row.display)});
      return none();
    default:
      // Not probed yet: the user may choose it anyway; the first turn tells.
      break;
  }
  return finish(app, row.base);
}

}  // namespace

Action handle_picker_key(App& app, const input::KeyPress& key) {
  const std::size_t count = app.picker_items.size();
  // Zero for keys that are not characters, so the letter and digit tests below cannot match them.
  const char32_t c = key.code == KeyCode::Char ? key.ch : 0;
  if (key.code == KeyCode::Esc) {
    if (app.picker_kind == PickerKind::Language) {
      // The first start has no chat to go back to; a set-up opened again
      // from the chat is cancelled, and the chat stays as it was.
      if (!app.setup_reopened) {
        app.quit = true;
        return Action{Action::Consumed{}};
      }
      app.setup_reopened = false;
      app.setup_done = true;
      push_message(app, ChatRole::System, std::string(i18n::t_in(app.lang, "tui.setup_cancelled")));
      return Action{Action::Consumed{}};
    }
    open_picker(app, PickerKind::Language);
    return none();
  }
  // An empty list stops here, because the modulo and count - 1 below need at least one row.
  if (count == 0) return none();
  const std::size_t current = std::min(app.picker_index, count - 1);
  // Moves wrap around: with three rows, Down from 2 gives 0, and Up from 0 gives (0 + 3 - 1) % 3 =
  // 2.
  if (key.code == KeyCode::Down || c == U'j' || c == U'J') select(app, (current + 1) % count);
  else if (key.code == KeyCode::Up || c == U'k' || c == U'K') select(app, (current + count - 1) % count);
  else if (key.code == KeyCode::Home || key.code == KeyCode::PageUp) select(app, 0);
  else if (key.code == KeyCode::End || key.code == KeyCode::PageDown) select(app, count - 1);
  else if (c >= U'1' && c <= U'9' && static_cast<std::size_t>(c - U'0') <= count) select(app, c - U'1');
  else if (key.code == KeyCode::Enter) {
    // A copy, so the row stays valid even if opening the next picker refills picker_items.
    const PickerItem row = app.picker_items[current];
    if (row.language) return choose_language(app, *row.language);
    return choose_base(app, row);
  }
  return none();
}

void show_greeting(App& app) {
  // The flag outlives the set-up, so reopening and finishing it again does not repeat the
  // greeting.
  if (app.greeted) return;
  app.greeted = true;
  push_message(app, ChatRole::Tolvar, i18n::t_args_in(app.lang, "greeting.main", {app.worker_label}));
  push_message(app, ChatRole::System, std::string(i18n::t_in(app.lang, "greeting.examples")));
}

}  // namespace tolvar::tui
