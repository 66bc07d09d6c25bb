/*
 * Starts a child, feeds it the prompt where it reads one on stdin, and turns its raw output into
 * lines on the calling thread. The run loops between taking finished lines from a splitter and
 * waiting in ChildIo for more bytes, error output, the end, a stop or a deadline. Each line goes
 * to the caller first and then into the capped store, whose joined text becomes the result. After
 * the output ends, the run waits for the exit, drains the error stream and only then judges the
 * exit code. The mapping functions turn a failed run into a runtime error.
 */
#include "host/streaming_run.hpp"

#include <cstring>
#include <optional>

#include "core/env.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "host/governance_watch.hpp"
#include "platform/capped_buffer.hpp"
#include "platform/deadline.hpp"

namespace tolvar::host {

using platform::ChildIo;
using platform::Deadline;

namespace {

constexpr std::string_view kTruncationLine = "...[tolvar: stdout truncated at 256 KiB]";

// The stored lines of a run: at most 256 KiB counting each line plus one.
class StoredLines {
 public:
  // Once one line does not fit, the marker goes in and everything later is dropped, even a short
  // line that would still fit, so the stored text has no gap in its middle.
  void add(std::string line) {
    if (truncated_) return;
    // The extra one stands for the line break, so empty lines use up room too: output of blank
    // lines alone stops being stored after 262,144 of them.
    if (total_ + line.size() + 1 <= kStdoutCap) {
      total_ += line.size() + 1;
      lines_.push_back(std::move(line));
    } else {
      truncated_ = true;
      lines_.emplace_back(kTruncationLine);
    }
  }
  // Includes the marker line and stops growing after it, so the idle text and the debug log give
  // the number of stored lines, not of lines received.
  std::size_t count() const noexcept { return lines_.size(); }
  std::string joined() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) out += "\n";
      out += lines_[i];
    }
    return out;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t total_ = 0;
  bool truncated_ = false;
};

// Reads the number between `after` and the next 's': with "for ", the text "no stdout for 120s
// (stream-json" leaves "120s (stream-json", is cut to "120" and gives 120.
std::optional<std::uint64_t> number_between(std::string_view text, std::string_view after) {
  const auto at = text.find(after);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + after.size());
  const auto s = rest.find('s');
  if (s != std::string_view::npos) rest = rest.substr(0, s);
  return env::parse_u64(rest);
}

}  // namespace

