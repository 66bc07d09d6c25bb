#pragma once

// Turns the tokenizer's tokens into what the user meant: key presses with
// their modifiers, mouse actions, bracketed pastes and focus changes. Escape
// sequences that are not input (terminal reports, unknown finals) come out
// raw for the reader to look at.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tui/input/events.hpp"
#include "tui/input/tokenize.hpp"

namespace tolvar::tui::input {

// The most a bracketed paste keeps: 8 MiB.
inline constexpr std::size_t PASTE_BUF_CAP = 8 * 1024 * 1024;

// A copy of an escape sequence that is not decoded here.
struct RawSequence {
  std::string bytes;
  friend bool operator==(const RawSequence&, const RawSequence&) = default;
};

using DecodedInput = std::variant<KeyPress, MousePress, Paste, FocusGained, FocusLost, RawSequence>;

// The bracketed-paste state.
struct DecoderState {
  std::string paste_buffer;
  bool in_paste = false;
  // The open paste grew past PASTE_BUF_CAP: its first part was handed over
  // and the rest is swallowed up to the end marker (or the quiet flush), so
  // pasted lines never turn into key presses.
  bool paste_overflowed = false;
};

// Decodes one token, appending what it gives to `out` in order.
void decode_input_token(DecoderState& state, const InputToken& token, std::vector<DecodedInput>& out);

// Adds bytes to the open paste; gives the paste when this takes it past
// PASTE_BUF_CAP (cut at the cap, on a character boundary).
std::optional<Paste> after_in_paste_append(DecoderState& state, std::string_view bytes);

// Closes an open paste because its end marker never came (the reader's
// quiet time-out): the collected text, or nothing when no paste is open or
// its text was already handed over.
std::optional<Paste> close_open_paste(DecoderState& state);

// The key and modifiers one typed character stands for (control characters
// become Enter, Tab, Backspace, Esc or Control with a letter or digit).
KeyPress key_for_char(char32_t c);

// A key whose character is a control character and that does not carry
// Control becomes the key that character stands for; everything else stays.
KeyPress normalize_key(KeyPress key);

// Helpers over the parameters of a CSI sequence (the bytes between ESC [
// and the final byte).
Modifiers parse_modifier_param(std::string_view params);
std::optional<KeyPress> decode_tilde_key(std::string_view params);
std::optional<KeyPress> decode_csi_u_key(std::string_view params);

}  // namespace tolvar::tui::input
