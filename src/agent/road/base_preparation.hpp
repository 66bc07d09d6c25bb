#pragma once

// Getting a base ready before a run drives it: the driver looked up and bound
// to the workspace, the codex sandbox mode applied, the base probed and asked
// whether it can answer, and Claude Code's governance hooks registered. Also
// the notice about a `[model] provider` that plays no part in a run.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/state/config.hpp"
#include "host/driver.hpp"

namespace tolvar::agent::road {

// Where a road prints: its own announcements and reports, and the progress
// lines and warnings.
struct RoadStreams {
  std::ostream& out;
  std::ostream& err;
};

// What the road asks of the surface that starts it.
struct BaseServices {
  // The driver of a backend id; none for an id no driver serves.
  std::function<std::unique_ptr<host::HostDriver>(std::string_view backend)> driver_for;
  // Registers the governance hooks for Claude Code; the settings file that
  // carries them, or none (also when the hooks cannot be registered).
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& root)> ensure_claude_hooks;
};

struct PreparedBase {
  std::unique_ptr<host::HostDriver> driver;
  std::string label;  // "Base CLI worker — {display name} ({id})"
  // False when the start left the version to the session opened next, so no
  // probe ran: see `refusal_after_all`.
  bool probed = true;
};

// How the preparation differs between its callers.
struct BasePreparation {
  // The catalog key of the message for a base whose program is not on PATH:
  // filled with the backend id and the program.
  std::string_view not_found_key = "cmd_error.run_base_missing";
  // The catalog key of the message for an id no driver serves: filled with the id.
  std::string_view no_driver_key = "cmd_error.unknown_backend";
  // `BySession` when the run opens a session next, which reports the base's
  // version itself: the base is then not started only to print it.
  host::VersionReport version_report = host::VersionReport::ByProbe;
};

// A recorded run taken up again is told in `continue`'s words.
inline constexpr BasePreparation kRecordedRunPreparation{"cmd_error.resume_base_missing", "cmd_error.no_driver"};

// Looks up the driver, binds it to the workspace, applies the codex sandbox
// mode, probes the base ("Backend {} ready ({})." on `out`, or "Backend {}
// ready." when its session is to tell the version) and, for Claude
// Code, registers the governance hooks (the hook line on `err`). Throws
// `Error` when the base is unknown, missing, unhealthy or cannot answer, and
// a cancelled `runtime::RuntimeError` once `stop` is requested: the probe's
// children are ended at once and nothing is printed or registered.
PreparedBase prepare_base_driver(std::string_view backend, const std::filesystem::path& root,
                                 const BasePreparation& how, RoadStreams io, const BaseServices& services,
                                 std::stop_token stop = {});

// For a base prepared with no probe whose session then did not open: the
// probe the start left out runs now, so a base that cannot even print its
// version is refused in the words a probed start refuses it in
// ("cmd_error.base_unhealthy"), and not driven on another road. That text,
// or none for a base that answers the probe.
std::optional<std::string> refusal_after_all(const host::HostDriver& driver, std::string_view backend,
                                             std::stop_token stop = {});

// Stores the workspace's `[codex] sandbox_mode` as the process-wide codex
// sandbox override, unless an override is already set.
void apply_codex_sandbox_mode(const std::filesystem::path& root);

// Warns on `err` when `.tolvarrc` names a `[model] provider`, which plays no
// part in a run (the base's own login decides the model).
void model_provider_notice(const state::ProjectConfig& config, std::ostream& err);

// `text` in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text);

// What the closing report names as the runtime of a run on the offline templates.
std::string_view offline_label();

}  // namespace tolvar::agent::road
