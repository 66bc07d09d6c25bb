/*
 * Works out from the running executable's path how this copy was installed, then runs npm, prints
 * rebuild commands or says that it cannot tell. `run_update` gets the path from the services,
 * `detect_installation` turns it into one `Installation` alternative, and the matching branch
 * writes to `out`. Only the npm branch starts a process, after consent, and its failures leave as
 * `Error`. The path and the question go through `UpdateServices`, but npm itself is spawned
 * directly.
 */
#include "app/commands/update.hpp"

#include <fstream>
#include <ostream>

#include <fmt/format.h>

#include "app/commands/run_support.hpp"
#include "app/confirm.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "host/child_run.hpp"
#include "platform/process.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

namespace {

// How far above the executable a build directory's cache is looked for
// (`<build>/src/app/tolvar` is two levels down).
constexpr int kBuildDirSearchDepth = 6;

// The source tree a CMake cache names, when the file is one.
std::optional<fs::path> cached_source_tree(const fs::path& cache) {
  std::ifstream in(cache);
  constexpr std::string_view kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(in, line);) {
    // A cache with CRLF line ends would otherwise leave a '\r' at the end of the path, and the
    // CMakeLists.txt check in `source_build_of` would miss.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(kKey)) return fs::path(line.substr(kKey.size()));
  }
  return std::nullopt;
}

// Climbs from the executable's own directory, at most `kBuildDirSearchDepth` levels. For
// `/t/build/src/app/tolvar` it tries `/t/build/src/app`, `/t/build/src` and then `/t/build`.
std::optional<install_kind::FromSource> source_build_of(const fs::path& executable) {
  fs::path dir = executable.parent_path();
  for (int depth = 0; depth < kBuildDirSearchDepth && !dir.empty(); ++depth) {
    std::error_code ec;
    if (fs::is_regular_file(dir / "CMakeCache.txt", ec)) {
      const auto source = cached_source_tree(dir / "CMakeCache.txt");
      // The nearest cache decides: if it names no tree, or one without a CMakeLists.txt, the
      // search ends instead of climbing to an outer cache.
      if (!source || !fs::is_regular_file(*source / "CMakeLists.txt", ec)) return std::nullopt;
      return install_kind::FromSource{*source, dir};
    }
    // The parent of the root directory is the root itself, so without this stop the remaining
    // rounds would test the same place again.
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

// "cd <tree> && git pull && make": the Makefile's default target sets up and
// rebuilds `build/release`; any other build directory is rebuilt as itself.
std::string rebuild_command(const install_kind::FromSource& build) {
  std::error_code ec;
  const bool git = fs::exists(build.source_tree / ".git", ec);
  const fs::path relative = build.build_dir.lexically_relative(build.source_tree);
  // Judged on the text of the paths alone. With the tree `/t`, `/t/build/release` gives
  // `build/release` and so `make`; `/t/out` gives `cmake --build` on `out`, which resolves because
  // the command starts with `cd`; `/b` gives `../b`, counts as outside and is named by its full
  // path.
  const bool inside = !relative.empty() && *relative.begin() != "..";
  const std::string rebuild = inside && relative == fs::path("build") / "release"
                                  ? std::string("make")
                                  : "cmake --build " + shell_quoted((inside ? relative : build.build_dir).string());
  return fmt::format("cd {} && {}{}", shell_quoted(build.source_tree.string()), git ? "git pull && " : "", rebuild);
}

void upgrade_with_npm(const UpdateOptions& options, std::ostream& out, const UpdateServices& services,
                      const std::string& package) {
  const std::string spec = package + "@latest";
  out << fmt::format("This copy was installed by npm from the package `{}`.\n", package);
  out.flush();
  if (!options.yes && !services.confirm(fmt::format("Upgrade now via `npm install -g {}`?", spec))) {
    out << "Aborted.\n";
    return;
  }
  platform::SpawnOptions npm = host::npm_command();
  npm.args.insert(npm.args.end(), {"install", "-g", spec});
  npm.stdin_mode = platform::Stdio::Inherit;
  npm.stdout_mode = platform::Stdio::Inherit;
  npm.stderr_mode = platform::Stdio::Inherit;
  // npm writes straight to the inherited output, so text still buffered in `out` would show up
  // after npm's own.
  out.flush();
  int status = 0;
  try {
    platform::Child child = platform::Child::spawn(npm);
    status = child.wait();
  } catch (const platform::SpawnError& e) {
    throw Error(fmt::format("could not run npm ({}); run `npm install -g {}` yourself", e.message(), spec));
  }
  if (status != 0) throw Error(fmt::format("npm exited with status {}", status));
  out << "[ok] Tolvar upgraded. Run `tolvar --version` to confirm.\n";
}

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

// Walks the parts from the end so that the innermost package wins:
// `/l/node_modules/a/node_modules/@s/b/bin/x` gives `@s/b`. A `node_modules` that is the last part
// names no package and is passed over; a scope with nothing after it gives none.
std::optional<std::string> npm_package_of(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) parts.push_back(text::decode_utf8_lossy(part.string()));
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (parts[i] != "node_modules" || i + 1 >= parts.size()) continue;
    const std::string& first = parts[i + 1];
    if (first.starts_with('@')) {
      if (i + 2 >= parts.size()) return std::nullopt;
      return first + "/" + parts[i + 2];
    }
    return first;
  }
  return std::nullopt;
}

// The npm test comes first and looks at the path only, so a build directory that lies below
// `node_modules` counts as npm.
Installation detect_installation(const std::optional<fs::path>& executable) {
  if (!executable) return install_kind::Unknown{};
  if (auto package = npm_package_of(*executable)) return install_kind::Npm{std::move(*package)};
  if (auto build = source_build_of(*executable)) return std::move(*build);
  return install_kind::Unknown{};
}

void run_update(const UpdateOptions& options, std::ostream& out) { run_update(options, out, default_update_services()); }

void run_update(const UpdateOptions& options, std::ostream& out, const UpdateServices& services) {
  const std::optional<fs::path> executable = services.executable_path();
  const Installation installation = detect_installation(executable);
  out << fmt::format("Tolvar {} is installed.\n", kVersion);
  if (const auto* npm = std::get_if<install_kind::Npm>(&installation)) {
    upgrade_with_npm(options, out, services, npm->package);
    return;
  }
  if (const auto* build = std::get_if<install_kind::FromSource>(&installation)) {
    out << fmt::format("This copy was built from source in {} (build directory {}).\n", build->source_tree.string(),
                       build->build_dir.string())
        << "To upgrade, update the sources and rebuild:\n"
        << fmt::format("  {}\n", rebuild_command(*build));
    return;
  }
  out << fmt::format("Tolvar cannot tell how this copy ({}) was installed, so it suggests no upgrade command: "
                     "upgrade it the way you installed it.\n",
                     executable ? executable->string() : std::string("path unknown"));
}

}  // namespace tolvar::app::commands
