/*
 * Runs a program once with a prompt, a timeout and capped output, and turns each way it can fail
 * into a RunFailure. start_request_child decides whether the prompt travels as an argument or on
 * stdin and picks the floor; run_capped collects the output, judges the exit and cleans the text.
 * The version probes at the end are built on run_capped: probe_base starts the program with
 * --version, and probe_base_remembered avoids that start where it can.
 */
#include "host/capped_run.hpp"

#include <chrono>

#include "core/env.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "host/base_floor.hpp"
#include "host/child_run.hpp"
#include "host/governance_watch.hpp"
#include "host/version_memory.hpp"
#include "platform/deadline.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::host {

namespace {

// Added after the cut, so a truncated result may be longer than kStdoutCap by this text. The limit
// is spelled out here and in the warning in run_capped; both must follow a change of the constant.
constexpr std::string_view kTruncationMarker = "\n...[tolvar: stdout truncated at 256 KiB]";

}  // namespace

// Read from the environment at each call. Unset, unreadable and 0 all give the default, so the
// variable cannot turn the limit off.
std::uint64_t cmdline_budget() {
  const auto value = env::get("TOLVAR_CMDLINE_BUDGET");
  if (!value) return kDefaultCmdlineBudget;
  const auto parsed = env::parse_u64(text::trim(*value));
  return parsed && *parsed != 0 ? *parsed : kDefaultCmdlineBudget;
}

// An explicit wish for stdin wins, even with an empty prompt; otherwise an empty prompt never goes
// there. The rest is an estimate of the command line's length: a program of 20 bytes, one argument
// of 6 and a prompt of 1000 give 23 + 9 + 1515 = 1547. A budget of 1547 still passes the prompt as
// an argument, 1546 sends it to stdin.
bool prompt_goes_to_stdin(const RunRequest& request, const std::string& resolved,
                          const std::vector<std::string>& leading_args) {
  if (request.prompt_via_stdin) return true;
  if (request.prompt.empty()) return false;
  std::uint64_t estimate = resolved.size() + 3;
  for (const auto& a : leading_args) estimate += a.size() + 3;
  for (const auto& a : request.args) estimate += a.size() + 3;
  estimate += request.prompt.size() + 515;
  return estimate > cmdline_budget();
}

StartedChild start_request_child(const RunRequest& request) {
  SpawnParts parts = spawn_parts(request.program);
  // Has to come before the leading arguments are moved into the options below, as the estimate
  // counts them.
  const bool on_stdin = prompt_goes_to_stdin(request, parts.program, parts.leading_args);
  platform::SpawnOptions options;
  options.program = parts.program;
  options.args = std::move(parts.leading_args);
  options.args.insert(options.args.end(), request.args.begin(), request.args.end());
  if (!on_stdin && !request.prompt.empty()) {
    // The end of the options: a prompt such as "-v flag is broken" is then
    // read as the prompt, never as a flag (Claude Code would print its
    // version and exit 0; OpenCode would refuse the run).
    options.args.emplace_back("--");
    options.args.push_back(request.prompt);
  }
  options.cwd = request.cwd;
  options.env = request.env;
  options.stdin_mode = platform::Stdio::Pipe;
  options.stdout_mode = platform::Stdio::Pipe;
  options.stderr_mode = platform::Stdio::Pipe;
  try {
    // A governed root puts the child on the project's floor with .git closed to writing, as nobody
    // confirms what a single run does; without one it is a plain spawn.
    if (request.governed_root)
      return StartedChild{spawn_base(options, *request.governed_root, GitAccess::None), on_stdin};
    return StartedChild{platform::Child::spawn(options), on_stdin};
  } catch (const platform::SpawnError& e) {
    // probe_base looks for the words "not found on PATH" in this message to tell a missing program
    // from a failed one, so the two must change together.
    if (e.not_found()) throw RunFailure(backquoted(request.program) + " not found on PATH");
    throw RunFailure("failed to spawn " + backquoted(request.program) + ": " + e.what());
  }
}

// The limit counts bytes of the decoded text, and trimming comes last so that blanks left at the
// cut go too.
std::string stderr_excerpt(std::string_view stderr_bytes) {
  const std::string decoded = text::decode_utf8_lossy(stderr_bytes);
  return std::string(text::trim(text::truncate_bytes(decoded, kStderrExcerpt)));
}

