#pragma once

// The size of a model's context window as the user's OpenCode configuration
// declares it (`provider.<id>.models.<name>.limit.context` and its variants).
// Only the OpenCode base declares one; for every other base it is unknown.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tui/services/env_reader.hpp"

namespace tolvar::tui {

// For the model the configuration selects: the first document that names a
// model decides the model; every document is then asked for its size.
std::optional<std::uint64_t> model_context_window(std::string_view backend, const std::filesystem::path& project_root,
                                                  const EnvReader& env);
std::optional<std::uint64_t> model_context_window(std::string_view backend,
                                                  const std::filesystem::path& project_root);

// For the model the base reported while it runs (trimmed; blank gives nothing).
std::optional<std::uint64_t> reported_model_context_window(std::string_view backend,
                                                           const std::filesystem::path& project_root,
                                                           std::string_view model_id, const EnvReader& env);
std::optional<std::uint64_t> reported_model_context_window(std::string_view backend,
                                                           const std::filesystem::path& project_root,
                                                           std::string_view model_id);

// The size one document declares for "provider/model" or "model": the named
// provider first, then every provider in key order; the model name exactly,
// then ignoring ASCII case, then as "base/variant" of an entry listing that
// variant.
std::optional<std::uint64_t> opencode_model_context(const nlohmann::json& config, std::string_view model_id);

// A size as the configuration may write it: a non-negative JSON integer, or
// a text of decimal digits with an optional "+" and "," or "_" separators.
std::optional<std::uint64_t> parse_context_number(const nlohmann::json& value);

}  // namespace tolvar::tui
