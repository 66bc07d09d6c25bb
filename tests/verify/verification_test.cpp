#include "agent/verify/verification.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/proc_util.hpp"
#include "platform/program_lookup.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::verify {
namespace {

using quality::ProjectKind;
using quality::VerifyOutcome;
using quality::from_spawn_error;
using quality::skipped_step_output;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

constexpr std::string_view kInstallReason =
    "dependency install failed — skipping a step that needs the installed packages (environment failure, not a "
    "code defect)";

constexpr std::string_view kNodeManifest =
    R"({"name":"fixture","version":"1.0.0","private":true,"scripts":{"lint":"x","test":"x","build":"x"}})";

void write_script(const fs::path& path, std::string_view body) {
  write_file(path, body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Each test has its own project, HOME and PATH; a fake `npm` in `bin()` comes
// before the system's programs.
class Verification : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path() / "project"; }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path scratch() const { return dir_.path() / "scratch"; }

  void SetUp() override {
    fs::create_directories(root());
    fs::create_directories(bin());
    fs::create_directories(scratch());
  }

  // A Node project whose `npm` answers each "verb:script" as `cases` says
  // (shell `case` arms); anything else exits 0.
  void fake_node_project(std::string_view cases, bool with_tsconfig = false) {
    write_file(root() / "package.json", kNodeManifest);
    if (with_tsconfig) write_file(root() / "tsconfig.json", "{}");
    write_script(bin() / "npm", std::string("#!/bin/sh\ncase \"$1:$2\" in\n") + std::string(cases) +
                                    "\nesac\nexit 0\n");
  }

  static VerificationOptions quick() {
    VerificationOptions options;
    options.base_timeout_secs = 120;
    options.reap_grace = 2s;
    options.drain_grace = 300ms;
    return options;
  }

  TempDir dir_;
  ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  ScopedEnv path_{"PATH", bin().string() + ":/usr/bin:/bin"};
  ScopedEnv timeout_{std::string(kVerifyTimeoutVariable), nullptr};
};

std::vector<std::string> steps_of(const std::vector<VerifyOutcome>& outcomes) {
  std::vector<std::string> out;
  for (const VerifyOutcome& o : outcomes) out.push_back(o.step);
  return out;
}

// A failed step is told by what explains it: its failed tests, else the
// first line that names an error (a compiler's continuation lines follow it),
// else its last line.
TEST(FailedStepLine, NamesWhatExplainsTheFailure) {
  struct Case {
    std::string step, out, err, want;
  };
  const std::vector<Case> cases = {
      {"typecheck",
       "src/store.ts(32,3): error TS2322: Type 'Note | undefined' is not assignable to type 'Note'.\n"
       "  Type 'undefined' is not assignable to type 'Note'.\n",
       "", "typecheck: FAILED (exit 2) — src/store.ts(32,3): error TS2322: Type 'Note | undefined' is not assignable "
           "to type 'Note'."},
      {"test", "not ok 1 - a note is added trimmed\n# fail 1\n", "", "test: FAILED (exit 2) — failing: not ok 1 - a note is added trimmed"},
      {"build", "", "  3:7  error  'x' is assigned a value but never used\n", "build: FAILED (exit 2) — 3:7  error  'x' is assigned a value but never used"},
      {"install", "", "npm warn old lockfile\ncould not resolve the tree\n", "install: FAILED (exit 2) — could not resolve the tree"},
      {"lint", "", "", "lint: FAILED (exit 2)"},
  };
  for (const Case& c : cases) {
    VerifyOutcome outcome;
    outcome.step = c.step;
    outcome.exit_code = 2;
    outcome.stdout_text = c.out;
    outcome.stderr_text = c.err;
    EXPECT_EQ(failed_step_line(outcome), c.want) << c.step;
  }
}

TEST(VerifyTimeout, OnlyAPlainUnsignedNumberSetsTheBase) {
  const struct {
    std::optional<std::string_view> value;
    std::uint64_t expected;
  } cases[] = {
      {std::nullopt, 120}, {"900", 900},  {"abc", 120}, {"-5", 120},   {" 30", 120},
      {"30 ", 120},        {"+30", 30},   {"++30", 120}, {"0", 0},     {"", 120},
      {"3.5", 120},        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::string(*c.value) : "unset");
    EXPECT_EQ(parse_verify_timeout(c.value), c.expected);
  }
}

TEST(VerifyTimeout, TheEnvironmentIsReadAtEveryCall) {
  {
    ScopedEnv set(kVerifyTimeoutVariable, "+30");
    EXPECT_EQ(verify_timeout_from_env(), 30U);
  }
  {
    ScopedEnv unset(kVerifyTimeoutVariable, nullptr);
    EXPECT_EQ(verify_timeout_from_env(), 120U);
  }
}

