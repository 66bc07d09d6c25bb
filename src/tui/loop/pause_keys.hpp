#pragma once

// What a key does while a chat turn waits for the user's word on an action
// (a trust pause): the pause owns the keyboard until it is answered.

#include "tui/input/events.hpp"

namespace tolvar::tui {

enum class PauseKey : std::uint8_t {
  Allow,   // y / Y
  Deny,    // n / N / Esc
  Swallow, // any other key: it must not land in the composer or start anything
  PassOn,  // Ctrl+C: still stops work and quits as it always does
};

constexpr PauseKey pause_key(const input::KeyPress& key) noexcept {
  const bool control = input::has(key.modifiers, input::Modifiers::Control);
  if (key.code == input::KeyCode::Char && control && (key.ch == U'c' || key.ch == U'C')) return PauseKey::PassOn;
  if (key.code == input::KeyCode::Esc && key.modifiers == input::Modifiers::None) return PauseKey::Deny;
  if (key.code != input::KeyCode::Char || control || input::has(key.modifiers, input::Modifiers::Alt))
    return PauseKey::Swallow;
  if (key.ch == U'y' || key.ch == U'Y') return PauseKey::Allow;
  if (key.ch == U'n' || key.ch == U'N') return PauseKey::Deny;
  return PauseKey::Swallow;
}

}  // namespace tolvar::tui
