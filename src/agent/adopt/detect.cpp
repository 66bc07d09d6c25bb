#include "agent/adopt/detect.hpp"

#include <array>
#include <utility>

#include <sys/stat.h>

#include "agent/adopt/package_json.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::agent::adopt {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLongRunning = 600;

ProjectCommand make(std::string name, std::string program, std::vector<std::string> args,
                    std::uint64_t min_timeout_secs, bool optional) {
  return ProjectCommand{std::move(name), std::move(program), std::move(args), min_timeout_secs, optional};
}

std::vector<ProjectCommand> node_commands(const fs::path& root) {
  const PackageManager pm = detect_package_manager(root);
  const std::optional<PackageJson> package = read_package_json(root);
  const auto has_script = [&](std::string_view name) { return package && package->has_script(name); };

  std::vector<ProjectCommand> out;
  out.push_back(make("install", pm.name, pm.install_args, kLongRunning, false));
  if (has_script("lint")) out.push_back(make("lint", pm.name, {"run", "lint"}, 0, true));
  if (is_file(root / "tsconfig.json")) {
    const bool vue = package && package->has_dependency("vue-tsc");
    out.push_back(make("typecheck", vue ? "vue-tsc" : "tsc", {"--noEmit"}, 0, true));
  }
  if (has_script("test")) out.push_back(make("test", pm.name, {"run", "test"}, kLongRunning, false));
  if (has_script("build")) out.push_back(make("build", pm.name, {"run", "build"}, kLongRunning, false));
  return out;
}

bool pyproject_configures_mypy(const fs::path& root) {
  const auto read = files::read_regular_file(root / "pyproject.toml", files::LinkPolicy::Follow);
  return read.outcome == files::ReadOutcome::Read && text::is_valid_utf8(read.bytes) &&
         read.bytes.find("[tool.mypy]") != std::string::npos;
}

std::vector<ProjectCommand> python_commands(const fs::path& root) {
  std::vector<ProjectCommand> out;
  if (find_on_path("uv")) out.push_back(make("install", "uv", {"sync"}, kLongRunning, false));
  else out.push_back(make("install", "pip", {"install", "-e", "."}, kLongRunning, true));
  out.push_back(make("lint", "ruff", {"check"}, 0, true));
  if (is_file(root / "mypy.ini") || pyproject_configures_mypy(root))
    out.push_back(make("typecheck", "mypy", {"."}, 0, true));
  out.push_back(make("test", "pytest", {}, kLongRunning, true));
  return out;
}

std::vector<ProjectCommand> rust_commands() {
  return {make("fmt", "cargo", {"fmt", "--check", "--quiet"}, 0, true),
          make("clippy", "cargo", {"clippy", "--quiet", "--", "-D", "warnings"}, 0, true),
          make("test", "cargo", {"test", "--quiet"}, kLongRunning, false),
          make("build", "cargo", {"build", "--release", "--quiet"}, kLongRunning, false)};
}

std::vector<ProjectCommand> go_commands() {
  return {make("vet", "go", {"vet", "./..."}, 0, true), make("test", "go", {"test", "./..."}, kLongRunning, false),
          make("build", "go", {"build", "./..."}, kLongRunning, false)};
}

std::vector<ProjectCommand> deno_commands() {
  return {make("lint", "deno", {"lint"}, 0, true), make("test", "deno", {"test"}, 0, true),
          make("check", "deno", {"check", "."}, 0, false)};
}

}  // namespace

std::string_view stack_word(ProjectStack stack) {
  switch (stack) {
    case ProjectStack::Node: return "node";
    case ProjectStack::Rust: return "rust";
    case ProjectStack::Python: return "python";
    case ProjectStack::Go: return "go";
    case ProjectStack::Deno: return "deno";
    case ProjectStack::None: break;
  }
  return "none";
}

std::string command_line(const ProjectCommand& command) {
  std::string out = command.program;
  for (const std::string& arg : command.args) out.append(" ").append(arg);
  return out;
}

bool is_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

ProjectStack detect_stack(const fs::path& root) {
  static constexpr std::array<std::pair<std::string_view, ProjectStack>, 7> kManifests = {{
      {"deno.json", ProjectStack::Deno},
      {"deno.jsonc", ProjectStack::Deno},
      {"Cargo.toml", ProjectStack::Rust},
      {"package.json", ProjectStack::Node},
      {"go.mod", ProjectStack::Go},
      {"pyproject.toml", ProjectStack::Python},
      {"requirements.txt", ProjectStack::Python},
  }};
  for (const auto& [name, stack] : kManifests)
    if (is_file(root / name)) return stack;
  return ProjectStack::None;
}

PackageManager detect_package_manager(const fs::path& dir) {
  if (is_file(dir / "pnpm-lock.yaml")) return {"pnpm", {"install", "--silent"}};
  if (is_file(dir / "yarn.lock")) return {"yarn", {"install", "--silent"}};
  if (is_file(dir / "bun.lock") || is_file(dir / "bun.lockb")) return {"bun", {"install"}};
  return {"npm", {"install", "--no-audit", "--no-fund", "--silent"}};
}

bool has_package_dependency(const fs::path& dir, std::string_view name) {
  const std::optional<PackageJson> package = read_package_json(dir);
  return package && package->has_dependency(name);
}

bool has_package_script(const fs::path& dir, std::string_view name) {
  const std::optional<PackageJson> package = read_package_json(dir);
  return package && package->has_script(name);
}

std::optional<std::vector<ProjectCommand>> detect_commands(ProjectStack stack, const fs::path& root) {
  switch (stack) {
    case ProjectStack::Node: return node_commands(root);
    case ProjectStack::Rust: return rust_commands();
    case ProjectStack::Python: return python_commands(root);
    case ProjectStack::Go: return go_commands();
    case ProjectStack::Deno: return deno_commands();
    case ProjectStack::None: break;
  }
  return std::nullopt;
}

bool find_on_path(std::string_view program) { return platform::find_on_path(program).has_value(); }

}  // namespace tolvar::agent::adopt