TEST_F(Verification, NoRecognisedManifestGivesNoOutcomes) {
  write_file(root() / "README.md", "# nothing to build\n");
  // Would leave a trace if any npm were started (the path told by name:
  // a tool's temporary folders are private on the floor).
  ScopedEnv told("NPM_STARTED_MARK", (scratch() / "started").string());
  write_script(bin() / "npm", "#!/bin/sh\ntouch \"$NPM_STARTED_MARK\"\n");
  EXPECT_TRUE(run_verification(root(), quick()).empty());
  EXPECT_FALSE(fs::exists(scratch() / "started"));
}

TEST_F(Verification, AZeroBaseTimesOutStepsWithoutAFloor) {
  fake_node_project("run:lint) sleep 30 ;;");
  ScopedEnv zero(kVerifyTimeoutVariable, "0");
  VerificationOptions options = quick();
  options.base_timeout_secs.reset();  // read from the environment
  const auto outcomes = run_verification(root(), options);

  ASSERT_EQ(steps_of(outcomes), (std::vector<std::string>{"install", "lint", "test", "build"}));
  const VerifyOutcome& lint = outcomes[1];
  EXPECT_EQ(lint.stderr_text, "timed out after 0s");
  EXPECT_EQ(lint.duration_ms, 0U);
  EXPECT_EQ(lint.exit_code, -1);
  EXPECT_FALSE(lint.passed);
  EXPECT_FALSE(lint.skipped);
  // The install, test and build steps keep their 600-second floor.
  for (std::size_t i : {0U, 2U, 3U}) {
    SCOPED_TRACE(outcomes[i].step);
    EXPECT_TRUE(outcomes[i].passed);
    EXPECT_EQ(outcomes[i].exit_code, 0);
  }
}