std::string run_streaming(const RunRequest& request, const LineHandler& on_line) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const std::string label = backquoted(request.program);
  const auto overall = [&] {
    return RunFailure::timed_out(label + " timed out after " + std::to_string(whole_secs(request.timeout)) + "s",
                                 whole_secs(request.timeout));
  };
  // Clamped at zero, so a run past its limit yields a deadline that is already due, not a negative
  // duration.
  const auto remaining = [&]() -> std::chrono::nanoseconds {
    const auto left = request.timeout - std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    return left.count() > 0 ? left : std::chrono::nanoseconds::zero();
  };

  // Before the child: checked once its whole tree has ended.
  const WatchedCall watched(request.governed_root);
  StartedChild started = start_request_child(request);
  platform::Child& child = started.child;
  platform::ChildIoOptions io_options;
  io_options.feed_stdin = started.prompt_on_stdin;
  if (started.prompt_on_stdin) io_options.stdin_bytes = request.prompt;
  io_options.stderr_cap = kStderrCap;
  io_options.read_size = kReadSize;
  io_options.wake_on_stderr = static_cast<bool>(request.on_stderr_line);
  ChildIo io(child, std::move(io_options), request.stop);

  // The idle limit never exceeds the whole run's: a setting of 600 s under a 120 s request gives
  // 120 s.
  const std::chrono::nanoseconds idle =
      std::min<std::chrono::nanoseconds>(platform::saturating_seconds(idle_timeout_secs()), request.timeout);

  StoredLines stored;
  bool saw_output = false;
  const auto deliver = [&](std::string raw) {
    saw_output = true;
    std::string line = text::is_valid_utf8(raw) ? std::move(raw) : text::decode_utf8_lossy(raw);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // The caller gets the line before the store does, and goes on getting lines after the store is
    // full.
    on_line(line);
    stored.add(std::move(line));
  };

  // Standard error's lines go to the caller as they come, so a base that
  // says why it cannot answer is heard before its output (or its end).
  platform::LineSplitter err_splitter(kMaxLineBytes);
  // A last line without a line break stays in the splitter until `at_close`, since more of it may
  // still arrive.
  const auto deliver_stderr = [&](bool at_close) {
    if (!request.on_stderr_line) return;
    err_splitter.feed(io.take_fresh_stderr());
    const auto hand_over = [&](std::string raw) {
      std::string line = text::is_valid_utf8(raw) ? std::move(raw) : text::decode_utf8_lossy(raw);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      request.on_stderr_line(line);
    };
    while (auto line = err_splitter.next_line()) hand_over(std::move(*line));
    if (at_close)
      if (auto last = err_splitter.finish()) hand_over(std::move(*last));
  };

  platform::LineSplitter splitter(kMaxLineBytes);
  std::string chunk;
  bool at_end = false;
  std::optional<Deadline> line_deadline;  // set when we start waiting for a line
  while (!at_end) {
    if (auto line = splitter.next_line()) {
      line_deadline.reset();
      deliver(std::move(*line));
      continue;
    }
    const auto left = remaining();
    if (left.count() == 0) {
      // Each throw inside this loop comes after the child has been killed and waited for, so no
      // failure here leaves it running.
      child.kill_and_wait();
      throw overall();
    }
    // Set once per awaited line and cleared only when a whole line is delivered, so neither error
    // output nor pieces of an unfinished line extend it. Before the first line the base may think
    // for all the time left; the idle limit applies only after that.
    if (!line_deadline) line_deadline = Deadline::after(saw_output ? std::min(left, idle) : left);
    chunk.clear();
    switch (io.read_stdout(chunk, line_deadline->earlier(Deadline::after(left)))) {
      case ChildIo::Wake::Data:
        splitter.feed(chunk);
        break;
      case ChildIo::Wake::Stderr:
        deliver_stderr(false);
        break;
      case ChildIo::Wake::End:
      case ChildIo::Wake::Exited:
        at_end = true;
        break;
      case ChildIo::Wake::Error:
        child.kill_and_wait();
        throw RunFailure(label + " stdout read error: " + std::strerror(io.last_error()));
      // Silence from the very start is reported as the overall time-out, because no idle limit was
      // in force yet.
      case ChildIo::Wake::Timeout:
        child.kill_and_wait();
        if (!saw_output) throw overall();
        throw RunFailure::timed_out(label + " idle timeout: no stdout for " + std::to_string(whole_secs(idle)) +
                                        "s (stream-json hang? lines so far: " + std::to_string(stored.count()) +
                                        "). Set TOLVAR_IDLE_TIMEOUT_SECS to adjust.",
                                    whole_secs(idle));
      case ChildIo::Wake::Stopped:
        child.kill_and_wait();
        // What the child had already said on standard error still reaches the caller before the
        // cancellation is thrown.
        deliver_stderr(true);
        throw RunFailure(label + " cancelled", true);
    }
  }
  while (auto line = splitter.next_line()) deliver(std::move(*line));
  // Output that ends without a line break still counts as a line.
  if (auto last = splitter.finish()) deliver(std::move(*last));

  // The end of stdout does not prove that the child has ended. One that closes it and runs on is
  // given the time left, then killed and reported as the overall time-out.
  switch (io.wait_exit(Deadline::after(remaining()))) {
    case ChildIo::Wake::Exited:
      break;
    case ChildIo::Wake::Stopped:
      child.kill_and_wait();
      throw RunFailure(label + " cancelled", true);
    case ChildIo::Wake::Error:
      throw RunFailure(label + " failed: " + std::strerror(io.last_error()));
    default:
      child.kill_and_wait();
      io.finish_streams(Deadline::after(kJoinGrace));
      throw overall();
  }
  // Error output can still be in the pipe when the exit is seen, so it is drained, for a limited
  // time, before the last lines are handed over and the excerpt is taken.
  io.finish_streams(Deadline::after(kJoinGrace));
  deliver_stderr(true);

  const std::string& err = io.stderr_bytes().bytes();
  // A child that ended without an exit code counts as failed, with 1.
  const int status = child.exit_code().value_or(1);
  if (status != 0)
    throw RunFailure::exited(label + " exited with code " + std::to_string(status) + ": " + stderr_excerpt(err),
                             stored.joined());
  std::string output = strip_terminal_escapes(stored.joined());
  // Emptiness is judged after escape sequences are removed. Empty output with a silent stderr is a
  // valid empty answer; empty output with something on stderr is a failure, even at exit code 0.
  if (!output.empty() || err.empty()) {
    if (log::enabled(log::Level::Debug, "tolvar_host")) {
      const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      log::debug("tolvar_host", "host streaming subprocess completed program=" + request.program + " millis=" +
                                    std::to_string(millis) + " lines=" + std::to_string(stored.count()));
    }
    return output;
  }
  throw RunFailure(label + " exited 0 but stdout is empty — stderr: " + stderr_excerpt(err));
}

// For "`x` timed out after 90s" the label is cut off, " timed out after 90s" matches and the
// result is a time-out of 90 s. A text with an unclosed backquote leaves nothing to match and
// becomes a host process error.
runtime::RuntimeError map_subprocess_error(std::string_view failure) {
  const std::string text(failure);
  // Only our own time-out texts, which follow the program's name, mean a
  // time-out: a base that says "ssl handshake timed out" and exits failed.
  std::string_view after_label = failure;
  if (after_label.starts_with('`')) {
    const std::size_t close = after_label.find('`', 1);
    after_label = close == std::string_view::npos ? std::string_view() : after_label.substr(close + 1);
  }
  if (after_label.starts_with(" timed out") || after_label.starts_with(" idle timeout")) {
    // The overall text carries its seconds behind "after ", the idle text behind "for "; 300 is
    // used when neither yields a number.
    std::optional<std::uint64_t> secs = number_between(failure, "after ");
    if (!secs) secs = number_between(failure, "for ");
    return runtime::RuntimeError::timeout(text, secs.value_or(300));
  }
  return runtime::RuntimeError::host_process(text);
}

runtime::RuntimeError map_run_failure(const RunFailure& failure) {
  switch (failure.kind()) {
    case RunFailure::Kind::Cancelled:
      return runtime::RuntimeError::cancelled(failure.what());
    case RunFailure::Kind::TimedOut:
      return runtime::RuntimeError::timeout(failure.what(), failure.timeout_secs());
    case RunFailure::Kind::Failed:
      break;
  }
  return runtime::RuntimeError::host_process(failure.what());
}

}  // namespace tolvar::host
