#pragma once

// `HostDriver`: a `Runtime` that drives one base CLI in single-shot mode and
// also knows the base's identity, how to detect it and its login, and the
// three settings a caller changes before a run.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/runtime.hpp"

namespace tolvar::host {

// NoAnswer: the login-status command did not answer within its time-out.
enum class AuthStatus { LoggedIn, NotLoggedIn, NotInstalled, Unknown, NoAnswer };

// "logged_in", "not_logged_in", "not_installed", "unknown" (also for NoAnswer:
// to a reader of the word both mean the state could not be read).
std::string_view auth_status_word(AuthStatus status) noexcept;

// Who tells a base's version at a run's start: a `--version` probe, or the
// session the run opens next, which reports it itself.
enum class VersionReport { ByProbe, BySession };

// The result of `probe`.
struct ProbeOutcome {
  struct Installed {
    // Empty when a session is to report it (VersionReport::BySession).
    std::string version;
    AuthStatus auth = AuthStatus::Unknown;
    bool operator==(const Installed&) const = default;
  };
  struct NotInstalled {
    std::string binary;  // the driver's program as configured
    bool operator==(const NotInstalled&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Installed, NotInstalled, Failed> value;
  bool operator==(const ProbeOutcome&) const = default;
};

class HostDriver : public runtime::Runtime {
 public:
  virtual std::string id() const = 0;
  virtual std::string display_name() const = 0;
  // Runs "--version" and then the login probe.
  virtual ProbeOutcome probe() const = 0;
  // The probe a run starts with: the version a probe of the very same
  // program file printed stands, without starting the base only to print it
  // again (the login probe still runs). `probe()` unless a driver knows
  // better; a driver that starts children ends them once `stop` is requested.
  // `BySession`: a driver whose session reports its version does not start
  // the base for it; one whose session does not probes as for `ByProbe`.
  virtual ProbeOutcome probe_at_start(std::stop_token stop, VersionReport report) const {
    (void)stop;
    (void)report;
    return probe();
  }
  // Whether the base is logged in; never prompts, never logs in. Credentials
  // are only tested for presence: their values are never read out or shown.
  virtual AuthStatus probe_auth() const = 0;
  virtual std::string install_hint() const = 0;
  virtual std::string login_hint() const = 0;

  virtual void set_continue(bool continue_last) = 0;
  virtual void set_session_id(std::optional<std::string> session_id) = 0;
  virtual void set_workspace(std::filesystem::path workspace) = 0;
};

}  // namespace tolvar::host
