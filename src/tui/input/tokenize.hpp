#pragma once

// Cuts the raw bytes a terminal sends into runs of text and whole escape
// sequences or control strings. Input comes in chunks of any size, so an
// unfinished sequence or UTF-8 character is kept for the next call; a flush
// call gives up waiting for an unfinished sequence and emits what there is.
// The same bytes give the same tokens however the reads split them (text
// runs may come cut into several Text tokens).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::tui::input {

struct InputToken {
  enum class Kind : std::uint8_t {
    Text,      // input outside any sequence, valid UTF-8 (invalid parts became U+FFFD), never empty
    Sequence,  // one escape sequence or control string as received, beginning with ESC
  };
  Kind kind = Kind::Text;
  std::string bytes;

  static InputToken text(std::string bytes) { return {Kind::Text, std::move(bytes)}; }
  static InputToken sequence(std::string bytes) { return {Kind::Sequence, std::move(bytes)}; }
  friend bool operator==(const InputToken&, const InputToken&) = default;
};

// The longest escape sequence or control string kept waiting for its end:
// 64 KiB. Past it the bytes are taken as text (as an invalid sequence is),
// so neither the pending buffer nor the work on it grows without bound.
inline constexpr std::size_t SEQUENCE_CAP = 64 * 1024;

enum class ScanState : std::uint8_t { Ground, Escape, EscapeIntermediate, Csi, Ss3, Osc, Dcs, Apc };

// What the tokenizer carries from one call to the next.
struct TokenizerState {
  // When on, ESC [ M followed by three bytes of 0x20 or more is one legacy
  // (X10) mouse report.
  bool x10_mouse_lookahead = true;
  ScanState state = ScanState::Ground;
  // The unfinished tail of earlier input: in any state but ground it begins
  // with the ESC that opened the sequence; in ground it is at most a cut-off
  // UTF-8 character.
  std::string pending;
  // How much of `pending` was already scanned, so a long control string that
  // arrives in many chunks is scanned once, not once per chunk.
  std::size_t scanned = 0;
};

// Tokenizes `bytes` after what `state` holds, appending the tokens to `out`
// in the order they were made. `flush` (the reader's quiet time-out, with no
// new bytes) emits an unfinished sequence as one token; a cut-off UTF-8
// character is kept even then.
void tokenize_input(TokenizerState& state, std::string_view bytes, bool flush, std::vector<InputToken>& out);

// Appends the run, converted from UTF-8 with replacement, as a Text token
// unless it is empty.
void push_text_token(std::vector<InputToken>& out, std::string_view run);

}  // namespace tolvar::tui::input
