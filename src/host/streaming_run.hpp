#pragma once

// One child run whose standard output is handed over line by line while it
// runs, under an overall deadline and an idle limit between lines.

#include <functional>
#include <string>
#include <string_view>

#include "host/capped_run.hpp"
#include "host/child_run.hpp"
#include "runtime/errors.hpp"

namespace tolvar::host {

// A single line longer than this keeps its head; the rest is dropped, so no
// output can grow our memory without bound.
inline constexpr std::size_t kMaxLineBytes = 16u << 20;

// Receives each stdout line (decoded, line ending removed) on the run's thread.
using LineHandler = std::function<void(const std::string&)>;

// Runs the request, calling `on_line` for every line, and returns the stored
// lines (at most 256 KiB, then a marker line) joined with "\n", escape
// sequences removed and trimmed. Throws RunFailure naming the program.
std::string run_streaming(const RunRequest& request, const LineHandler& on_line);

// The runtime error of a failed run. From a text: `Timeout` (seconds read
// from the text) only for our own time-out texts right after the program's
// name, `HostProcess` for everything else. From a failure: its kind decides.
runtime::RuntimeError map_subprocess_error(std::string_view failure);
runtime::RuntimeError map_run_failure(const RunFailure& failure);

}  // namespace tolvar::host
