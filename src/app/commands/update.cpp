#include "app/commands/update.hpp"

#include <ostream>

#include <fmt/format.h>

#include "app/confirm.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "host/child_run.hpp"
#include "platform/process.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPackageSpec = "tolvar@latest";

}  // namespace

UpdateServices default_update_services() {
  UpdateServices services;
  services.executable_path = []() -> std::optional<fs::path> {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe;
  };
  services.confirm = [](std::string_view question) { return confirm_yes_no(question); };
  return services;
}

bool is_npm_install(const std::optional<fs::path>& path) {
  if (!path) return false;
  return text::decode_utf8_lossy(path->string()).find("node_modules") != std::string::npos;
}

void run_update(const UpdateOptions& options, std::ostream& out) { run_update(options, out, default_update_services()); }

void run_update(const UpdateOptions& options, std::ostream& out, const UpdateServices& services) {
  const bool npm_install = is_npm_install(services.executable_path());
  out << fmt::format("Tolvar {} is installed.\n", kVersion);
  if (!npm_install) {
    out << "This is a manual / dev build (not an npm install).\n"
        << fmt::format("  upgrade:  npm install -g {}\n", kPackageSpec)
        << fmt::format("  releases: {}\n", kReleasesPage);
    return;
  }
  out.flush();
  if (!options.yes && !services.confirm(fmt::format("Upgrade now via `npm install -g {}`?", kPackageSpec))) {
    out << "Aborted.\n";
    return;
  }
  platform::SpawnOptions npm = host::npm_command();
  npm.args.insert(npm.args.end(), {"install", "-g", std::string(kPackageSpec)});
  npm.stdin_mode = platform::Stdio::Inherit;
  npm.stdout_mode = platform::Stdio::Inherit;
  npm.stderr_mode = platform::Stdio::Inherit;
  out.flush();
  int status = 0;
  try {
    platform::Child child = platform::Child::spawn(npm);
    status = child.wait();
  } catch (const platform::SpawnError& e) {
    throw Error(fmt::format("could not run npm ({}); run `npm install -g {}` yourself", e.message(), kPackageSpec));
  }
  if (status != 0) throw Error(fmt::format("npm exited with status {}", status));
  out << "[ok] Tolvar upgraded. Run `tolvar --version` to confirm.\n";
}

}  // namespace tolvar::app::commands
