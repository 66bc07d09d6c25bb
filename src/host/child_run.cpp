/*
 * Collects one child's output under two limits, an overall time-out and an idle one, and holds
 * small helpers for program names, time spans and text clean-up. wait_with_timeouts drains
 * standard output into a capped buffer, waits for the exit, finishes the streams and builds the
 * result last. Both waits count from one start time, so the second gets what the first left over.
 * Failures leave as RunFailure, whose kind is fixed at the throw.
 */
#include "host/child_run.hpp"

#include <cstring>

#include "core/env.hpp"
#include "core/text.hpp"
#include "platform/capped_buffer.hpp"
#include "platform/deadline.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;
using platform::ChildIo;
using platform::Deadline;

SpawnParts spawn_parts(std::string_view name) { return {platform::resolve_program(name), {}}; }

platform::SpawnOptions npm_command() {
  SpawnParts parts = spawn_parts("npm");
  platform::SpawnOptions options;
  options.program = std::move(parts.program);
  options.args = std::move(parts.leading_args);
  return options;
}

fs::path default_workspace() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

std::uint64_t idle_timeout_secs() { return env::seconds_raw("TOLVAR_IDLE_TIMEOUT_SECS", kDefaultIdleSecs); }

std::string backquoted(std::string_view label) { return "`" + std::string(label) + "`"; }

// A negative span gives 0; without the check, -2 s would wrap to a huge unsigned number. A span of
// 1.9 s gives 1.
std::uint64_t whole_secs(std::chrono::nanoseconds span) noexcept {
  return span.count() <= 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

ChildOutput wait_with_timeouts(std::chrono::nanoseconds timeout, platform::Child& child, ChildIo& io,
                               std::string_view label, std::size_t stdout_keep) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto overall = [&] {
    return RunFailure::timed_out(backquoted(label) + " timed out after " + std::to_string(whole_secs(timeout)) + "s",
                                 whole_secs(timeout));
  };
  const auto cancelled = [&] { return RunFailure(backquoted(label) + " cancelled", true); };
  const auto remaining = [&]() -> std::chrono::nanoseconds {
    const auto left = timeout - std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    return left.count() > 0 ? left : std::chrono::nanoseconds::zero();
  };
  // The idle limit never exceeds the overall one: with a 60 s time-out and the default of 300 s,
  // idle becomes 60 s.
  const std::chrono::nanoseconds idle =
      std::min<std::chrono::nanoseconds>(platform::saturating_seconds(idle_timeout_secs()), timeout);

  platform::CappedBuffer out(stdout_keep);
  bool seen_output = false;
  std::string chunk;
  for (bool reading = true; reading;) {
    const auto left = remaining();
    if (left.count() == 0) {
      child.kill_and_wait();
      throw overall();
    }
    // Silence before the first output counts against the overall time-out alone, so a slow start
    // is not taken for a hang.
    const auto bound = seen_output ? std::min(left, idle) : left;
    chunk.clear();
    switch (io.read_stdout(chunk, Deadline::after(bound))) {
      case ChildIo::Wake::Data:
        seen_output = true;
        out.append(chunk);
        break;
      case ChildIo::Wake::Stderr:
        break;  // a capped run keeps standard error whole; it asks no wake for it
      case ChildIo::Wake::End:
      case ChildIo::Wake::Exited:
        reading = false;
        break;
      case ChildIo::Wake::Error:
        child.kill_and_wait();
        throw RunFailure(backquoted(label) + " stdout read error: " + std::strerror(io.last_error()));
      case ChildIo::Wake::Timeout:
        child.kill_and_wait();
        // With nothing seen yet, the read was bounded by all the remaining time, so its expiry is
        // the overall time-out.
        if (!seen_output) throw overall();
        throw RunFailure::timed_out(backquoted(label) + " timed out after " + std::to_string(whole_secs(idle)) +
                                        "s of stdout silence (hang while holding the pipe open? bytes so far: " +
                                        std::to_string(out.total()) + "). Set TOLVAR_IDLE_TIMEOUT_SECS to adjust.",
                                    whole_secs(idle));
      case ChildIo::Wake::Stopped:
        child.kill_and_wait();
        throw cancelled();
    }
  }

  // Standard output can close while the child still runs, so the exit needs a wait of its own.
  switch (io.wait_exit(Deadline::after(remaining()))) {
    case ChildIo::Wake::Exited:
      break;
    case ChildIo::Wake::Stopped:
      child.kill_and_wait();
      throw cancelled();
    case ChildIo::Wake::Error:
      throw RunFailure(backquoted(label) + " failed: " + std::strerror(io.last_error()));
    default:
      child.kill_and_wait();
      throw overall();
  }
  // The grace period counts from here, not from the start, so it is there even when `timeout` is
  // nearly used up.
  io.finish_streams(Deadline::after(kJoinGrace));

  ChildOutput result;
  result.stdout_bytes = out.bytes();
  result.stdout_total = out.total();
  // A child without an exit code is reported as 1, so that it does not pass for a success.
  result.status = child.exit_code().value_or(1);
  result.stderr_bytes = io.stderr_bytes().bytes();
  return result;
}

std::string strip_terminal_escapes(std::string_view input) {
  return std::string(text::trim(text::strip_ansi_escapes(input)));
}

}  // namespace tolvar::host
