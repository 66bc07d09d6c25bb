#include "tui/composer/key_handler.hpp"

#include <string>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/run_control.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/bang_command.hpp"
#include "tui/commands/slash_command.hpp"
#include "tui/commands/submission.hpp"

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
  if (c >= 28) return KeyPress::character(U'4' + (c - 28), key.modifiers | Modifiers::Control);
  return KeyPress::character(c + 96, key.modifiers | Modifiers::Control);
}

void delete_last_character(std::string& text) {
  while (!text.empty()) {
    const unsigned char last = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((last & 0xC0) != 0x80) return;  // stopped at the first byte of the character
  }
}

void push_system(App& app, std::string_view key) { push_message(app, ChatRole::System, std::string(i18n::t_in(app.lang, key))); }

Action submit(App& app, Instant now) {
  std::string line = std::string(text::trim(app.input));
  app.input.clear();
  app.cursor = 0;
  app.quit_armed = false;
  if (line.empty()) return Action{Action::None{}};
  if (auto action = try_slash_command(app, line, now)) return std::move(*action);
  if (auto action = run_bang_command(app, line)) return std::move(*action);
  return submit_line(app, std::move(line), now);
}

Action on_esc(App& app, Instant now) {
  if (is_busy(app)) {
    if (app.esc_armed_at && now - *app.esc_armed_at < kCancelWindow) {
      app.esc_armed_at.reset();
      return Action{Action::Cancel{}};
    }
    app.esc_armed_at = now;
    return Action{Action::Consumed{}};
  }
  if (app.quit_armed) {
    app.quit = true;
    return Action{Action::Consumed{}};
  }
  app.quit_armed = true;
  push_system(app, "quit.confirm_running");
  return Action{Action::Consumed{}};
}

Action on_ctrl_c(App& app) {
  if (is_busy(app)) {
    app.input.clear();
    return Action{Action::Cancel{}};
  }
  if (!app.input.empty()) {
    app.input.clear();
    return Action{Action::Consumed{}};
  }
  push_system(app, "quit.use_command");
  return Action{Action::Consumed{}};
}

}  // namespace

bool is_busy(const App& app) {
  return (app.run_live && !app.delivered && !app.aborted) || app.agentic_in_flight;
}

Action handle_key(App& app, KeyPress key, Instant now) {
  key = normalised(key);
  const bool control = input::has(key.modifiers, Modifiers::Control);
  switch (key.code) {
    case KeyCode::Esc: return on_esc(app, now);
    case KeyCode::Backspace:
      app.quit_armed = false;
      delete_last_character(app.input);
      app.cursor = app.input.size();
      return Action{Action::Consumed{}};
    case KeyCode::Enter:
      if (input::has(key.modifiers, Modifiers::Shift) || app.key_burst) {
        app.input += '\n';
        app.cursor = app.input.size();
        return Action{Action::Consumed{}};
      }
      return submit(app, now);
    case KeyCode::Char:
      if (control && (key.ch == U'c' || key.ch == U'C')) return on_ctrl_c(app);
      if (control && (key.ch == U'd' || key.ch == U'D')) {
        if (app.input.empty()) app.quit = true;
        return Action{Action::Consumed{}};
      }
      if (control || input::has(key.modifiers, Modifiers::Alt)) return Action{Action::None{}};
      app.quit_armed = false;
      text::append_utf8(app.input, key.ch);
      app.cursor = app.input.size();
      return Action{Action::Consumed{}};
    default: return Action{Action::None{}};
  }
}

}  // namespace tolvar::tui
