/*
 * Works out a project's stack from the files in its root, then builds the list of commands that
 * check it. The stack comes from a fixed table of file names, and detect_commands hands it to one
 * builder per stack. The Rust, Go and Deno lists are fixed, while the Node and Python builders
 * look further into package.json, configuration files and test folders. File system errors end a
 * search quietly instead of throwing, so a folder that cannot be listed looks like one without
 * tests.
 */
#include "agent/adopt/detect.hpp"

#include <array>
#include <system_error>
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

bool holds_node_tests(const fs::path& root);

std::vector<ProjectCommand> node_commands(const fs::path& root) {
  const PackageManager pm = detect_package_manager(root);
  const std::optional<PackageJson> package = read_package_json(root);
  // Without a readable package.json every script counts as missing. The list then holds the
  // install step, plus a type check or node's own test runner where their files are found.
  const auto has_script = [&](std::string_view name) { return package && package->has_script(name); };

  std::vector<ProjectCommand> out;
  out.push_back(make("install", pm.name, pm.install_args, kLongRunning, false));
  if (has_script("lint")) out.push_back(make("lint", pm.name, {"run", "lint"}, 0, true));
  if (is_file(root / "tsconfig.json")) {
    // A project that depends on vue-tsc is checked with it in place of tsc; both get the same
    // arguments.
    const bool vue = package && package->has_dependency("vue-tsc");
    out.push_back(make("typecheck", vue ? "vue-tsc" : "tsc", {"--noEmit"}, 0, true));
  }
  // A declared test script wins, and the folders are searched for test files only when there is
  // none.
  if (has_script("test")) out.push_back(make("test", pm.name, {"run", "test"}, kLongRunning, false));
  else if (holds_node_tests(root)) out.push_back(make("test", "node", {"--test"}, kLongRunning, false));
  if (has_script("build")) out.push_back(make("build", pm.name, {"run", "build"}, kLongRunning, false));
  return out;
}

bool file_mentions(const fs::path& file, std::string_view needle) {
  const auto read = files::read_regular_file(file, files::LinkPolicy::Follow);
  // A plain text search, not a parse: the needle counts wherever it stands in the file.
  return read.outcome == files::ReadOutcome::Read && text::is_valid_utf8(read.bytes) &&
         read.bytes.find(needle) != std::string::npos;
}

bool is_dir_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A Python file unittest's default pattern ("test*.py") or pytest's
// ("*_test.py") picks up.
bool is_python_test_name(std::string_view name) {
  // "test_api.py" and "api_test.py" match; "conftest.py" does not, as it neither starts with
  // "test" nor ends with "_test.py".
  return name.ends_with(".py") && (name.starts_with("test") || name.ends_with("_test.py"));
}

// Whether `dir` itself holds a Python test file (its subfolders are not read).
bool holds_python_tests(const fs::path& dir) {
  std::error_code ec;
  // A missing folder sets ec at once, so the loop body never runs. The increment that takes an
  // error code keeps a failure midway from throwing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec so that one entry whose type cannot be read is passed over without ending
    // the scan.
    std::error_code kind;
    if (it->is_regular_file(kind) && is_python_test_name(it->path().filename().native())) return true;
  }
  return false;
}

// Tests written for pytest: its configuration or fixtures file is there.
bool pytest_configured(const fs::path& root) {
  // "[tool.pytest" is left without its closing bracket so that it also matches longer table names
  // such as "[tool.pytest.ini_options]".
  return is_file(root / "pytest.ini") || is_file(root / "conftest.py") || is_file(root / "tests/conftest.py") ||
         file_mentions(root / "pyproject.toml", "[tool.pytest") || file_mentions(root / "setup.cfg", "[tool:pytest]") ||
         file_mentions(root / "tox.ini", "[pytest]");
}

// The test step as the project declares it: pytest where it is installed or
// the project is set up for it; otherwise the standard library's runner over
// the tests folder (or the root when the tests lie there). None when the
// project holds no tests at all. The step is never optional: a runner that
// is missing leaves the tests unverified, which is no pass.
std::optional<ProjectCommand> python_test_command(const fs::path& root) {
  const bool configured = pytest_configured(root);
  std::optional<std::string> folder;
  // "tests" is tried before "test", and the first one that directly holds a test file is used. A
  // folder without one does not end the search.
  for (std::string_view name : {"tests", "test"}) {
    if (is_dir_at(root / name) && holds_python_tests(root / name)) {
      folder = std::string(name);
      break;
    }
  }
  // The root is searched only when no folder was found, because a folder takes precedence below.
  const bool root_tests = !folder && holds_python_tests(root);
  if (find_on_path("pytest") || configured) {
    // Configuration alone is enough for a pytest step, even if no test file was found here or
    // pytest is not on PATH. An installed pytest without configuration still needs test files.
    if (configured || folder || root_tests) return make("test", "pytest", {}, kLongRunning, false);
    return std::nullopt;
  }
  // Discovery starts in the current directory unless -s names another, so the folder found above
  // is passed on.
  if (folder) return make("test", "python3", {"-m", "unittest", "discover", "-s", *folder}, kLongRunning, false);
  if (root_tests) return make("test", "python3", {"-m", "unittest", "discover"}, kLongRunning, false);
  return std::nullopt;
}

