#include "app/commands/road_services.hpp"

#include <unistd.h>

#include <variant>

#include "app/commands/claude_hooks.hpp"
#include "app/confirm.hpp"
#include "host/factory.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;

BaseServices default_base_services() {
  BaseServices services;
  services.driver_for = [](std::string_view backend) { return host::driver_for(backend); };
  // A refusal (the home directory) or an error leaves the run without the
  // real-time hook and without the hook line.
  services.ensure_claude_hooks = [](const fs::path& root) -> std::optional<fs::path> {
    const HookRegistration outcome = ensure_claude_hooks(root);
    if (const auto* written = std::get_if<HooksWritten>(&outcome)) return written->settings;
    return std::nullopt;
  };
  return services;
}

PausedRunPolicy console_paused_run_policy(bool force) {
  PausedRunPolicy policy;
  policy.force = force;
  policy.interactive = ::isatty(STDIN_FILENO) == 1;
  policy.confirm = [](std::string_view question) { return confirm_yes_no(question); };
  return policy;
}

}  // namespace tolvar::app::commands
