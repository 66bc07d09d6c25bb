#include "tui/loop/input_source.hpp"

#include <utility>

#include "platform/terminal.hpp"
#include "tui/input/byte_reader.hpp"
#include "tui/loop/loop_wait.hpp"

namespace tolvar::tui {

namespace {

// The reader thread decodes the tty and queues what it decoded; it keeps
// read failures and the end of input to itself, so neither reaches the loop
// through this source.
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
    return std::nullopt;
  }
  bool answers_sync_query() const override { return true; }
  std::optional<input::SyncOutputAnswer> take_sync_output_answer() override {
    return reader_->take_sync_output_answer();
  }

 private:
  ResizeSignal resize_;
  std::optional<input::ByteReader> reader_;  // after `resize_`: stopped before its descriptor goes
};

}  // namespace

InputSourceFactory byte_stream_input(TerminalIo io) {
  return [io](std::function<void()> wake) -> std::unique_ptr<InputSource> {
    return std::make_unique<ByteStreamInput>(io, std::move(wake));
  };
}

}  // namespace tolvar::tui
