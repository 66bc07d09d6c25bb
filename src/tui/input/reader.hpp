#pragma once

// The terminal byte stream turned into events: each chunk of bytes read from
// the terminal is tokenized and decoded at once; an escape sequence left
// incomplete, or a bracketed paste left open, is given up after a quiet
// time-out. The reader is driven by one thread (see byte_reader.hpp) and
// told the time, so its time-outs can be tested on a simulated clock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tui/input/decode.hpp"
#include "tui/input/events.hpp"
#include "tui/input/tokenize.hpp"

namespace tolvar::tui::input {

// The terminal's answer to the synchronized-output mode query.
enum class SyncOutputAnswer : std::uint8_t { Supported, NotSupported };

struct FlushTimeouts {
  // Quiet time after which an incomplete escape sequence is given up.
  std::chrono::milliseconds esc{50};
  // Quiet time after which an open bracketed paste is closed.
  std::chrono::milliseconds paste{500};
};

// The paste time-out: `TOLVAR_PASTE_FLUSH_MS` milliseconds (trimmed, digits
// after an optional "+"); unset, unreadable or 0 give 500.
std::chrono::milliseconds paste_flush_timeout_from_env();

class InputReader {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  explicit InputReader(FlushTimeouts timeouts = {}, bool x10_mouse_lookahead = true);

  // Decodes one chunk read from the terminal, appending its events to `out`.
  // `more_input_ready`: further bytes are already waiting to be read; the
  // flush deadline is then not armed, so a sequence split across two reads
  // in quick succession is never flushed half-way.
  void feed_bytes(std::string_view chunk, bool more_input_ready, time_point now, std::vector<TerminalEvent>& out);

  // The flush deadline passed with no input waiting: an incomplete sequence
  // is decoded as far as it goes (a lone ESC is the Esc key) and an open
  // paste is closed.
  void flush_pending(std::vector<TerminalEvent>& out);

  // When `flush_pending` is due; none while nothing waits.
  std::optional<time_point> flush_deadline() const noexcept { return deadline_; }

  // The synchronized-output answer seen last, taken (reset to none).
  std::optional<SyncOutputAnswer> take_sync_output_answer() noexcept;

 private:
  void decode_and_queue(const std::vector<InputToken>& tokens, std::vector<TerminalEvent>& out);
  void queue_event(DecodedInput input, std::vector<TerminalEvent>& out);

  FlushTimeouts timeouts_;
  TokenizerState tokenizer_;
  DecoderState decoder_;
  std::optional<time_point> deadline_;
  std::optional<SyncOutputAnswer> sync_output_answer_;
  std::vector<InputToken> tokens_;      // reused between chunks
  std::vector<DecodedInput> decoded_;   // reused between tokens
};

}  // namespace tolvar::tui::input
