#pragma once

// Installs the process-wide log sink at start-up: the filter from TOLVAR_LOG
// (default "warn,tolvar=info") and the destination for this invocation.

#include <filesystem>
#include <optional>

namespace tolvar::app {

struct LogPlan {
  // Set when events go to `tolvar.log` in this directory (a terminal UI run).
  std::optional<std::filesystem::path> log_dir;
  // Otherwise events go to standard error (for `mcp` and `hook`, whose
  // standard output is a protocol channel) or standard output.
  bool to_stderr = false;
};

// Where events go. `home` is HOME when set (even empty), else USERPROFILE.
LogPlan plan_logging(bool has_subcommand, bool stdin_is_terminal, bool protocol_stdout);

// Whether log lines written to descriptor `fd` get ANSI colour: only when it
// is a terminal and NO_COLOR is unset or empty.
bool log_colour(int fd);

// Installs the sink. Never fails as seen by the caller: a log file that
// cannot be opened falls back to the stream.
void setup_logging(bool has_subcommand, bool stdin_is_terminal, bool protocol_stdout);

}  // namespace tolvar::app
