#include "tui/loop/input_source.hpp"

#include <utility>

#include "platform/terminal.hpp"
#include "tui/input/byte_reader.hpp"
#include "tui/loop/loop_wait.hpp"

namespace tolvar::tui {

namespace {

// The reader thread decodes the tty and queues what it decoded. Its read
// failures and the end of input reach the loop after the events read before
// them, the end once.
class ByteStreamInput final : public InputSource {
 public:
  ByteStreamInput(TerminalIo io, std::function<void()> wake) {
    input::ByteReaderOptions options;
    options.fd = io.in_fd;
    options.resize_fd = resize_.fd();
    options.window_size = [fd = io.out_fd]() -> std::optional<input::Resize> {
      const std::optional<platform::WindowSize> size = platform::window_size(fd);
      if (!size) return std::nullopt;
      return input::Resize{size->columns, size->rows};
    };
    options.on_events = std::move(wake);
    reader_.emplace(std::move(options));
  }

  std::optional<InputItem> poll() override {
    if (auto event = reader_->try_next()) return InputItem(std::move(*event));
    if (auto failure = reader_->take_read_error()) return InputItem(InputError{std::move(*failure)});
    // Closed is set after the last events and failures were queued: one
    // more look for any that raced with the checks above.
    if (!end_reported_ && reader_->input_closed()) {
      if (auto event = reader_->try_next()) return InputItem(std::move(*event));
      if (auto failure = reader_->take_read_error()) return InputItem(InputError{std::move(*failure)});
      end_reported_ = true;
      return InputItem(InputEnded{});
    }
    return std::nullopt;
  }
  bool answers_sync_query() const override { return true; }
  std::optional<input::SyncOutputAnswer> take_sync_output_answer() override {
    return reader_->take_sync_output_answer();
  }

 private:
  ResizeSignal resize_;
  std::optional<input::ByteReader> reader_;  // after `resize_`: stopped before its descriptor goes
  bool end_reported_ = false;
};

}  // namespace

InputSourceFactory byte_stream_input(TerminalIo io) {
  return [io](std::function<void()> wake) -> std::unique_ptr<InputSource> {
    return std::make_unique<ByteStreamInput>(io, std::move(wake));
  };
}

}  // namespace tolvar::tui