std::vector<ProjectCommand> python_commands(const fs::path& root) {
  std::vector<ProjectCommand> out;
  // pyproject.toml takes precedence: a project that also has requirements.txt gets only one
  // install step. uv is used only once it is known to be on PATH, so that step is required, while
  // the pip fallback is optional.
  if (is_file(root / "pyproject.toml")) {
    if (find_on_path("uv")) out.push_back(make("install", "uv", {"sync"}, kLongRunning, false));
    else out.push_back(make("install", "pip", {"install", "-e", "."}, kLongRunning, true));
  } else if (is_file(root / "requirements.txt")) {
    // A requirements file names packages; it makes no installable project.
    out.push_back(make("install", "pip", {"install", "-r", "requirements.txt"}, kLongRunning, true));
  }
  // Added without any condition, which keeps the list from being empty for a project that is just
  // a main.py.
  out.push_back(make("lint", "ruff", {"check"}, 0, true));
  if (is_file(root / "mypy.ini") || file_mentions(root / "pyproject.toml", "[tool.mypy]"))
    out.push_back(make("typecheck", "mypy", {"."}, 0, true));
  if (std::optional<ProjectCommand> test = python_test_command(root)) out.push_back(std::move(*test));
  return out;
}

// Test files node's own runner finds without being told: a test folder, or
// "*.test.js"-style names at the root.
bool holds_node_tests(const fs::path& root) {
  for (std::string_view name : {"test", "tests", "__tests__"}) {
    std::error_code ec;
    for (fs::directory_iterator it(root / name, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().filename().native();
      // Inside a test folder any JavaScript file counts, whatever its name. At the root the name
      // itself must mark a test, or an ordinary source such as "server.js" would count:
      // "sum.test.js" does, "sum.js" does not.
      if (file.ends_with(".js") || file.ends_with(".mjs") || file.ends_with(".cjs")) return true;
    }
  }
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().native();
    for (std::string_view suffix : {".test.js", ".test.mjs", ".test.cjs", "_test.js", "-test.js"})
      if (file.ends_with(suffix)) return true;
  }
  return false;
}

std::vector<ProjectCommand> rust_commands() {
  // "--check" makes the formatter report differences without rewriting files. The arguments after
  // the bare "--" go past cargo to the lints, where "-D warnings" turns each warning into a
  // failure.
  return {make("fmt", "cargo", {"fmt", "--check", "--quiet"}, 0, true),
          make("clippy", "cargo", {"clippy", "--quiet", "--", "-D", "warnings"}, 0, true),
          make("test", "cargo", {"test", "--quiet"}, kLongRunning, false),
          make("build", "cargo", {"build", "--release", "--quiet"}, kLongRunning, false)};
}

std::vector<ProjectCommand> go_commands() {
  // The pattern "./..." covers the package in the root and those in the folders below it.
  return {make("vet", "go", {"vet", "./..."}, 0, true), make("test", "go", {"test", "./..."}, kLongRunning, false),
          make("build", "go", {"build", "./..."}, kLongRunning, false)};
}

std::vector<ProjectCommand> deno_commands() {
  return {make("lint", "deno", {"lint"}, 0, true), make("test", "deno", {"test"}, 0, false),
          make("check", "deno", {"check", "."}, 0, false)};
}

}  // namespace

std::string_view stack_word(ProjectStack stack) {
  // There is no default case, so a compiler that checks switches over enums can point out a stack
  // added later without a word here.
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
  // The order decides when several files exist, as the first match wins. A root with both
  // Cargo.toml and package.json is Rust, and a deno.json beside a package.json makes it Deno. The
  // entry scripts stand last so that they cannot override a manifest.
  static constexpr std::array<std::pair<std::string_view, ProjectStack>, 11> kManifests = {{
      {"deno.json", ProjectStack::Deno},
      {"deno.jsonc", ProjectStack::Deno},
      {"Cargo.toml", ProjectStack::Rust},
      {"package.json", ProjectStack::Node},
      {"go.mod", ProjectStack::Go},
      {"pyproject.toml", ProjectStack::Python},
      {"requirements.txt", ProjectStack::Python},
      // A standard-library Python app declares itself by its entry alone.
      {"main.py", ProjectStack::Python},
      {"app.py", ProjectStack::Python},
      {"server.py", ProjectStack::Python},
      {"manage.py", ProjectStack::Python},
  }};
  for (const auto& [name, stack] : kManifests)
    if (is_file(root / name)) return stack;
  return ProjectStack::None;
}

// Lock files are tried in a fixed order and the first one found decides: a folder with both
// yarn.lock and package-lock.json is installed with yarn.
PackageManager detect_package_manager(const fs::path& dir) {
  // With a lock file, the install follows it and fails on one that does not
  // match the manifest, instead of rewriting it.
  if (is_file(dir / "pnpm-lock.yaml")) return {"pnpm", {"install", "--frozen-lockfile", "--silent"}};
  if (is_file(dir / "yarn.lock")) return {"yarn", {"install", "--frozen-lockfile", "--silent"}};
  if (is_file(dir / "bun.lock") || is_file(dir / "bun.lockb")) return {"bun", {"install", "--frozen-lockfile"}};
  if (is_file(dir / "package-lock.json") || is_file(dir / "npm-shrinkwrap.json"))
    // Errors only: a lock that does not match must say so.
    return {"npm", {"ci", "--no-audit", "--no-fund", "--loglevel=error"}};
  // "npm ci" refuses to run without a lock file, so a project that has none gets a plain install.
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

// The platform:: qualifier matters: without it the call would find this function again and
// recurse.
bool find_on_path(std::string_view program) { return platform::find_on_path(program).has_value(); }

}  // namespace tolvar::agent::adopt
