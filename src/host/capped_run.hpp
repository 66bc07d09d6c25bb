#pragma once

// One child run to completion with its output capped (256 KiB), and base
// detection by "--version".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "host/driver.hpp"
#include "platform/process.hpp"

namespace tolvar::host {

inline constexpr std::size_t kStdoutCap = 262144;
inline constexpr std::size_t kStderrExcerpt = 2048;
inline constexpr std::uint64_t kDefaultCmdlineBudget = 7000;
// A base CLI that starts a JavaScript runtime can take well over ten seconds
// to print its version on a loaded machine; `TOLVAR_VERSION_PROBE_SECS`
// changes the bound.
inline constexpr auto kDefaultVersionProbeTimeout = std::chrono::seconds(30);
std::chrono::seconds version_probe_timeout();

struct RunRequest {
  std::chrono::nanoseconds timeout{};
  // As the caller names it; used verbatim in every message.
  std::string program;
  std::vector<std::string> args;
  std::string prompt;
  std::filesystem::path cwd;
  // Applied in order: a non-empty value sets the variable, an empty one removes it.
  std::vector<std::pair<std::string, std::string>> env;
  bool prompt_via_stdin = false;
  // Ends the run early; the child's whole process tree is killed.
  std::stop_token stop;
  // The project whose governance files the base must leave alone: set for a
  // base call, the child then starts on the base floor (base_floor.hpp) and
  // the governance watch checks the project after the run. Probes leave it
  // unset.
  std::optional<std::filesystem::path> governed_root;
  // Receives each line of standard error as it comes, for a streaming run
  // (decoded, line ending removed); a capped run keeps standard error whole.
  std::function<void(const std::string&)> on_stderr_line;
};

// TOLVAR_CMDLINE_BUDGET, trimmed (optional "+", digits, not 0); else 7,000 bytes.
std::uint64_t cmdline_budget();

// Whether the prompt must travel on standard input: when forced, or when the
// estimated command line (3 bytes per word + the words + the prompt + 515)
// exceeds the budget. An empty prompt never goes as an argument.
bool prompt_goes_to_stdin(const RunRequest& request, const std::string& resolved,
                          const std::vector<std::string>& leading_args);

// The child started for a request: prompt as the last argument, after "--",
// or on standard input; three piped streams, its own process group; on the
// base floor when the request names a governed root. Throws RunFailure with
// "`{}` not found on PATH" or "failed to spawn `{}`: {}".
struct StartedChild {
  platform::Child child;
  bool prompt_on_stdin = false;
};
StartedChild start_request_child(const RunRequest& request);

// Standard error decoded, cut to 2,048 bytes at a character boundary, trimmed.
std::string stderr_excerpt(std::string_view stderr_bytes);

// Runs the request and returns standard output as clean text (cut at 256 KiB
// with a marker, escape sequences removed, trimmed). Throws RunFailure with
// a message naming the program.
std::string run_capped(const RunRequest& request);

// Detection: "--version" within `version_probe_timeout()` from the default
// workspace, then the login probe. Never fails.
ProbeOutcome probe_base(const std::string& binary, const std::function<AuthStatus()>& probe_auth,
                        std::stop_token stop = {});

// The same, but a program file whose version a probe already printed is not
// started again: its remembered line stands (version_memory.hpp). The login
// probe still runs. For a run's start, where the version is only told; the
// doctor's health check probes afresh. `stop` ends the version run early.
// `VersionReport::BySession`: a session started next reports the version
// itself, so an executable program with nothing remembered is not started
// for it either; its version is then empty. A program that is not found, or
// is no executable file, is still probed, for the probe's own words on it.
ProbeOutcome probe_base_remembered(const std::string& binary, const std::function<AuthStatus()>& probe_auth,
                                   std::stop_token stop = {}, VersionReport report = VersionReport::ByProbe);

}  // namespace tolvar::host