TEST_F(Verification, AFailedInstallSkipsEveryLaterStep) {
  const struct {
    const char* name;
    bool npm_present;
  } cases[] = {{"installer exits non-zero", true}, {"installer cannot be started", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_node_project("install:*) echo 'registry unreachable' >&2; exit 1 ;;", /*with_tsconfig=*/true);
    if (!c.npm_present) fs::remove(bin() / "npm");
    // The fake `npm` alone, or nothing at all, on PATH.
    ScopedEnv path("PATH", bin().string());
    const auto outcomes = run_verification(root(), quick());

    ASSERT_EQ(steps_of(outcomes), (std::vector<std::string>{"install", "lint", "typecheck", "test", "build"}));
    const VerifyOutcome& install = outcomes[0];
    EXPECT_EQ(install.command, "npm install --no-audit --no-fund --silent");
    EXPECT_FALSE(install.passed);
    EXPECT_FALSE(install.skipped);
    if (c.npm_present) {
      EXPECT_EQ(install.exit_code, 1);
      EXPECT_EQ(install.stderr_text, "registry unreachable\n");
    } else {
      EXPECT_EQ(install.exit_code, -1);
      EXPECT_EQ(install.stderr_text.rfind("failed to spawn: npm: ", 0), 0U) << install.stderr_text;
    }
    // The gate comes before the check for the type checker on PATH.
    const std::vector<std::string> commands = {"npm run lint", "tsc --noEmit", "npm run test", "npm run build"};
    for (std::size_t i = 1; i < outcomes.size(); ++i) {
      SCOPED_TRACE(outcomes[i].step);
      EXPECT_EQ(outcomes[i], skipped_step_output(ProjectKind::Node, outcomes[i].step, commands[i - 1], kInstallReason));
      EXPECT_EQ(outcomes[i].stderr_text, "skipped: " + std::string(kInstallReason));
      EXPECT_EQ(outcomes[i].stdout_text, "");
      EXPECT_EQ(outcomes[i].duration_ms, 0U);
    }
  }
}

// The lint meets the tests while both run: the lint reads a pipe only the
// test step writes, and opening either end waits for the other. Run one
// after the other, the lint would wait alone until its time-out.
TEST_F(Verification, AReadOnlyLintRunsBesideTheTests) {
  // In the project: a tool's temporary folders are its own on the floor.
  const fs::path meet = root() / "meet";
  ASSERT_EQ(::mkfifo(meet.c_str(), 0600), 0);
  fake_node_project("run:lint) cat '" + meet.string() + "' || exit 9 ;;\nrun:test) echo met > '" + meet.string() +
                    "' || exit 9 ;;");
  VerificationOptions options = quick();
  options.base_timeout_secs = 30;
  const auto outcomes = run_verification(root(), options);
  ASSERT_EQ(steps_of(outcomes), (std::vector<std::string>{"install", "lint", "test", "build"}));
  for (const VerifyOutcome& outcome : outcomes) {
    SCOPED_TRACE(outcome.step);
    EXPECT_TRUE(outcome.passed) << outcome.stderr_text;
  }
  EXPECT_EQ(outcomes[1].stdout_text, "met\n");
}

TEST(ReadsTreeOnly, ALintThatMayRewriteAndEveryOtherStepRunAlone) {
  struct Case {
    const char* name;
    const char* scripts;  // the package's "scripts" object
    adopt::ProjectCommand command;
    bool reads_only;
  };
  const adopt::ProjectCommand npm_lint{"lint", "npm", {"run", "lint"}};
  const std::vector<Case> cases{
      {"a plain lint script", R"({"lint":"eslint ."})", npm_lint, true},
      {"a lint that fixes", R"({"lint":"eslint . --fix"})", npm_lint, false},
      {"a lint that calls its fixer", R"({"lint":"npm run lint:fix"})", npm_lint, false},
      {"a prelint that writes", R"({"prelint":"prettier --write .","lint":"eslint ."})", npm_lint, false},
      {"no lint script", R"({"test":"node --test"})", npm_lint, false},
      {"ruff check", "{}", {"lint", "ruff", {"check"}}, true},
      {"ruff check --fix", "{}", {"lint", "ruff", {"check", "--fix"}}, false},
      {"a type check that emits nothing", "{}", {"typecheck", "tsc", {"--noEmit"}}, true},
      {"a type check that emits", "{}", {"typecheck", "tsc", {}}, false},
      {"the tests", "{}", {"test", "npm", {"run", "test"}}, false},
      {"the build", "{}", {"build", "npm", {"run", "build"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    write_file(root.path() / "package.json", std::string(R"({"name":"p","scripts":)") + c.scripts + "}");
    EXPECT_EQ(reads_tree_only(root.path(), c.command), c.reads_only);
  }
}

TEST_F(Verification, MissingOptionalToolsAreSkippedButAMissingTestRunnerIsNoPass) {
  write_file(root() / "requirements.txt", "requests\n");
  write_file(root() / "tests/test_app.py", "import unittest\n");
  ScopedEnv path("PATH", (dir_.path() / "empty").string());
  const auto outcomes = run_verification(root(), quick());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"install", "pip install -r requirements.txt"}, {"lint", "ruff check"}};
  ASSERT_EQ(outcomes.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    const std::string program = expected[i].second.substr(0, expected[i].second.find(' '));
    EXPECT_EQ(outcomes[i], from_spawn_error(ProjectKind::Python, expected[i].first, expected[i].second,
                                            program + " not found on PATH", 0, true));
    EXPECT_EQ(outcomes[i].stderr_text, "failed to spawn: " + program + " not found on PATH");
    EXPECT_FALSE(outcomes[i].passed);
    EXPECT_TRUE(outcomes[i].skipped);
    EXPECT_EQ(outcomes[i].status(), quality::StepStatus::NotChecked);
  }
  // The skipped install gates nothing; the tests that could not run are not verified.
  const quality::VerifyOutcome& test = outcomes.back();
  EXPECT_EQ(test.step, "test");
  EXPECT_EQ(test.command, "python3 -m unittest discover -s tests");
  EXPECT_FALSE(test.passed);
  EXPECT_FALSE(test.skipped);
  EXPECT_EQ(test.exit_code, -1);
  EXPECT_TRUE(tests_not_verified(test));
  EXPECT_EQ(test.stderr_text, "not verified: the test runner `python3` is not on PATH — the tests did not run");
  EXPECT_FALSE(tests_not_verified(outcomes[0]));
}

TEST_F(Verification, OutputIsKeptToItsHeadAndOnlyTheExitCodeJudges) {
  fake_node_project(
      "run:lint) echo 'warning: style' >&2 ;;\n"
      "run:test) head -c 50000 /dev/zero | tr '\\000' a ;;\n"
      "run:build) head -c 9000 /dev/zero | tr '\\000' '\\377' >&2 ;;");
  const auto outcomes = run_verification(root(), quick());
  ASSERT_EQ(steps_of(outcomes), (std::vector<std::string>{"install", "lint", "test", "build"}));

  EXPECT_TRUE(outcomes[1].passed);
  EXPECT_EQ(outcomes[1].stderr_text, "warning: style\n");

  // Plain ASCII past the cap: exactly the head, no marker.
  EXPECT_TRUE(outcomes[2].passed);
  EXPECT_EQ(outcomes[2].stdout_text, std::string(8192, 'a'));

  // Invalid bytes grow when each becomes U+FFFD: cut back on a boundary, then the marker.
  std::string replaced;
  for (int i = 0; i < 2730; ++i) replaced += "\xEF\xBF\xBD";
  EXPECT_TRUE(outcomes[3].passed);
  EXPECT_EQ(outcomes[3].stderr_text, replaced + "\n...[truncated]");
}

TEST_F(Verification, AGrandchildHoldingThePipesCannotHoldTheRun) {
  const fs::path pid_file = scratch() / "grandchild.pid";
  // Told by name, as a tool's own temporary folders are private on the floor.
  ScopedEnv told("GRANDCHILD_PID_FILE", pid_file.string());
  // The grandchild sleeps far longer than any bound here: only the run's kill ends it in time.
  fake_node_project("run:test) sleep 300 & echo $! > \"$GRANDCHILD_PID_FILE\"; echo hi ;;\n"
                    "run:build) echo built ;;");
  const auto started = std::chrono::steady_clock::now();
  const auto outcomes = run_verification(root(), quick());
  EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::kEventWait);

  ASSERT_EQ(steps_of(outcomes), (std::vector<std::string>{"install", "lint", "test", "build"}));
  const VerifyOutcome& test = outcomes[2];
  EXPECT_TRUE(test.passed);
  EXPECT_EQ(test.exit_code, 0);
  // The grandchild ends with the step (nothing a tool starts outlives it),
  // so the streams close and what the step said is all there.
  EXPECT_EQ(test.stdout_text, "hi\n");
  EXPECT_EQ(test.stderr_text, "");
  EXPECT_EQ(outcomes[3].stdout_text, "built\n");

  const std::string pid = read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(platform::testing::becomes_dead(std::stoi(pid)));
}

// A dependency-free Node project run through the real npm, offline, with only
// node, npm and sh on PATH (so no type checker can be found).
TEST_F(Verification, ARealNpmProjectGivesOneOutcomePerStep) {
  const auto node = platform::find_on_path("node");
  const auto npm = platform::find_on_path("npm");
  if (!node || !npm) GTEST_SKIP() << "node and npm are needed";
  fs::create_symlink(fs::canonical(*node), bin() / "node");
  fs::create_symlink(fs::canonical(*npm), bin() / "npm");
  fs::create_symlink(fs::canonical("/bin/sh"), bin() / "sh");
  write_file(root() / "package.json", R"({
  "name": "verify-fixture",
  "version": "1.0.0",
  "private": true,
  "scripts": {
    "lint": "node -e \"process.exit(3)\"",
    "test": "node -e \"console.log('tests ok')\"",
    "build": "node -e \"console.log('built')\""
  }
})");
  write_file(root() / "tsconfig.json", "{}\n");
  ScopedEnv path("PATH", bin().string());
  ScopedEnv cache("npm_config_cache", (dir_.path() / "npm-cache").string());
  ScopedEnv offline("npm_config_offline", "true");
  ScopedEnv notifier("npm_config_update_notifier", "false");

  const auto outcomes = run_verification(root(), quick());
  ASSERT_EQ(steps_of(outcomes), (std::vector<std::string>{"install", "lint", "typecheck", "test", "build"}));
  for (const VerifyOutcome& o : outcomes) EXPECT_EQ(o.project_kind, ProjectKind::Node);

  EXPECT_EQ(outcomes[0].command, "npm install --no-audit --no-fund --silent");
  EXPECT_TRUE(outcomes[0].passed) << outcomes[0].stderr_text;
  EXPECT_EQ(outcomes[0].exit_code, 0);

  EXPECT_EQ(outcomes[1].command, "npm run lint");
  EXPECT_EQ(outcomes[1].exit_code, 3);
  EXPECT_FALSE(outcomes[1].passed);
  EXPECT_FALSE(outcomes[1].skipped);

  EXPECT_EQ(outcomes[2].command, "tsc --noEmit");
  EXPECT_TRUE(outcomes[2].skipped);
  EXPECT_FALSE(outcomes[2].passed);
  EXPECT_EQ(outcomes[2].status(), quality::StepStatus::NotChecked);
  EXPECT_EQ(outcomes[2].stderr_text, "failed to spawn: tsc not found on PATH");

  EXPECT_EQ(outcomes[3].command, "npm run test");
  EXPECT_TRUE(outcomes[3].passed) << outcomes[3].stderr_text;
  EXPECT_NE(outcomes[3].stdout_text.find("tests ok"), std::string::npos) << outcomes[3].stdout_text;

  EXPECT_EQ(outcomes[4].command, "npm run build");
  EXPECT_TRUE(outcomes[4].passed) << outcomes[4].stderr_text;
  EXPECT_NE(outcomes[4].stdout_text.find("built"), std::string::npos) << outcomes[4].stdout_text;
}

}  // namespace
}  // namespace tolvar::agent::verify
