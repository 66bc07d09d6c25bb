#pragma once

// The shared runner of the bases' login-status commands.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "host/driver.hpp"

namespace tolvar::host {

// TOLVAR_AUTH_PROBE_SECS exactly as set (optional "+", digits, not 0); else 5.
std::chrono::seconds auth_probe_timeout();

// What a login-status command gave. A command that ran out of time is kept
// apart from one that failed: a slow start (a loaded machine) says nothing
// about the login, so the readiness check asks the base itself instead.
struct StatusAnswer {
  enum class Kind { Answered, NotRun, TimedOut };
  Kind kind = Kind::NotRun;
  std::string text;  // when answered: standard output, plus a line feed and standard error when not blank

  bool answered() const noexcept { return kind == Kind::Answered; }
  // The login state of a command that did not answer: NoAnswer after the
  // time-out, else Unknown.
  AuthStatus unread_status() const noexcept {
    return kind == Kind::TimedOut ? AuthStatus::NoAnswer : AuthStatus::Unknown;
  }
};

// Runs `program` with `args` from the default workspace with its input
// closed, within the auth-probe time-out. Not answered when the command could
// not run, timed out, was stopped by `stop` (its child ended and reaped), or
// (with `require_success`) exited non-zero.
StatusAnswer run_probe(const std::string& program, const std::vector<std::string>& args, bool require_success,
                       std::stop_token stop = {});

// Whether `path` (links followed) exists and is not a directory. The file is
// never opened: only its presence counts.
bool credential_file_present(const std::filesystem::path& path);

// Whether the variable is set and not empty (any bytes count; the value is never kept).
bool variable_present(const char* name);

}  // namespace tolvar::host