// Returns stdout only for exit code 0. Empty stdout is a failure when stderr has text, but when
// both are empty the result is an empty string.
std::string run_capped(const RunRequest& request) {
  const auto started_at = std::chrono::steady_clock::now();
  // Before the child: checked once its whole tree has ended.
  const WatchedCall watched(request.governed_root);
  // Declared after the watch, so it is destroyed before it, on an exception as well.
  StartedChild started = start_request_child(request);
  platform::ChildIoOptions io_options;
  io_options.feed_stdin = started.prompt_on_stdin;
  if (started.prompt_on_stdin) io_options.stdin_bytes = request.prompt;
  io_options.stderr_cap = kStderrCap;
  io_options.read_size = kReadSize;
  platform::ChildIo io(started.child, std::move(io_options), request.stop);

  // Keep a few bytes past the cap so the cut can find a character boundary.
  const ChildOutput output = wait_with_timeouts(request.timeout, started.child, io, request.program, kStdoutCap + 4);

  std::string out = text::decode_utf8_lossy(output.stdout_bytes);
  const std::string err = text::decode_utf8_lossy(output.stderr_bytes);
  if (output.status != 0)
    throw RunFailure::exited(backquoted(request.program) + " exited with code " + std::to_string(output.status) +
                                 ": " + stderr_excerpt(output.stderr_bytes),
                             strip_terminal_escapes(out));
  // Blank kept bytes prove an empty answer only if nothing was dropped: 300 KiB of newlines look
  // empty after the trim but are truncated output, not a failure.
  const bool all_kept = output.stdout_total <= output.stdout_bytes.size();
  if (all_kept && text::trim(out).empty() && !text::trim(err).empty())
    throw RunFailure(backquoted(request.program) + " exited 0 but stdout is empty — stderr: " +
                     stderr_excerpt(output.stderr_bytes));
  // Both sizes are tested because decoding can lengthen the text: a replacement character takes
  // three bytes in UTF-8, so output within the cap may exceed it once decoded.
  if (out.size() > kStdoutCap || output.stdout_total > kStdoutCap) {
    log::warn("tolvar_host", "host stdout exceeded 256 KiB and was truncated program=" + request.program +
                                 " orig_len=" + std::to_string(std::max(output.stdout_total, out.size())));
    out.resize(text::truncate_bytes(out, kStdoutCap).size());
    out += kTruncationMarker;
  }
  // Comes after the cut, so escape sequences count towards the cap and the returned text may be
  // shorter than it.
  std::string clean = strip_terminal_escapes(out);
  if (log::enabled(log::Level::Debug, "tolvar_host")) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_at).count();
    log::debug("tolvar_host", "host subprocess completed program=" + request.program + " millis=" +
                                  std::to_string(millis) + " bytes=" + std::to_string(clean.size()));
  }
  return clean;
}

std::chrono::seconds version_probe_timeout() {
  return std::chrono::duration_cast<std::chrono::seconds>(platform::saturating_seconds(
      env::seconds_trimmed("TOLVAR_VERSION_PROBE_SECS", kDefaultVersionProbeTimeout.count())));
}

// Sets no governed root, so the program starts without a floor. The login is asked about only once
// the version call has succeeded.
ProbeOutcome probe_base(const std::string& binary, const std::function<AuthStatus()>& probe_auth,
                        std::stop_token stop) {
  RunRequest request;
  request.stop = std::move(stop);
  request.timeout = version_probe_timeout();
  request.program = binary;
  request.args = {"--version"};
  request.cwd = default_workspace();
  request.prompt_via_stdin = true;
  std::string text;
  try {
    text = run_capped(request);
  } catch (const RunFailure& e) {
    const std::string message = e.what();
    if (message.find("not found on PATH") != std::string::npos) return {ProbeOutcome::NotInstalled{binary}};
    return {ProbeOutcome::Failed{message}};
  }
  // Only the first line counts, without a carriage return: "1.2.3\r\nmore" gives "1.2.3". With no
  // newline, find returns npos and the whole text is taken.
  std::string version = text.substr(0, text.find('\n'));
  if (!version.empty() && version.back() == '\r') version.pop_back();
  if (text.empty()) version = "unknown";
  return {ProbeOutcome::Installed{version, probe_auth()}};
}

// Tries the cheapest answer first: a remembered version, then, if the session will report it, an
// empty version, and only then a real start. A program that cannot be run goes straight to
// probe_base, which words the failure. The login is probed afresh in each successful case.
ProbeOutcome probe_base_remembered(const std::string& binary, const std::function<AuthStatus()>& probe_auth,
                                   std::stop_token stop, VersionReport report) {
  const std::string program = platform::resolve_program(binary);
  const bool runnable = platform::is_executable_file(program);
  if (runnable) {
    if (std::optional<std::string> version = remembered_version(program))
      return {ProbeOutcome::Installed{std::move(*version), probe_auth()}};
    if (report == VersionReport::BySession) return {ProbeOutcome::Installed{{}, probe_auth()}};
  }
  ProbeOutcome outcome = probe_base(binary, probe_auth, stop);
  // Null for a missing or failed program, so only successful probes are remembered.
  const auto* installed = std::get_if<ProbeOutcome::Installed>(&outcome.value);
  // "unknown" (nothing printed) is probed again next time.
  if (runnable && installed && installed->version != "unknown") remember_version(program, installed->version);
  return outcome;
}

}  // namespace tolvar::host
