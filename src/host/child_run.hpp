#pragma once

// The shared pieces of every single-shot child run: how a program name
// becomes what we start, the wait that collects a child's output under an
// overall and an idle time-out, and the escape-sequence cleaner.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_io.hpp"
#include "platform/process.hpp"

namespace tolvar::host {

inline constexpr std::size_t kReadSize = 8192;
inline constexpr std::size_t kStderrCap = 262144;
inline constexpr std::uint64_t kDefaultIdleSecs = 300;
inline constexpr auto kJoinGrace = std::chrono::seconds(2);

// A failed child run. `what()` names the program between backquotes and says
// what went wrong. The kind is decided where the failure happens, never read
// back from the text: a base whose own message says "timed out" has not
// timed out on our clock.
class RunFailure : public std::runtime_error {
 public:
  enum class Kind { Failed, TimedOut, Cancelled };

  explicit RunFailure(const std::string& message, bool cancelled = false)
      : std::runtime_error(message), kind_(cancelled ? Kind::Cancelled : Kind::Failed) {}
  // Our deadline or idle limit of `secs` seconds ended the run.
  static RunFailure timed_out(const std::string& message, std::uint64_t secs) {
    RunFailure failure(message);
    failure.kind_ = Kind::TimedOut;
    failure.secs_ = secs;
    return failure;
  }
  // The child exited with a failure status; `output` is what it printed on
  // standard output (a base may put its own error record there).
  static RunFailure exited(const std::string& message, std::string output) {
    RunFailure failure(message);
    failure.output_ = std::move(output);
    return failure;
  }

  Kind kind() const noexcept { return kind_; }
  bool cancelled() const noexcept { return kind_ == Kind::Cancelled; }
  std::uint64_t timeout_secs() const noexcept { return secs_; }
  const std::string& output() const noexcept { return output_; }

 private:
  Kind kind_;
  std::uint64_t secs_ = 0;
  std::string output_;
};

// The program to start and the arguments that go before the caller's own.
struct SpawnParts {
  std::string program;
  std::vector<std::string> leading_args;
};

// Resolves the name with `platform::resolve_program`. (No launcher wrapping
// is needed on POSIX: scripts run through their own "#!" line.)
SpawnParts spawn_parts(std::string_view name);

// npm, ready for the caller's own arguments (not started).
platform::SpawnOptions npm_command();

// The working directory of probes and runs without a workspace: the current
// directory, or "." when it cannot be read.
std::filesystem::path default_workspace();

// TOLVAR_IDLE_TIMEOUT_SECS exactly as set (optional "+", digits); unset,
// unparsable or 0 give 300 seconds.
std::uint64_t idle_timeout_secs();

// A child's collected output.
struct ChildOutput {
  std::string stdout_bytes;       // the head, at most `stdout_keep` bytes
  std::size_t stdout_total = 0;   // every byte the child printed
  int status = 0;
  std::string stderr_bytes;       // the head, at most 256 KiB
};

// Reads the child's standard output until it closes, then waits for the
// exit, all within `timeout`; once output has been seen, a silence longer
// than the idle limit ends the run. The child (its whole process tree) is
// killed on every failure. Throws RunFailure with the overall, idle,
// read-error or failed-wait message naming `label`.
ChildOutput wait_with_timeouts(std::chrono::nanoseconds timeout, platform::Child& child, platform::ChildIo& io,
                               std::string_view label, std::size_t stdout_keep);

// Removes ANSI control sequences (ESC "[" ... final byte) and lone ESCs, then
// trims white space.
std::string strip_terminal_escapes(std::string_view text);

// "`label`" — the program between backquotes, as every message shows it.
std::string backquoted(std::string_view label);

// Whole seconds of a duration, the fraction dropped.
std::uint64_t whole_secs(std::chrono::nanoseconds span) noexcept;

}  // namespace tolvar::host
