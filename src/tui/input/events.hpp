#pragma once

// What the terminal UI's loop receives from the terminal: keys, mouse
// actions, pastes, focus changes and window sizes.

#include <cstdint>
#include <string>
#include <variant>

namespace tolvar::tui::input {

// A set of modifier keys.
enum class Modifiers : std::uint8_t {
  None = 0,
  Shift = 1,
  Control = 2,
  Alt = 4,
  Super = 8,
  Hyper = 16,
  Meta = 32,
};

constexpr Modifiers operator|(Modifiers a, Modifiers b) noexcept {
  return static_cast<Modifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Modifiers& operator|=(Modifiers& a, Modifiers b) noexcept { return a = a | b; }
// True when every modifier of `wanted` is in `set`.
constexpr bool has(Modifiers set, Modifiers wanted) noexcept {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(wanted)) == static_cast<std::uint8_t>(wanted);
}

enum class KeyCode : std::uint8_t {
  Backspace,
  Enter,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Tab,
  BackTab,
  Delete,
  Insert,
  Esc,
  F,     // a function key; its number is in `KeyPress::function`
  Char,  // a character; it is in `KeyPress::ch`
};

// A key that was pressed (the byte stream never reports releases or repeats).
struct KeyPress {
  KeyCode code = KeyCode::Char;
  char32_t ch = 0;             // for KeyCode::Char: a Unicode scalar value
  std::uint8_t function = 0;   // for KeyCode::F: 1 for F1 …
  Modifiers modifiers = Modifiers::None;

  static constexpr KeyPress of(KeyCode code, Modifiers modifiers = Modifiers::None) noexcept {
    return KeyPress{code, 0, 0, modifiers};
  }
  static constexpr KeyPress character(char32_t c, Modifiers modifiers = Modifiers::None) noexcept {
    return KeyPress{KeyCode::Char, c, 0, modifiers};
  }
  static constexpr KeyPress function_key(std::uint8_t n, Modifiers modifiers = Modifiers::None) noexcept {
    return KeyPress{KeyCode::F, 0, n, modifiers};
  }
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };

enum class MouseKind : std::uint8_t { Down, Up, Drag, Moved, ScrollDown, ScrollUp, ScrollLeft, ScrollRight };

struct MousePress {
  MouseKind kind = MouseKind::Moved;
  MouseButton button = MouseButton::Left;  // meaningful for Down, Up and Drag
  std::uint16_t column = 0;                // 0-based cell of the pointer
  std::uint16_t row = 0;
  Modifiers modifiers = Modifiers::None;   // Shift, Alt and Control only
  friend bool operator==(const MousePress&, const MousePress&) = default;
};

struct FocusGained {
  friend bool operator==(const FocusGained&, const FocusGained&) = default;
};
struct FocusLost {
  friend bool operator==(const FocusLost&, const FocusLost&) = default;
};

// A bracketed paste: its text is valid UTF-8. `truncated` says that the
// paste was longer than the reader keeps and its end was dropped.
struct Paste {
  std::string text;
  bool truncated = false;
  friend bool operator==(const Paste&, const Paste&) = default;
};

struct Resize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  friend bool operator==(const Resize&, const Resize&) = default;
};

using TerminalEvent = std::variant<FocusGained, FocusLost, KeyPress, MousePress, Paste, Resize>;

}  // namespace tolvar::tui::input
