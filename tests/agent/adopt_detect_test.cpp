/*
 * Checks how a project directory is turned into a stack, a package manager and a list of commands
 * to run. Nearly every test builds a small tree in a temporary directory, runs the detection on it
 * and compares the result as plain strings. Files are often rewritten, added or removed between
 * two checks in one test, so the order of the statements is part of what is tested. Where the
 * result depends on installed tools, PATH is replaced by directories of the test's own, which
 * keeps the machine's real tools out of it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/adopt/detect.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::adopt {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Setting permissions replaces the whole mode by default, so the file ends up with just the
// owner's read, write and execute bits.
void make_executable(const fs::path& path) {
  write_file(path, "#!/bin/sh\nexit 0\n");
  fs::permissions(path, fs::perms::owner_all);
}

// Flattens commands to "name: command line", so one vector comparison checks the names, the
// arguments and their order together. The optional flag and the minimum timeout are not in the
// string and need checks of their own.
std::vector<std::string> lines(const std::vector<ProjectCommand>& commands) {
  std::vector<std::string> out;
  for (const ProjectCommand& c : commands) out.push_back(c.name + ": " + command_line(c));
  return out;
}

TEST(AdoptDetect, StackIsTheFirstManifestInOrder) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    ProjectStack stack;
  };
  // The mixed cases pin the order pair by pair: Deno before Rust, Rust before Node, Node before
  // Go, Go before Python. The order in which a case lists its files plays no part: package.json
  // with go.mod is Node, and pyproject.toml with go.mod is Go.
  const std::vector<Case> cases = {
      {{}, {}, ProjectStack::None},
      {{"README.md", "Makefile"}, {}, ProjectStack::None},
      {{"Cargo.toml", "package.json"}, {}, ProjectStack::Rust},
      {{"deno.json", "package.json"}, {}, ProjectStack::Deno},
      {{"deno.jsonc", "Cargo.toml"}, {}, ProjectStack::Deno},
      {{"pyproject.toml", "go.mod"}, {}, ProjectStack::Go},
      {{"package.json", "go.mod"}, {}, ProjectStack::Node},
      {{"requirements.txt"}, {}, ProjectStack::Python},
      {{"pyproject.toml", "requirements.txt"}, {}, ProjectStack::Python},
      // A directory under a manifest's name does not count.
      {{"go.mod"}, {"package.json", "Cargo.toml"}, ProjectStack::Go},
      {{}, {"deno.json"}, ProjectStack::None},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The manifests are empty, so the stack has to follow from their presence and not from what
    // they contain.
    for (const std::string& f : c.files) write_file(dir.path() / f, "");
    for (const std::string& d : c.dirs) fs::create_directories(dir.path() / d);
    EXPECT_EQ(detect_stack(dir.path()), c.stack) << ::testing::PrintToString(c.files);
  }
  EXPECT_EQ(stack_word(ProjectStack::Node), "node");
  EXPECT_EQ(stack_word(ProjectStack::None), "none");
  EXPECT_EQ(stack_word(ProjectStack::Deno), "deno");
}

TEST(AdoptDetect, PackageManagerFromTheFirstLockFile) {
  struct Case {
    std::vector<std::string> locks;
    std::string expected;  // name and install arguments
  };
  // The mixed cases put pnpm ahead of yarn and yarn ahead of bun. With no lock file the answer is
  // npm with a plain install, while either npm lock file switches it to "npm ci".
  const std::vector<Case> cases = {
      {{}, "npm install --no-audit --no-fund --silent"},
      // A lock file is installed as it says, never rewritten.
      {{"pnpm-lock.yaml", "yarn.lock"}, "pnpm install --frozen-lockfile --silent"},
      {{"yarn.lock", "bun.lock"}, "yarn install --frozen-lockfile --silent"},
      {{"bun.lockb"}, "bun install --frozen-lockfile"},
      {{"bun.lock", "bun.lockb"}, "bun install --frozen-lockfile"},
      {{"package-lock.json"}, "npm ci --no-audit --no-fund --loglevel=error"},
      {{"npm-shrinkwrap.json"}, "npm ci --no-audit --no-fund --loglevel=error"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& f : c.locks) write_file(dir.path() / f, "");
    const PackageManager pm = detect_package_manager(dir.path());
    // Name and arguments are joined into one string, so a right manager with wrong arguments fails
    // too.
    std::string got = pm.name;
    for (const std::string& a : pm.install_args) got += " " + a;
    EXPECT_EQ(got, c.expected);
  }
  TempDir dir;
  fs::create_directories(dir.path() / "pnpm-lock.yaml");  // a directory is no lock file
  EXPECT_EQ(detect_package_manager(dir.path()).name, "npm");
}

TEST(AdoptDetect, PackageQueriesReadTheThreeDependencyMembersAndScripts) {
  TempDir dir;
  write_file(dir.path() / "package.json", R"({
    "scripts": {"Lint": "eslint .", "test": null},
    "dependencies": {"react": "18"},
    "devDependencies": ["vite"],
    "peerDependencies": {"vue-tsc": {"weird": true}}
  })");
  EXPECT_TRUE(has_package_dependency(dir.path(), "react"));
  EXPECT_TRUE(has_package_dependency(dir.path(), "vue-tsc"));  // value not looked at
  EXPECT_FALSE(has_package_dependency(dir.path(), "vite"));   // member not an object
  EXPECT_FALSE(has_package_dependency(dir.path(), "React"));
  // The script's value is null here, yet it counts: the key alone decides, as it does for
  // dependencies.
  EXPECT_TRUE(has_package_script(dir.path(), "test"));
  EXPECT_FALSE(has_package_script(dir.path(), "lint"));  // keys compare exactly
  // A directory that does not exist answers false like any other miss.
  EXPECT_FALSE(has_package_dependency(dir.path() / "missing", "react"));

  // Nesting deeper than the reader's bound is refused as a whole.
  const std::string deep = "{\"x\": " + std::string(200, '[') + std::string(200, ']') +
                           ", \"dependencies\": {\"react\": 1}, \"scripts\": {\"test\": 1}}";
  // In order: a truncated object, two roots that are not objects, text after a complete object,
  // and the deep nesting. The last two do name react as a dependency, so false there shows that
  // the document was refused, not that the key was absent.
  for (const std::string& bad : std::vector<std::string>{"{", "[1]", "\"x\"", "{\"dependencies\": {\"react\": 1}} x", deep}) {
    write_file(dir.path() / "package.json", bad);
    EXPECT_FALSE(has_package_dependency(dir.path(), "react")) << bad;
    EXPECT_FALSE(has_package_script(dir.path(), "test")) << bad;
  }
}

TEST(AdoptDetect, NodeCommandsFollowScriptsTsconfigAndPackageManager) {
  TempDir dir;
  const fs::path root = dir.path();
  // The dev script has to leave no trace in the command list. There is no typecheck script either:
  // that step comes from tsconfig.json, and vue-tsc among the dependencies makes it vue-tsc
  // instead of tsc.
  write_file(root / "package.json",
             R"({"scripts": {"lint": "x", "test": "x", "build": "x", "dev": "x"}, "devDependencies": {"vue-tsc": "1"}})");
  write_file(root / "tsconfig.json", "{}");
  write_file(root / "yarn.lock", "");
  const auto commands = detect_commands(ProjectStack::Node, root);
  // Must be an ASSERT: it leaves the test on an empty result, which the lines below would
  // otherwise dereference.
  ASSERT_TRUE(commands);
  EXPECT_EQ(lines(*commands), (std::vector<std::string>{"install: yarn install --frozen-lockfile --silent", "lint: yarn run lint",
                                                        "typecheck: vue-tsc --noEmit", "test: yarn run test",
                                                        "build: yarn run build"}));
  // The indices follow the list just compared: 0 install, 1 lint, 2 typecheck, 3 test, 4 build.
  // Lint and typecheck are optional, install and build are not; install and test ask for at least
  // 600 seconds, lint for no minimum.
  EXPECT_EQ((*commands)[0].min_timeout_secs, 600u);
  EXPECT_FALSE((*commands)[0].optional);
  EXPECT_TRUE((*commands)[1].optional);
  EXPECT_EQ((*commands)[1].min_timeout_secs, 0u);
  EXPECT_TRUE((*commands)[2].optional);
  EXPECT_EQ((*commands)[3].min_timeout_secs, 600u);
  EXPECT_FALSE((*commands)[4].optional);

  // A package.json that does not parse leaves the install command, and tsc
  // when there is a tsconfig.json.
  write_file(root / "package.json", "{ not json");
  // Without the lock file the manager falls back to npm, so the second list differs in its install
  // line as well as in the lost scripts.
  fs::remove(root / "yarn.lock");
  EXPECT_EQ(lines(*detect_commands(ProjectStack::Node, root)),
            (std::vector<std::string>{"install: npm install --no-audit --no-fund --silent", "typecheck: tsc --noEmit"}));
}

TEST(AdoptDetect, FixedListsForRustGoDenoAndNoneForNoStack) {
  TempDir dir;
  // The directory stays empty throughout, so these lists depend on the stack argument alone.
  EXPECT_EQ(lines(*detect_commands(ProjectStack::Rust, dir.path())),
            (std::vector<std::string>{"fmt: cargo fmt --check --quiet", "clippy: cargo clippy --quiet -- -D warnings",
                                      "test: cargo test --quiet", "build: cargo build --release --quiet"}));
  EXPECT_EQ(lines(*detect_commands(ProjectStack::Go, dir.path())),
            (std::vector<std::string>{"vet: go vet ./...", "test: go test ./...", "build: go build ./..."}));
  const auto deno = *detect_commands(ProjectStack::Deno, dir.path());
  EXPECT_EQ(lines(deno), (std::vector<std::string>{"lint: deno lint", "test: deno test", "check: deno check ."}));
  EXPECT_FALSE(deno[2].optional);
  EXPECT_EQ(deno[1].min_timeout_secs, 0u);
  // No stack gives an empty result, which callers can tell apart from a list without commands.
  EXPECT_FALSE(detect_commands(ProjectStack::None, dir.path()));
}

TEST(AdoptDetect, PythonInstallsWithUvOnlyWhenUvIsOnPath) {
  TempDir dir;
  const fs::path root = dir.path() / "proj";
  const fs::path bin = dir.path() / "bin";
  write_file(root / "requirements.txt", "flask\n");
  write_file(root / "tests/test_app.py", "import unittest\n");
  fs::create_directories(bin);
  {
    // PATH holds one empty directory at this point, so a uv installed on the machine cannot change
    // the install line.
    ScopedEnv path("PATH", bin.string().c_str());
    const auto commands = *detect_commands(ProjectStack::Python, root);
    EXPECT_EQ(lines(commands), (std::vector<std::string>{"install: pip install -r requirements.txt", "lint: ruff check",
                                                         "test: python3 -m unittest discover -s tests"}));
    EXPECT_TRUE(commands[0].optional);
    EXPECT_FALSE(commands[2].optional);
    EXPECT_EQ(commands[2].min_timeout_secs, 600u);
  }
  // Two things change before the next check: uv becomes available, and a pyproject.toml with a
  // mypy table joins requirements.txt, which stays in place.
  make_executable(bin / "uv");
  write_file(root / "pyproject.toml", "[project]\nname = 'x'\n\n[tool.mypy]\nstrict = true\n");
  {
    // The search has to get past empty entries and a directory that does not exist to reach bin,
    // the last entry.
    ScopedEnv path("PATH", (":" + (dir.path() / "nowhere").string() + "::" + bin.string()).c_str());
    const auto commands = *detect_commands(ProjectStack::Python, root);
    EXPECT_EQ(lines(commands), (std::vector<std::string>{"install: uv sync", "lint: ruff check", "typecheck: mypy .",
                                                         "test: python3 -m unittest discover -s tests"}));
    // The install step is required with uv, though it was optional with pip above.
    EXPECT_FALSE(commands[0].optional);
  }
  // mypy.ini alone is enough; a pyproject without the table is not.
  write_file(root / "pyproject.toml", "[tool.ruff]\n");
  ScopedEnv path("PATH", bin.string().c_str());
  // Three steps means install, lint and test, without a typecheck. Adding mypy.ini puts the
  // typecheck back at index 2, ahead of the test step.
  EXPECT_EQ(lines(*detect_commands(ProjectStack::Python, root)).size(), 3u);
  write_file(root / "mypy.ini", "");
  EXPECT_EQ(lines(*detect_commands(ProjectStack::Python, root))[2], "typecheck: mypy .");
}

TEST(AdoptDetect, PythonTestsRunTheWayTheProjectDeclaresThem) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool pytest_on_path;
    std::string test;  // the test step, empty for none
  };
  // Both test_*.py and *_test.py count as test files, and the folder holding them becomes the -s
  // argument, left out when they lie in the root. A conftest.py or a pytest table selects pytest
  // even when it is not on PATH; an installed pytest adds no step when there are no test files.
  const std::vector<Case> cases = {
      {"unittest folder, no pytest", {{"tests/test_notes.py", ""}}, false, "python3 -m unittest discover -s tests"},
      {"singular test folder", {{"test/notes_test.py", ""}}, false, "python3 -m unittest discover -s test"},
      {"tests beside the code", {{"test_notes.py", ""}}, false, "python3 -m unittest discover"},
      {"pytest installed", {{"tests/test_notes.py", ""}}, true, "pytest"},
      {"set up for pytest but pytest missing", {{"tests/test_notes.py", ""}, {"conftest.py", ""}}, false, "pytest"},
      {"pytest table in pyproject", {{"pyproject.toml", "[tool.pytest.ini_options]\n"}, {"tests/test_a.py", ""}},
       false, "pytest"},
      {"no tests at all", {{"notes.py", ""}}, false, ""},
      {"pytest installed but no tests", {{"notes.py", ""}}, true, ""},
      {"a folder named tests without test files", {{"tests/helpers.py", ""}}, false, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path root = dir.path() / "proj";
    // Only one case brings a manifest, so in the others Python source files have to be enough for
    // detect_stack to say Python.
    write_file(root / "server.py", "");
    for (const auto& [name, text] : c.files) write_file(root / name, text);
    fs::create_directories(dir.path() / "bin");
    if (c.pytest_on_path) make_executable(dir.path() / "bin" / "pytest");
    ScopedEnv path("PATH", (dir.path() / "bin").string().c_str());
    EXPECT_EQ(detect_stack(root), ProjectStack::Python) << c.name;
    // Stays empty when no command is named "test", which is how a case without a test step is
    // expected to end.
    std::string test;
    const std::vector<ProjectCommand> commands = *detect_commands(ProjectStack::Python, root);
    for (const ProjectCommand& command : commands) {
      if (command.name != "test") continue;
      test = command_line(command);
      EXPECT_FALSE(command.optional) << c.name;  // a missing runner is never a pass
    }
    EXPECT_EQ(test, c.test) << c.name;
  }
}

TEST(AdoptDetect, NodeTestsWithoutATestScriptRunUnderNodesOwnRunner) {
  TempDir dir;
  write_file(dir.path() / "package.json", R"({"name":"notes","scripts":{"start":"node server.js"}})");
  // Runs the detection afresh on each call, so it sees the files written since the last one. An
  // empty string means no test step.
  const auto has_test = [&] {
    const std::vector<ProjectCommand> commands = *detect_commands(ProjectStack::Node, dir.path());
    for (const ProjectCommand& command : commands)
      if (command.name == "test") return command_line(command);
    return std::string();
  };
  // A start script alone yields no test step.
  EXPECT_EQ(has_test(), "");
  write_file(dir.path() / "test/notes.test.js", "");
  EXPECT_EQ(has_test(), "node --test");
  // The test file is still there, but a declared test script takes precedence over node's runner.
  write_file(dir.path() / "package.json", R"({"name":"notes","scripts":{"test":"node --test test/"}})");
  EXPECT_EQ(has_test(), "npm run test");
}

TEST(AdoptDetect, FindOnPathWantsAnExecutableFile) {
  TempDir dir;
  const fs::path a = dir.path() / "a";
  const fs::path b = dir.path() / "b";
  fs::create_directories(a / "uv");  // a directory of the name
  write_file(b / "uv", "not executable");
  // Sets the mode outright, so the missing execute bit does not depend on how write_file creates
  // files.
  fs::permissions(b / "uv", fs::perms::owner_read | fs::perms::owner_write);
  const std::string both = a.string() + ":" + b.string();
  {
    ScopedEnv path("PATH", both.c_str());
    EXPECT_FALSE(find_on_path("uv"));
  }
  make_executable(dir.path() / "c" / "uv");
  {
    // The two unusable candidates still come first, so the lookup must go on past them to the
    // third directory.
    ScopedEnv path("PATH", (both + ":" + (dir.path() / "c").string()).c_str());
    EXPECT_TRUE(find_on_path("uv"));
    EXPECT_FALSE(find_on_path("uv.EXE"));
  }
  // A null value instead of a string: nothing is found, although c/uv still exists.
  ScopedEnv path("PATH", nullptr);
  EXPECT_FALSE(find_on_path("uv"));
}

}  // namespace
}  // namespace tolvar::agent::adopt
