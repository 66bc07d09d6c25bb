/*
 * Checks which end-to-end runner is chosen from a project's files and what run_e2e reports after
 * running it. A file written into a temporary root decides the command, run_e2e starts it there,
 * and the result carries the command, the verdict, the duration and the capped output. Most tests
 * put a fake `npx` on PATH before the call, so they control what it prints and how it exits; the
 * last ones use the installed npm and node.
 */
#include "agent/proof/e2e_runner.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "../platform/proc_util.hpp"
#include "platform/program_lookup.hpp"
#include "scanner_test_support.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::proof {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::FakeScanners;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The two graces are kept short so that a test with a hanging runner ends soon. The default run
// limit is far beyond what the fakes need, so a timeout happens only where a test passes a small
// limit.
E2eLimits short_limits(std::chrono::seconds run_limit = 600s) {
  E2eLimits limits;
  limits.run_limit = run_limit;
  limits.reap_grace = 2s;
  limits.drain_grace = 1s;
  return limits;
}

void write_script(const fs::path& path, std::string_view body) {
  write_file(path, body);
  // The script is started as a program, so it needs the execute bit, which write_file does not
  // set.
  fs::permissions(path, fs::perms::owner_all);
}

TEST(DetectE2eCommand, TakesTheFirstRunnerTheRootOffers) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> dirs;
    std::optional<std::string> command;
  };
  // The order is script, Playwright, Cypress. The `test:e2e` key only has to be present, even with
  // a null value, while malformed JSON or a `scripts` that is not an object counts as no script
  // and the search goes on to the configuration files. Those must be regular files directly in the
  // root.
  const std::vector<Case> cases = {
      {"script and playwright",
       {{"package.json", R"({"scripts": {"test:e2e": null}})"}, {"playwright.config.ts", ""}},
       {},
       "npm run test:e2e"},
      {"malformed package.json beside playwright.config.mjs",
       {{"package.json", R"({"scripts": {"test:e2e": "x")"}, {"playwright.config.mjs", ""}},
       {},
       "npx playwright test"},
      {"scripts not an object, cypress", {{"package.json", R"({"scripts": ["test:e2e"]})"}, {"cypress.config.js", ""}},
       {},
       "npx cypress run"},
      {"playwright before cypress", {{"cypress.config.ts", ""}, {"playwright.config.js", ""}}, {}, "npx playwright test"},
      {"a directory named like a configuration file", {}, {"playwright.config.ts", "cypress.config.js"}, std::nullopt},
      {"only a subdirectory has a runner", {{"web/playwright.config.ts", ""}}, {}, std::nullopt},
      {"other scripts only", {{"package.json", R"({"scripts": {"test": "jest"}})"}}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir root;
    for (const auto& [name, content] : c.files) write_file(root.path() / name, content);
    for (const auto& dir : c.dirs) fs::create_directories(root.path() / dir);
    EXPECT_EQ(detect_e2e_command(root.path()), c.command) << c.name;
  }
}

TEST(RunE2e, NoRunnerMeansNoResult) {
  TempDir root;
  EXPECT_EQ(run_e2e(root.path()), std::nullopt);
}

TEST(RunE2e, RunsTheDetectedRunnerInTheRootAndJoinsItsOutputs) {
  struct Case {
    int exit_code;
    bool passed;
  };
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    TempDir tmp;
    const fs::path root = tmp.path() / "project";
    write_file(root / "cypress.config.ts", "");
    FakeScanners bin(tmp.path() / "bin");
    // The first text has no line feed on purpose: the expected "from stdoutfrom stderr\n" shows
    // that standard output comes first and that nothing is put between the two.
    bin.add("npx", "from stdout", "from stderr\n", c.exit_code);
    ScopedEnv path("PATH", bin.search_path().c_str());

    const auto result = run_e2e(root, short_limits());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->command, "npx cypress run");
    EXPECT_EQ(result->passed, c.passed);
    EXPECT_EQ(result->output, "from stdoutfrom stderr\n");
    EXPECT_EQ(bin.args("npx"), "cypress\nrun\n");
    EXPECT_EQ(bin.cwd("npx"), root.string() + "\n");
  }
}

TEST(RunE2e, NpxIsToldNeverToFetchARunner) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_file(root / "playwright.config.ts", "");
  write_script(tmp.path() / "bin/npx", "#!/bin/sh\nprintf 'yes=%s' \"$npm_config_yes\"\n");
  ScopedEnv path("PATH", (tmp.path() / "bin").c_str());
  // The parent's environment says the opposite, so "yes=false" can appear only if run_e2e
  // overrides the inherited value for the child.
  ScopedEnv yes("npm_config_yes", "true");
  const auto result = run_e2e(root, short_limits());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->output, "yes=false");
}

TEST(RunE2e, AMissingRunnerProgramIsASpawnFailure) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_file(root / "playwright.config.js", "");
  fs::create_directories(tmp.path() / "empty");
  ScopedEnv path("PATH", (tmp.path() / "empty").c_str());
  const auto result = run_e2e(root, short_limits());
  // A runner that was detected but could not start is a failed result; an empty optional is kept
  // for projects without a runner.
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->command, "npx playwright test");
  EXPECT_FALSE(result->passed);
  EXPECT_TRUE(result->output.starts_with("failed to spawn e2e runner: ")) << result->output;
  // Requires some reason after the prefix without fixing its wording.
  EXPECT_GT(result->output.size(), std::string_view("failed to spawn e2e runner: ").size());
}

