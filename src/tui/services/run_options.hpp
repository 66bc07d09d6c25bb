#pragma once

// The options of a pipeline or director run started from the terminal UI,
// and the trust tier in force in the UI that such a run inherits.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/pipeline/runner_factory.hpp"
#include "agent/state/trust_mode.hpp"
#include "tui/services/env_reader.hpp"

namespace tolvar::tui {

// A run from the UI is configured as any other run: where it works, what it
// builds, on which base, the user's design choices, its trust tier and
// strict coverage. The model stays empty: the base uses its own.
using RunOptions = agent::pipeline::RunnerConfig;

// The trust choices of one UI session.
struct TrustChoice {
  std::optional<agent::state::TrustMode> trust_mode{};  // chosen in the session
  std::optional<bool> gate_auto_approve{};              // `/auto` (true) or `/manual` (false)
  std::optional<bool> config_auto_approve{};            // the project's `auto_approve_gates`; none until read
};

// The session's tier when chosen; else `/auto` gives auto and `/manual`
// guarded; else the project's `auto_approve_gates` (auto when on, guarded
// when off), read from `.tolvarrc` once and kept in `config_auto_approve`.
// The configuration never gives plan.
agent::state::TrustMode effective_trust_tier(TrustChoice& trust, const std::filesystem::path& project_root);

// What a run started from the UI takes from the UI's state.
struct AppRunFields {
  std::filesystem::path project_root{};  // whose `.tolvarrc` settles the tier
  std::string requirement{};             // of the current or last run
  std::optional<std::string> active_backend{};
  std::optional<std::string> design_system{};
  std::optional<std::string> seed_template{};
  TrustChoice trust{};
};

// The run's options: the launch's project root and slug, the App's
// requirement (callers usually replace it), base, design system and seed
// template (empty when unset), the effective trust tier, and strict coverage
// when TOLVAR_STRICT_COVERAGE is exactly "1".
RunOptions run_options_from_app(AppRunFields& app, const std::filesystem::path& launch_root,
                                std::string_view launch_slug, const EnvReader& env);
RunOptions run_options_from_app(AppRunFields& app, const std::filesystem::path& launch_root,
                                std::string_view launch_slug);

}  // namespace tolvar::tui
