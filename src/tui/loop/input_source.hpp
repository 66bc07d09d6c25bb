#pragma once

// Where the UI loop's terminal input comes from: the next decoded event, a
// read error, or the end of input. The loop polls it without waiting; the
// source wakes the loop when something new is there.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "tui/input/events.hpp"
#include "tui/input/reader.hpp"
#include "tui/session/terminal_session.hpp"

namespace tolvar::tui {

// Reading the terminal failed once; the loop counts these in a row.
struct InputError {
  std::string message;
};
// The terminal's input is over for good.
struct InputEnded {};

using InputItem = std::variant<input::TerminalEvent, InputError, InputEnded>;

class InputSource {
 public:
  virtual ~InputSource() = default;

  // The oldest item, without waiting; none when nothing is there yet.
  virtual std::optional<InputItem> poll() = 0;
  // Whether the terminal can be asked about synchronized output: the answer
  // comes back on this source's byte stream.
  virtual bool answers_sync_query() const = 0;
  // The terminal's answer to that query, taken.
  virtual std::optional<input::SyncOutputAnswer> take_sync_output_answer() = 0;
};

// Makes the loop's input source; `wake` is to be called whenever new input
// is there.
using InputSourceFactory = std::function<std::unique_ptr<InputSource>(std::function<void()> wake)>;

// The terminal of `io` read as a byte stream on its own thread, with window
// size changes.
InputSourceFactory byte_stream_input(TerminalIo io);

}  // namespace tolvar::tui
