#pragma once

// The OpenCode base's configuration as the UI reads it (never writes it): the
// documents it may come from, highest precedence first, and the model a
// document names. Nothing is merged: callers take the first document that
// answers their question.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tui/services/env_reader.hpp"

namespace tolvar::tui {

// Every document that reads, in this order: OPENCODE_CONFIG_CONTENT; under
// OPENCODE_CONFIG_DIR `opencode.jsonc`, `opencode.json`; unless
// OPENCODE_DISABLE_PROJECT_CONFIG is "true" (any case) or "1", the project's
// `.opencode/opencode.json{c,}` of every directory from `start` up to the one
// holding `.git` or `.tolvar`, nearest first, then the plain `opencode.json{c,}`
// of the same directories; OPENCODE_CONFIG; and, with a home directory, the
// XDG_CONFIG_HOME and home locations. Unreadable or malformed files are left
// out. Never fails.
std::vector<nlohmann::json> load_opencode_config(const std::filesystem::path& start,
                                                 const std::optional<std::filesystem::path>& home,
                                                 const EnvReader& env);

// The model a document names: its `model` text, trimmed, when not blank;
// else the model composed from a structured `model` value, or from the
// document's own id keys.
std::optional<std::string> opencode_config_model(const nlohmann::json& config);

// "provider/model[/variant]" from `modelID`/`model_id`/`id`,
// `providerID`/`provider_id`/`provider` and `variant`; the provider is not
// repeated when the id already starts with it, and the variant "default" is
// left out. Nothing without a usable model id.
std::optional<std::string> opencode_model_from_object(const nlohmann::json& value);

}  // namespace tolvar::tui
