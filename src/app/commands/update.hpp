#pragma once

// `tolvar update`: upgrades an npm-installed program in place with
// `npm install -g tolvar@latest` (after a confirmation unless `--yes`), and
// tells a manual build how to upgrade by hand. Downloads nothing itself.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace tolvar::app::commands {

// Where the published releases are listed (the package's own version list).
inline constexpr std::string_view kReleasesPage = "`npm view tolvar versions`";

struct UpdateOptions {
  bool yes = false;
};

// What the command leans on, replaceable for tests.
struct UpdateServices {
  // The running executable's path; none when it cannot be determined.
  std::function<std::optional<std::filesystem::path>()> executable_path;
  // Asks a yes/no question on the console.
  std::function<bool(std::string_view question)> confirm;
};

UpdateServices default_update_services();

// Whether the executable at `path` was installed by npm ("node_modules" in
// its path, case-sensitive).
bool is_npm_install(const std::optional<std::filesystem::path>& path);

// Throws `Error` when npm cannot be started or ends with a non-zero status.
void run_update(const UpdateOptions& options, std::ostream& out);
void run_update(const UpdateOptions& options, std::ostream& out, const UpdateServices& services);

}  // namespace tolvar::app::commands
