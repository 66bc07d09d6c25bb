// Build and test once per tree: the tree's key, and a check of a tree the
// latest recorded run was taken on, which takes that run instead of starting
// the steps again. The project's `npm` is a script that counts its calls
// outside the project, so a run that happened cannot hide.

#include "agent/verify/tree_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/quality/verify_log.hpp"
#include "agent/quality/verify_tree.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

#include <sys/inotify.h>
#include <unistd.h>

namespace tolvar::agent::verify {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

void write_tree_script(const fs::path& path, std::string_view body) {
  write_file(path, body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

class TreeCheck : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path() / "project"; }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path calls() const { return dir_.path() / "npm-calls"; }

  void SetUp() override {
    fs::create_directories(bin());
    write_file(root() / "package.json",
               R"({"name":"t","version":"1.0.0","private":true,"scripts":{"test":"x","build":"x"}})");
    write_file(root() / "src/app.js", "module.exports = 1;\n");
    // Each call is one line, in a log told by name (a tool's temporary
    // folders are its own on the floor); `run build` writes its output where a build does.
    write_tree_script(bin() / "npm", "#!/bin/sh\necho \"$*\" >> \"$NPM_CALLS_LOG\""
                                    "\nif [ \"$1 $2\" = 'run build' ]; then mkdir -p dist && echo built > dist/app.js; fi\n"
                                    "exit 0\n");
  }

  // One check as every road makes it: the outcomes, then the record.
  std::vector<quality::VerifyOutcome> check(TreeReuse reuse = TreeReuse::SameTree) const {
    std::vector<quality::VerifyOutcome> outcomes = check_tree(root(), reuse);
    quality::append_verify_run(root(), "backend", outcomes);
    return outcomes;
  }

  std::size_t npm_calls() const { return fs::exists(calls()) ? count_lines(read_file(calls())) : 0; }

  // The runs the log holds, told apart by their ids.
  std::size_t recorded_runs() const {
    std::set<std::string> ids;
    for (const quality::VerifyRecord& row : quality::parse_verify_log(read_file(quality::verify_log_path(root()))))
      ids.insert(row.run);
    return ids.size();
  }

  static std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  TempDir dir_;
  ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  ScopedEnv path_{"PATH", bin().string() + ":/usr/bin:/bin"};
  ScopedEnv calls_log_{"NPM_CALLS_LOG", calls().string()};
  test_support::ScopedLang lang_{i18n::Lang::En};
};

TEST_F(TreeCheck, TheKeyFollowsWhatTheStepsReadAndNotWhatTheyWrite) {
  struct Case {
    const char* name;
    void (*change)(const fs::path& root);
    bool same;
  };
  const std::vector<Case> cases{
      {"nothing changed", [](const fs::path&) {}, true},
      {"one byte of a source file", [](const fs::path& r) { write_file(r / "src/app.js", "module.exports = 2;\n"); }, false},
      {"a lock file git ignores",
       [](const fs::path& r) {
         write_file(r / ".gitignore", "package-lock.json\n");
         write_file(r / "package-lock.json", "{}\n");
       },
       false},
      {"a new empty file", [](const fs::path& r) { write_file(r / "src/empty.js", ""); }, false},
      {"a file made executable",
       [](const fs::path& r) { fs::permissions(r / "src/app.js", fs::perms::owner_exec, fs::perm_options::add); },
       false},
      {"a checked-in vendor folder", [](const fs::path& r) { write_file(r / "vendor/lib.go", "package lib\n"); }, false},
      {"installed dependencies", [](const fs::path& r) { write_file(r / "node_modules/x/index.js", "1"); }, true},
      {"build output", [](const fs::path& r) { write_file(r / "dist/app.js", "built"); }, true},
      {"tolvar's own records", [](const fs::path& r) { write_file(r / ".tolvar/audit/verify.jsonl", "{}\n"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path r = dir.path() / "p";
    write_file(r / "package.json", "{}\n");
    write_file(r / "src/app.js", "module.exports = 1;\n");
    const std::optional<std::string> before = quality::tree_state_key(r);
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(before->starts_with("sha256:")) << *before;
    c.change(r);
    const std::optional<std::string> after = quality::tree_state_key(r);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after == *before, c.same);
  }
}

TEST_F(TreeCheck, TheSameTreeTwiceRunsOnceAndSaysSo) {
  const auto first = check();
  ASSERT_FALSE(first.empty());
  EXPECT_FALSE(first.front().recalled.has_value());
  EXPECT_EQ(recalled_line(first), std::nullopt);
  const std::size_t calls_after_first = npm_calls();
  ASSERT_GT(calls_after_first, 0U);

  // The build wrote dist/ meanwhile: its own output, not a change of the tree.
  const auto second = check();
  EXPECT_EQ(npm_calls(), calls_after_first);
  EXPECT_EQ(recorded_runs(), 1U);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(first[i].step);
    EXPECT_EQ(second[i].step, first[i].step);
    EXPECT_EQ(second[i].status(), first[i].status());
    EXPECT_EQ(second[i].command, first[i].command);
    ASSERT_TRUE(second[i].recalled.has_value());
    EXPECT_EQ(second[i].recalled->phase, "backend");
  }
  const std::optional<std::string> line = recalled_line(second);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "[verify] reused: same tree as the `backend` check of " + second.front().recalled->timestamp +
                       " — not run again");
}

TEST_F(TreeCheck, OneChangedByteRunsAgain) {
  (void)check();
  const std::size_t calls_after_first = npm_calls();
  write_file(root() / "src/app.js", "module.exports = 2;\n");
  const auto second = check();
  EXPECT_GT(npm_calls(), calls_after_first);
  EXPECT_FALSE(second.front().recalled.has_value());
  EXPECT_EQ(recorded_runs(), 2U);
  // And the changed tree, checked again, is taken from its own run.
  const auto third = check();
  EXPECT_TRUE(third.front().recalled.has_value());
  EXPECT_EQ(recorded_runs(), 2U);
}

// The gate writes the deployment descriptors after the build's checks: a
// later check of the same sources takes the build's run. Once a script the
// steps run names docker, the descriptors are what it reads: a new tree.
TEST_F(TreeCheck, TheGatesDeploymentFilesLeaveTheRunStandingUntilAScriptNamesDocker) {
  (void)check();
  const std::size_t calls_after_first = npm_calls();
  write_file(root() / "Dockerfile", "FROM node:20\n");
  write_file(root() / "docker-compose.yml", "services: {}\n");
  write_file(root() / ".env.example", "PORT=3000\n");
  write_file(root() / ".github/workflows/ci.yml", "jobs: {}\n");
  EXPECT_TRUE(check().front().recalled.has_value());
  EXPECT_EQ(npm_calls(), calls_after_first);

  write_file(root() / "package.json",
             R"({"name":"t","version":"1.0.0","private":true,"scripts":{"test":"x","build":"docker build ."}})");
  (void)check();
  const std::size_t calls_named = npm_calls();
  EXPECT_GT(calls_named, calls_after_first);
  write_file(root() / "Dockerfile", "FROM node:22\n");
  EXPECT_FALSE(check().front().recalled.has_value());
  EXPECT_GT(npm_calls(), calls_named);
}

// The key reads again only files whose status changed: a settled file (its
// times an hour old) rewritten with the same size and its modification time
// put back is still a new tree, since the write moved its change time.
// The names of the files below a watched folder that were opened since the
// last call; the kernel tells, so a reading cannot go unseen.
class OpenedFiles {
 public:
  explicit OpenedFiles(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0) ADD_FAILURE() << "inotify: " << folder;
  }
  ~OpenedFiles() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenedFiles(const OpenedFiles&) = delete;
  OpenedFiles& operator=(const OpenedFiles&) = delete;

