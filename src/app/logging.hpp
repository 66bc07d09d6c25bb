#pragma once

// Installs the process-wide log sink at start-up: the filter from TOLVAR_LOG
// (default "warn,tolvar=info") and the destination for this invocation.

#include <filesystem>
#include <optional>

namespace tolvar::app {

// Log lines are for whoever maintains the program: they never land between a
// command's results on standard output. They go to `tolvar.log` under the
// home directory, and to standard error when that file cannot be used.
// `mcp` and `hook` write them to standard error: their standard output is a
// protocol channel, and the hook runs around every tool call of the base, so
// it opens no file it does not need.
struct LogPlan {
  // Set when events go to `tolvar.log` in this directory.
  std::optional<std::filesystem::path> log_dir;
};

// Where events go. The home directory is HOME when set (even empty), else
// USERPROFILE; with neither, standard error.
LogPlan plan_logging(bool protocol_stdout);

// Whether log lines written to descriptor `fd` get ANSI colour: only when it
// is a terminal and NO_COLOR is unset or empty.
bool log_colour(int fd);

// Installs the sink. Never fails as seen by the caller: a log file that
// cannot be opened falls back to standard error.
void setup_logging(bool protocol_stdout);

}  // namespace tolvar::app
