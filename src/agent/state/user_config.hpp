#pragma once

// The per-user settings of the terminal UI that outlive one run of it: the
// chosen base, design system and seed template, the UI language, whether
// the base's process logs are shown, how gate questions are asked, and the
// one-time migration marker. One small TOML file per user, outside every
// project, always written whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace tolvar::agent::state {

struct UserConfig {
  std::optional<std::string> backend;  // "claude-code", "codex", "opencode" or "offline"
  std::optional<std::string> design_system;
  std::optional<std::string> seed_template;
  std::optional<std::string> lang;
  bool show_process_logs = false;
  std::optional<std::string> question_form;  // "text" (any ASCII case) or the picker
  std::uint32_t migration_version = 0;
  bool operator==(const UserConfig&) const = default;
};

// <XDG_CONFIG_HOME>/tolvar/config.toml when that is set and not empty, else
// <home>/.tolvar/config.toml, else .tolvar/config.toml. Never fails.
std::filesystem::path user_config_path();

// The record in the file; the defaults when it is missing, unreadable, not
// UTF-8, not TOML or a known key holds a value of another kind.
UserConfig load_user_config_from(const std::filesystem::path& path);
UserConfig load_user_config();

// As the lenient read, but a file that exists and cannot be used gives the
// reason instead of the defaults (for `doctor`).
std::variant<UserConfig, std::string> read_user_config_strict(const std::filesystem::path& path);

// One key line per written field, in field order: absent texts and a false
// `show_process_logs` are left out, `migration_version` is always there.
std::string render_user_config(const UserConfig& config);

// Writes through `<name>.toml.tmp-<pid>` beside the target and a rename;
// returns the target or throws `Error` with the failing step.
std::filesystem::path save_user_config(const UserConfig& config, const std::filesystem::path& path);

// The start-up migration: when `migration_version` is 0, empty texts become
// absent, the marker becomes 1 and the record is saved (a failed save is
// ignored). A file that could not be used is first kept as `config.toml.bak`,
// so the defaults written over it lose nothing. Returns the record in force.
UserConfig migrate_user_config(UserConfig config, const std::filesystem::path& path);

}  // namespace tolvar::agent::state
