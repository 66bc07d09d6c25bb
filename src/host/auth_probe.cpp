/*
 * Runs a base's login-status command under a deadline and folds its exit status, output or failure
 * into one StatusAnswer. Two separate presence checks, for a credential file and an environment
 * variable, start no process.
 */
#include "host/auth_probe.hpp"

#include <cstdlib>
#include <utility>

#include "core/env.hpp"
#include "core/text.hpp"
#include "host/capped_run.hpp"
#include "host/child_run.hpp"
#include "platform/deadline.hpp"

namespace tolvar::host {

std::chrono::seconds auth_probe_timeout() {
  return std::chrono::duration_cast<std::chrono::seconds>(
      platform::saturating_seconds(env::seconds_raw("TOLVAR_AUTH_PROBE_SECS", 5)));
}

StatusAnswer run_probe(const std::string& program, const std::vector<std::string>& args, bool require_success,
                       std::stop_token stop) {
  RunRequest request;
  request.program = program;
  request.args = args;
  request.cwd = default_workspace();
  request.prompt_via_stdin = false;
  try {
    StartedChild started = start_request_child(request);
    platform::ChildIoOptions io_options;
    io_options.read_size = kReadSize;
    io_options.stderr_cap = kStderrCap;
    platform::ChildIo io(started.child, std::move(io_options), std::move(stop));
    const ChildOutput output = wait_with_timeouts(auth_probe_timeout(), started.child, io, program, kStdoutCap);
    // The empty answer has the default kind NotRun, so callers cannot tell this exit from a
    // command that never started; without require_success a failing exit still counts as answered.
    if (require_success && output.status != 0) return {};
    std::string text = text::decode_utf8_lossy(output.stdout_bytes);
    const std::string err = text::decode_utf8_lossy(output.stderr_bytes);
    // Standard output "ok" with standard error "warn" gives "ok\nwarn"; the trim only tests for
    // blankness, and the error text is added untrimmed.
    if (!text::trim(err).empty()) text += "\n" + err;
    return {StatusAnswer::Kind::Answered, std::move(text)};
  } catch (const RunFailure& failure) {
    // Only RunFailure becomes an answer; other exceptions reach the caller.
    return {failure.kind() == RunFailure::Kind::TimedOut ? StatusAnswer::Kind::TimedOut : StatusAnswer::Kind::NotRun,
            {}};
  }
}

bool credential_file_present(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A dangling link, or a path whose status cannot be read, counts as absent.
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool variable_present(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace tolvar::host
