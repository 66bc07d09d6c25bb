/*
 * Settles the trust tier from the session's choices and the project's configuration, and copies
 * the UI's state into a run's options.
 */
#include "tui/services/run_options.hpp"

#include "agent/state/config.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;
using agent::state::TrustMode;

TrustMode effective_trust_tier(TrustChoice& trust, const fs::path& project_root) {
  if (trust.trust_mode) return *trust.trust_mode;
  if (trust.gate_auto_approve) return *trust.gate_auto_approve ? TrustMode::Auto : TrustMode::Guarded;
  // The kept value is not tied to a root: once filled, it answers for whatever `project_root`
  // later calls pass.
  if (!trust.config_auto_approve)
    trust.config_auto_approve = agent::state::load_project_config(project_root).pipeline.auto_approve_gates;
  return *trust.config_auto_approve ? TrustMode::Auto : TrustMode::Guarded;
}

// `app` is not const because settling the tier may fill its `config_auto_approve`.
RunOptions run_options_from_app(AppRunFields& app, const fs::path& launch_root, std::string_view launch_slug,
                                const EnvReader& env) {
  RunOptions options;
  options.project_root = launch_root;
  options.requirement = app.requirement;
  options.slug = std::string(launch_slug);
  options.backend = app.active_backend.value_or("");
  options.design_system = app.design_system.value_or("");
  options.seed_template = app.seed_template.value_or("");
  options.strict_coverage = env("TOLVAR_STRICT_COVERAGE") == "1";
  // The tier comes from the app's own project root, which may differ from the launch root the run
  // works in.
  options.trust = effective_trust_tier(app.trust, app.project_root);
  return options;
}

RunOptions run_options_from_app(AppRunFields& app, const fs::path& launch_root, std::string_view launch_slug) {
  return run_options_from_app(app, launch_root, launch_slug, process_env());
}

}  // namespace tolvar::tui