TEST(RunE2e, KeepsTheFirst8192BytesOfTheLast256KiB) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_file(root / "playwright.config.ts", "");
  // 300 KiB of numbered lines, so every offset is recognisable.
  std::string printed;
  for (int line = 0; printed.size() < 300 * 1024; ++line) printed += "line " + std::to_string(line) + "\n";
  // Cuts the last line where it overshoots, so the size is exactly 307200 bytes and the offsets
  // below are exact.
  printed.resize(300 * 1024);
  FakeScanners bin(tmp.path() / "bin");
  bin.add("npx", printed);
  ScopedEnv path("PATH", bin.search_path().c_str());

  const auto result = run_e2e(root, short_limits());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->passed);
  // Two limits apply in turn. Of 307200 bytes the last 262144 are held, starting at offset 45056,
  // and of those the first 8192 are reported, followed by the truncation mark.
  EXPECT_EQ(result->output, printed.substr(printed.size() - 262144, 8192) + "\n...[truncated]");
}

TEST(RunE2e, ARunnerPastItsLimitIsKilledWithItsGroupAndNoted) {
  struct Case {
    const char* name;
    std::string printed;
    std::string expected;
  };
  const std::string long_text(9000, 'x');
  // Blank output is replaced by the bare timeout note, and other output gets the note added after
  // it. With 9000 bytes the text is cut at 8192 and only the truncation mark follows, so the
  // timeout then shows in `passed` and `ms` but not in the output.
  const std::vector<Case> cases = {
      {"silent", "", "e2e timed out after 1s"},
      {"only white space", " \n\t", "e2e timed out after 1s"},
      {"some output", "3 passed\n", "3 passed\n\n...[e2e timed out after 1s]"},
      {"output past the cap", long_text, std::string(8192, 'x') + "\n...[truncated]"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path root = tmp.path() / "project";
    write_file(root / "playwright.config.ts", "");
    FakeScanners bin(tmp.path() / "bin");
    bin.add("npx", c.printed);
    bin.hang("npx");
    ScopedEnv path("PATH", bin.search_path().c_str());

    const auto started = std::chrono::steady_clock::now();
    const auto result = run_e2e(root, short_limits(1s));
    // The fake never exits by itself, so returning within this bound shows that the run limit
    // ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::kEventWait) << c.name;
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_FALSE(result->passed) << c.name;
    EXPECT_GE(result->ms, 1000u) << c.name;
    EXPECT_EQ(result->output, c.expected) << c.name;
    const std::string pid = bin.recorded("npx", "pid");
    // std::stoi throws on empty text, so a fake that never recorded its pid must stop the test
    // here.
    ASSERT_FALSE(pid.empty()) << c.name;
    EXPECT_TRUE(platform::testing::becomes_dead(std::stoi(pid))) << c.name << ": the runner's group outlived it";
  }
}

// The real npm running a project's `test:e2e` script with node, offline and
// with its home and cache inside the test's own directory.
class RealNpm : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running at all, so a machine without npm or node
    // reports a skip and not a failure.
    if (!platform::find_on_path("npm") || !platform::find_on_path("node")) GTEST_SKIP() << "npm or node missing";
  }
  std::optional<E2eResult> run_project(std::string_view script) {
    const fs::path root = tmp_.path() / "project";
    write_file(root / "package.json", R"({"name": "e2e-fixture", "private": true, "scripts": {"test:e2e": "node e2e.js"}})");
    write_file(root / "e2e.js", script);
    return run_e2e(root, short_limits(120s));
  }

  // Must stay the first member: the variables below take their paths from it. Members are
  // destroyed in reverse order, so the environment is restored before the directory goes.
  TempDir tmp_;
  ScopedEnv home_{"HOME", tmp_.path().c_str()};
  ScopedEnv cache_{"npm_config_cache", (tmp_.path() / "npm-cache").c_str()};
  ScopedEnv offline_{"npm_config_offline", "true"};
  ScopedEnv notifier_{"npm_config_update_notifier", "false"};
};

TEST_F(RealNpm, APassingScriptPasses) {
  const auto result = run_project("console.log('all 3 checks passed');\n");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->command, "npm run test:e2e");
  EXPECT_TRUE(result->passed) << result->output;
  // npm may print lines of its own around the script's, so the text is searched for and not
  // compared whole.
  EXPECT_NE(result->output.find("all 3 checks passed"), std::string::npos) << result->output;
}

TEST_F(RealNpm, AFailingScriptFailsWithItsOutputKept) {
  // The message goes to standard error and the exit code passes through npm, so this covers both
  // the joined output and the verdict.
  const auto result = run_project("console.error('checkout page gave 500');\nprocess.exit(1);\n");
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->passed);
  EXPECT_NE(result->output.find("checkout page gave 500"), std::string::npos) << result->output;
}

}  // namespace
}  // namespace tolvar::agent::proof
