#pragma once

// Lines that start with "!": a shell command run in the project.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// None when the line is not a bang command.
std::optional<Action> run_bang_command(App& app, std::string_view line);

// The bounds a bang command runs under; the defaults are the UI's.
struct BangLimits {
  std::chrono::milliseconds deadline{10'000};
  std::size_t stream_bytes = 256 * 1024;  // kept of each output stream
  std::size_t shown_chars = 16'000;
  // After the command ended or was killed: how long its output may take to
  // close (a program it left behind may still hold the pipes).
  std::chrono::milliseconds drain_grace{2'000};
};

std::optional<Action> run_bang_command(App& app, std::string_view line, const BangLimits& limits);

}  // namespace tolvar::tui
