#pragma once

// The model and reasoning effort each base is configured with, read from the
// base's own configuration (environment, then the project's files, then the
// user's). The system never chooses a model; nothing found means the base
// works with its login default. Nothing here fails or writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tui/services/env_reader.hpp"

namespace tolvar::tui {

// HOME when it is set, else USERPROFILE. A variable that is set but empty
// decides too, and gives no home: a home of "" would read the current
// directory's files as the user's.
std::optional<std::filesystem::path> home_dir(const EnvReader& env);
std::optional<std::filesystem::path> home_dir();

// codex: `model` of `.codex/config.toml` in the project, then in the home,
// then `default_model` likewise. claude-code: ANTHROPIC_MODEL trimmed when
// not blank, then `model` of `.claude/settings.json` in the project, then in
// the home. opencode: the first configuration document that names a model.
// Any other id: nothing. Values read from files are returned as written.
std::optional<std::string> detect_base_model(std::string_view backend, const std::filesystem::path& project_root,
                                             const EnvReader& env);
std::optional<std::string> detect_base_model(std::string_view backend, const std::filesystem::path& project_root);

// claude-code: `effortLevel` of `.claude/settings.json`; codex:
// `model_reasoning_effort` of `.codex/config.toml`; the project's file first,
// then the home's. Any other id: nothing.
std::optional<std::string> detect_reasoning_effort(std::string_view backend, const std::filesystem::path& project_root,
                                                   const EnvReader& env);
std::optional<std::string> detect_reasoning_effort(std::string_view backend,
                                                   const std::filesystem::path& project_root);

// The string value of a top-level key of a TOML file; nothing when the file
// cannot be read or parsed, or the key is absent, not a string or only in a table.
std::optional<std::string> read_toml_string_key(const std::filesystem::path& path, std::string_view key);

// The same for a JSON file that may hold comments and trailing commas.
std::optional<std::string> read_json_string_key(const std::filesystem::path& path, std::string_view key);

}  // namespace tolvar::tui
