#pragma once

// `tolvar update`: tells how this copy of the program upgrades, judged from
// where the running executable lives, and suggests only what holds for that
// copy. A build from source gets the commands that update and rebuild its
// own source tree (nothing is run). A global npm install is re-installed from
// the package it came from (`npm install -g <package>@latest`, after a
// confirmation unless `--yes`). Anything else gets no command at all: a
// guessed package name could install whatever happens to hold that name.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvar::app::commands {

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

// How the running copy was installed.
namespace install_kind {
struct FromSource {
  std::filesystem::path source_tree;  // holds the top CMakeLists.txt
  std::filesystem::path build_dir;    // holds the CMakeCache.txt naming that tree
};
struct Npm {
  std::string package;  // as npm laid it out: "name" or "@scope/name"
};
struct Unknown {};
}  // namespace install_kind
using Installation = std::variant<install_kind::FromSource, install_kind::Npm, install_kind::Unknown>;

// Judged from the executable's path alone, then the files beside it: under a
// `node_modules` directory (case-sensitive) it is that npm package; inside a
// CMake build directory whose cache names a source tree that still holds its
// CMakeLists.txt it is a build from source; otherwise unknown.
Installation detect_installation(const std::optional<std::filesystem::path>& executable);

// The package directory under the nearest `node_modules` of `path` ("name",
// or "@scope/name"); none when the path has no such directory.
std::optional<std::string> npm_package_of(const std::filesystem::path& path);

// Throws `Error` when npm cannot be started or ends with a non-zero status.
void run_update(const UpdateOptions& options, std::ostream& out);
void run_update(const UpdateOptions& options, std::ostream& out, const UpdateServices& services);

}  // namespace tolvar::app::commands
