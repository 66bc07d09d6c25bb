#pragma once

// The one message a user sees when a run, a director step or a UI task stops
// on an error from the worker side (the run lock, the base's process, a
// time-out): that the round was aborted, why, and what to do next.

#include <exception>
#include <string>
#include <string_view>

#include "agent/state/errors.hpp"
#include "core/error.hpp"

namespace tolvar::agent::pipeline {

using state::InvalidDataError;
using state::WouldBlockError;

// The kinds of error that change the wording of the messages.
enum class ErrorKind { AlreadyExists, WouldBlock, InvalidData, Other };

// The kind of a caught error: our typed errors, and the matching system error
// codes of the platform.
ErrorKind error_kind(const std::exception& error) noexcept;

// The one-line display text of an error: its message, then each cause after ": ".
std::string error_display_text(const std::exception& error);

// The localized message for an error that ended a round on base `base`. The
// kind decides first: a held workspace, then a busy session; otherwise the
// display text picks the hint ("not found on PATH", "exited with code",
// "timed out", case-sensitive, first found wins).
std::string localize_worker_error(const std::exception& error, std::string_view base);

}  // namespace tolvar::agent::pipeline
