/*
 * Prints input values in gtest failure messages. gtest finds a PrintTo by argument-dependent
 * lookup, so these overloads must stay in the namespace of the types they print. They are inline
 * because several test files include this header, and they share the helpers for raw bytes and
 * modifiers.
 */
#pragma once

// Readable gtest output for terminal input values: "Control+Up",
// "down(left)@9,4", "Seq(ESC [ A)".

#include <cstdio>
#include <ostream>
#include <string>

#include "tui/input/decode.hpp"
#include "tui/input/events.hpp"
#include "tui/input/tokenize.hpp"

namespace tolvar::tui::input {

// Makes control bytes visible: ESC [ A and a carriage return become "ESC[A<0D>". Bytes from 0x80
// up are copied unchanged, so UTF-8 text stays readable.
inline std::string printable_bytes(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the b < 0x20 test below.
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B) out += "ESC";
    else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    } else out += c;
  }
  // The limit applies to the printed form, while the count given is that of the input bytes.
  if (out.size() > 200) out = out.substr(0, 200) + "…(" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

// Gives an empty string without modifiers; otherwise the order is fixed, so Shift with Control
// prints as "Control+Shift+".
inline std::string modifier_prefix(Modifiers m) {
  std::string out;
  if (has(m, Modifiers::Control)) out += "Control+";
  if (has(m, Modifiers::Alt)) out += "Alt+";
  if (has(m, Modifiers::Shift)) out += "Shift+";
  if (has(m, Modifiers::Super)) out += "Super+";
  if (has(m, Modifiers::Hyper)) out += "Hyper+";
  if (has(m, Modifiers::Meta)) out += "Meta+";
  return out;
}

inline void PrintTo(const KeyPress& key, std::ostream* os) {
  // Indexed by the value of KeyCode, so the order must follow the enum. F and Char have no name
  // here and are handled before the lookup.
  static const char* const names[] = {"Backspace", "Enter", "Left",   "Right",  "Up",     "Down",
                                      "Home",      "End",   "PageUp", "PageDown", "Tab",  "BackTab",
                                      "Delete",    "Insert", "Esc"};
  *os << modifier_prefix(key.modifiers);
  // Converted to int, since a stream would print an 8-bit number as a character.
  if (key.code == KeyCode::F) *os << "F" << int(key.function);
  else if (key.code == KeyCode::Char) *os << "Char(U+" << std::hex << std::uppercase << std::uint32_t(key.ch) << std::dec << ")";
  else *os << names[static_cast<int>(key.code)];
}

inline void PrintTo(const MousePress& press, std::ostream* os) {
  // Both tables are indexed by enum value and must change together with MouseKind and MouseButton.
  static const char* const kinds[] = {"down", "up", "drag", "moved", "scroll-down", "scroll-up", "scroll-left", "scroll-right"};
  static const char* const buttons[] = {"left", "right", "middle"};
  *os << modifier_prefix(press.modifiers) << kinds[static_cast<int>(press.kind)] << "("
      << buttons[static_cast<int>(press.button)] << ")@" << press.column << "," << press.row;
}

inline void PrintTo(const Paste& paste, std::ostream* os) {
  *os << "Paste(" << printable_bytes(paste.text) << (paste.truncated ? ", truncated" : "") << ")";
}
inline void PrintTo(const FocusGained&, std::ostream* os) { *os << "FocusGained"; }
inline void PrintTo(const FocusLost&, std::ostream* os) { *os << "FocusLost"; }
inline void PrintTo(const Resize& size, std::ostream* os) { *os << "Resize(" << size.columns << "x" << size.rows << ")"; }
inline void PrintTo(const RawSequence& raw, std::ostream* os) { *os << "Raw(" << printable_bytes(raw.bytes) << ")"; }
inline void PrintTo(const InputToken& token, std::ostream* os) {
  *os << (token.kind == InputToken::Kind::Text ? "Text(" : "Seq(") << printable_bytes(token.bytes) << ")";
}

}  // namespace tolvar::tui::input
