#pragma once

// What a project is, told from its own files alone: its stack, the package
// manager of a Node project, and the commands that install, lint,
// type-check, test and build it. Nothing here runs a command; nothing is
// cached, and every unreadable or malformed file counts as absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::adopt {

enum class ProjectStack { Node, Rust, Python, Go, Deno, None };

// "node", "rust", "python", "go", "deno", "none".
std::string_view stack_word(ProjectStack stack);

struct ProjectCommand {
  std::string name;     // role: "install", "lint", "typecheck", "test", "build", "fmt", "clippy", "vet", "check"
  std::string program;  // without extension or directory
  std::vector<std::string> args;
  std::uint64_t min_timeout_secs = 0;  // 600 or 0
  bool optional = false;  // skipped, not failed, when the program is not on PATH

  bool operator==(const ProjectCommand&) const = default;
};

// The program, then each argument after one space.
std::string command_line(const ProjectCommand& command);

struct PackageManager {
  std::string name;  // "pnpm", "yarn", "bun" or "npm"
  std::vector<std::string> install_args;

  bool operator==(const PackageManager&) const = default;
};

// The stack of the first manifest in `root` that is a file; a Python entry
// (main.py, app.py, server.py, manage.py) counts when no manifest does.
ProjectStack detect_stack(const std::filesystem::path& root);

// The package manager the lock files in `dir` name; npm when there are none.
PackageManager detect_package_manager(const std::filesystem::path& dir);

// Whether `dir`'s package.json lists `name` under dependencies,
// devDependencies or peerDependencies (exact key).
bool has_package_dependency(const std::filesystem::path& dir, std::string_view name);

// Whether `dir`'s package.json defines the script `name` (exact key).
bool has_package_script(const std::filesystem::path& dir, std::string_view name);

// The commands of `stack` for the project at `root`, in their fixed order;
// none for ProjectStack::None, never empty otherwise. The test step is the
// one the ecosystem declares: the `test` script (else node's own runner over
// test files), pytest where it is installed or configured (else the standard
// library's unittest over the tests folder), cargo, go or deno test. A test
// step is never optional.
std::optional<std::vector<ProjectCommand>> detect_commands(ProjectStack stack, const std::filesystem::path& root);

// Whether an executable file named `program` is in a PATH directory.
bool find_on_path(std::string_view program);

// A regular file at `path`, links followed.
bool is_file(const std::filesystem::path& path);

}  // namespace tolvar::agent::adopt