  std::set<std::string> take() const {
    std::set<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return names;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) names.insert(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

// A tree with no manifest has no step to run: its check starts nothing, and
// reads none of its files to key a run that never happens (a whole
// repository, for an offline run). The same watch sees the key read them.
TEST(TreeCheckWithoutSteps, NoFileOfTheTreeIsRead) {
  const TempDir dir;
  const fs::path root = dir.path() / "project";
  write_file(root / "src/app.js", "module.exports = 1;\n");
  write_file(root / "src/util.py", "x = 1\n");
  write_file(root / "README.md", "# a repository with no build\n");
  const OpenedFiles opened(root / "src");
  for (const TreeReuse reuse : {TreeReuse::SameTree, TreeReuse::Never}) {
    EXPECT_TRUE(check_tree(root, reuse).empty());
    EXPECT_EQ(opened.take(), std::set<std::string>{});
  }
  EXPECT_FALSE(fs::exists(quality::verify_log_path(root)));
  ASSERT_TRUE(quality::tree_state_key(root));
  EXPECT_EQ(opened.take(), (std::set<std::string>{"app.js", "util.py"}));
}

TEST(TreeKeyReadings, ASettledFileRewrittenWithItsOldTimeIsStillANewTree) {
  const TempDir dir;
  const fs::path root = dir.path() / "project";
  write_file(root / "package.json", R"({"name":"t"})");
  write_file(root / "src/app.js", "module.exports = 1;\n");
  const auto settle = [&] {
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* file : {"package.json", "src/app.js"}) fs::last_write_time(root / file, old);
    return old;
  };
  const auto old = settle();
  const std::optional<std::string> first = quality::tree_state_key(root);
  ASSERT_TRUE(first);
  EXPECT_EQ(quality::tree_state_key(root), first);  // read from what the first reading kept

  write_file(root / "src/app.js", "module.exports = 2;\n");
  fs::last_write_time(root / "src/app.js", old);
  const std::optional<std::string> second = quality::tree_state_key(root);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  write_file(root / "src/app.js", "module.exports = 1;\n");
  (void)settle();
  EXPECT_EQ(quality::tree_state_key(root), first);
}

TEST_F(TreeCheck, ARowWithoutATreeKeyIsNeverTaken) {
  const std::optional<std::string> key = quality::tree_state_key(root());
  ASSERT_TRUE(key.has_value());
  // A whole run an older tolvar wrote for this very tree: no key in its rows.
  write_file(root() / ".tolvar/audit/verify.jsonl",
             R"({"command":"npm run test","exit_code":0,"passed":true,"phase":"backend","run":"1-2-3","skipped":false,"step":"test","timestamp":"2026-01-01T00:00:00Z"})"
             "\n");
  const auto outcomes = check();
  EXPECT_FALSE(outcomes.front().recalled.has_value());
  EXPECT_GT(npm_calls(), 0U);
  EXPECT_EQ(outcomes.front().tree, *key);
}

TEST_F(TreeCheck, ARunTheTreeChangedUnderIsNotKeyedAndNotTaken) {
  // The test step writes a source file while the run goes on.
  write_tree_script(bin() / "npm", "#!/bin/sh\necho \"$*\" >> '" + calls().string() +
                                  "'\nif [ \"$1 $2\" = 'run test' ]; then echo late >> src/late.js; fi\nexit 0\n");
  const auto first = check();
  for (const quality::VerifyOutcome& outcome : first) EXPECT_TRUE(outcome.tree.empty()) << outcome.step;
  const std::size_t calls_after_first = npm_calls();
  const auto second = check();
  EXPECT_FALSE(second.front().recalled.has_value());
  EXPECT_GT(npm_calls(), calls_after_first);
}

// npm's first install writes the lock: the run speaks for the tree it left,
// which differs only there, and the next check (an install that follows the
// lock) is taken from it. A lock changed beside a source file is no such case.
TEST_F(TreeCheck, TheLockAnInstallWroteKeysTheTreeItLeft) {
  write_tree_script(bin() / "npm", "#!/bin/sh\necho \"$*\" >> '" + calls().string() +
                                       "'\nif [ \"$1\" = install ]; then echo '{}' > package-lock.json; fi\nexit 0\n");
  const auto first = check();
  const std::optional<std::string> left = quality::tree_state_key(root());
  ASSERT_TRUE(left.has_value());
  for (const quality::VerifyOutcome& outcome : first) EXPECT_EQ(outcome.tree, *left) << outcome.step;
  const std::size_t calls_after_first = npm_calls();
  const auto second = check();
  EXPECT_TRUE(second.front().recalled.has_value());
  EXPECT_EQ(npm_calls(), calls_after_first);

  // An install that rewrites the lock while a source file changes too.
  write_tree_script(bin() / "npm", "#!/bin/sh\necho \"$*\" >> '" + calls().string() +
                                       "'\nif [ \"$1\" = install ]; then echo '{\"v\":2}' > package-lock.json; "
                                       "echo x >> src/app.js; fi\nexit 0\n");
  fs::remove(root() / "package-lock.json");
  const auto third = check();
  EXPECT_FALSE(third.front().recalled.has_value());
  for (const quality::VerifyOutcome& outcome : third) EXPECT_TRUE(outcome.tree.empty()) << outcome.step;
}

TEST_F(TreeCheck, AnExplicitCheckRunsAgainAndIsKeyedForTheNext) {
  (void)check();
  const std::size_t calls_after_first = npm_calls();
  const auto asked = check(TreeReuse::Never);
  EXPECT_FALSE(asked.front().recalled.has_value());
  EXPECT_GT(npm_calls(), calls_after_first);
  const auto next = check();
  ASSERT_TRUE(next.front().recalled.has_value());
  EXPECT_EQ(recorded_runs(), 2U);
}

// The key of what a started app reads leaves out the deployment descriptors
// the delivery writes after a step's proof, until another file names one;
// anything else written is a new tree for it, as for the tree's own key.
TEST(AppInputsKey, DeploymentDescriptorsCountOnlyWhenSomethingNamesThem) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    Files given;   // in the tree before the key is first taken
    Files writes;  // written after
    bool same;
  };
  // "compose" falls across the 64 KiB boundary between two reads.
  const std::string large_prefix(std::size_t{1} << 16, 'x');
  const std::vector<Case> cases = {
      {"the delivery's files",
       {},
       {{"Dockerfile", "FROM node:20\n"},
        {"docker-compose.yml", "services: {}\n"},
        {".env.example", "PORT=3000\n"},
        {".dockerignore", "node_modules\n"},
        {".github/workflows/ci.yml", "jobs:\n"}},
       true},
      {"a migration the app may run", {}, {{"migrations/0001_init.sql", "CREATE TABLE t (id int);\n"}}, false},
      {"a source file", {}, {{"src/extra.js", "module.exports = 3;\n"}}, false},
      {"a loader that reads .env.example",
       {{"package.json", R"({"name":"t","dependencies":{"dotenv-safe":"9"}})"}},
       {{".env.example", "PORT=3000\n"}},
       false},
      {"a source that names .env.example", {{"src/env.js", "load('.env.example');\n"}}, {{".env.example", "A=1\n"}}, false},
      {"a script that names the compose file",
       {{"start.sh", large_prefix.substr(10) + "docker compose up\n"}},
       {{"docker-compose.yml", "services: {}\n"}},
       false},
      {"a descriptor's name below the root", {}, {{"src/.github/x.js", "1\n"}}, false},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const fs::path root = dir.path() / "project";
    write_file(root / "package.json", R"({"name":"t"})");
    write_file(root / "src/app.js", "module.exports = 1;\n");
    for (const auto& [path, text] : c.given) write_file(root / path, text);
    const std::optional<std::string> before = quality::app_inputs_key(root);
    const std::optional<std::string> tree_before = quality::tree_state_key(root);
    ASSERT_TRUE(before && tree_before) << c.what;
    for (const auto& [path, text] : c.writes) write_file(root / path, text);
    const std::optional<std::string> after = quality::app_inputs_key(root);
    ASSERT_TRUE(after) << c.what;
    EXPECT_EQ(*after == *before, c.same) << c.what;
    // The tree's own key (build and test runs) sees every one of them.
    EXPECT_NE(quality::tree_state_key(root), tree_before) << c.what;
  }
}

}  // namespace
}  // namespace tolvar::agent::verify
