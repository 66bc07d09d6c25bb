#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/commands/ci.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSecretLine = "const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\";\n";
constexpr std::string_view kCleanLine = "export const answer = 42;\n";

// Runs git with argv in `dir`; true on exit status 0.
bool git(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", dir.string(), "-c", "user.name=Tolvar Test", "-c",
                             "user.email=test@example.invalid", "-c", "commit.gpgsign=false"});
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp("git", argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct CiRun {
  int status = -1;
  std::string out;
  std::string err;
};

class Ci : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tolvar-ci-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    if (old_npm_) ::setenv("TOLVAR_NPM_BIN", old_npm_->c_str(), 1);
    else ::unsetenv("TOLVAR_NPM_BIN");
    fs::remove_all(root_);
  }

  void put(const std::string& rel, std::string_view text) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  CiRun run(bool changed_only, bool report_only) const {
    std::ostringstream out, err;
    CiRun r;
    r.status = run_ci(CiOptions{root_, changed_only, report_only}, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // A fake npm that prints `report` for `npm audit --json`.
  void fake_npm(std::string_view report) {
    if (const char* old = std::getenv("TOLVAR_NPM_BIN")) old_npm_ = old;
    const fs::path script = root_.parent_path() / (root_.filename().string() + "-npm.sh");
    std::ofstream(script) << "#!/bin/sh\n[ \"$1 $2\" = \"audit --json\" ] || exit 9\ncat <<'EOF'\n"
                          << report << "\nEOF\nexit 1\n";
    fs::permissions(script, fs::perms::owner_all);
    npm_script_ = script;
    ::setenv("TOLVAR_NPM_BIN", script.c_str(), 1);
  }

  fs::path root_;
  fs::path npm_script_;
  std::optional<std::string> old_npm_;
};

TEST_F(Ci, EmptyWorkspacePrintsOnlyTheSummary) {
  const CiRun r = run(false, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nTolvar: 0 file(s) scanned, 0 blocked, 0 violation(s).\n");
}

TEST_F(Ci, FullScanWalksSourcesAndSensitiveFilesOnly) {
  put("src/.env.production", "DB=x\n");
  put("src/ok.ts", kCleanLine);
  put("node_modules/pkg/index.js", kSecretLine);
  put("dist/bundle.js", kSecretLine);
  put(".next/server.js", kSecretLine);
  put(".git/hooks/x.js", kSecretLine);
  put(".github/workflows/release.js", kSecretLine);
  put("key.PEM", "not a key\n");
  put("notes.txt", kSecretLine);
  put("App.JS", kSecretLine);
  fs::create_symlink(root_ / "src" / "ok.ts", root_ / "src" / "link.ts");

  const CiRun r = run(false, false);
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  std::vector<std::string> blocks;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("BLOCK")) blocks.push_back(line);
  std::sort(blocks.begin(), blocks.end());
  ASSERT_EQ(blocks.size(), 2u) << r.out;
  EXPECT_TRUE(blocks[0].starts_with("BLOCK  QK-SEC-001  src/.env.production  Tolvar: write to sensitive file `src/"))
      << blocks[0];
  EXPECT_EQ(blocks[0], "BLOCK  QK-SEC-001  src/.env.production  Tolvar: write to sensitive file `src/");
  EXPECT_TRUE(blocks[1].starts_with("BLOCK  QK-SEC-003  .github/workflows/release.js  ")) << blocks[1];
  // src/.env.production, src/ok.ts, release.js and key.PEM: four files.
  EXPECT_TRUE(r.out.ends_with("\nTolvar: 4 file(s) scanned, 2 blocked, 2 violation(s).\n")) << r.out;

  const CiRun report = run(false, true);
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out, r.out);
}

TEST_F(Ci, ChangedOnlyJudgesWhatIsStaged) {
  ASSERT_TRUE(git(root_, {"init", "-q"}));
  put("src/clean.ts", kCleanLine);
  put("src/gone.ts", kCleanLine);
  ASSERT_TRUE(git(root_, {"add", "."}));
  ASSERT_TRUE(git(root_, {"commit", "-q", "-m", "init"}));

  // Staged with a secret, then cleaned in the working tree only: still blocked.
  put("src/staged.ts", kSecretLine);
  ASSERT_TRUE(git(root_, {"add", "src/staged.ts"}));
  put("src/staged.ts", kCleanLine);
  // A secret that exists only in the working tree: not reported.
  put("src/clean.ts", kSecretLine);
  // A deletion in the index counts as a file and prints nothing.
  ASSERT_TRUE(git(root_, {"rm", "-q", "src/gone.ts"}));
  // Not a source file: never listed.
  put("README.md", "docs\n");
  ASSERT_TRUE(git(root_, {"add", "README.md"}));

  const CiRun r = run(true, false);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("BLOCK  QK-SEC-003  src/staged.ts  "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("src/clean.ts"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nTolvar: 2 file(s) scanned, 1 blocked, 1 violation(s).\n")) << r.out;
}

TEST_F(Ci, ChangedOnlyOutsideARepositoryScansNothing) {
  put("src/bad.ts", kSecretLine);
  const CiRun r = run(true, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nTolvar: 0 file(s) scanned, 0 blocked, 0 violation(s).\n");
}

TEST_F(Ci, DependencyAuditCountsBySeverity) {
  put("package-lock.json", "{}");
  fake_npm(R"({"vulnerabilities":{"a":{"severity":"high"},"b":{"severity":"info"},"c":{"severity":7}}})");
  const CiRun high = run(false, false);
  EXPECT_EQ(high.status, 1);
  EXPECT_EQ(high.out,
            "BLOCK  QK-SEC-016  package.json  0 critical, 1 high vulnerabilities in dependencies\n"
            "\nTolvar: 0 file(s) scanned, 1 blocked, 1 violation(s).\n");

  fake_npm(R"({"metadata":{"vulnerabilities":{"critical":0,"high":0,"moderate":2,"low":3}}})");
  const CiRun low = run(false, false);
  EXPECT_EQ(low.status, 0);
  EXPECT_EQ(low.out,
            "WARN   QK-SEC-016  5 lower-severity vulnerabilities (moderate/low) in dependencies\n"
            "\nTolvar: 0 file(s) scanned, 0 blocked, 0 violation(s).\n");

  fake_npm("npm ERR! not json");
  EXPECT_EQ(run(false, false).out, "\nTolvar: 0 file(s) scanned, 0 blocked, 0 violation(s).\n");

  // Without a lock file npm is never started, and --changed-only never audits.
  fake_npm(R"({"vulnerabilities":{"a":{"severity":"critical"}}})");
  EXPECT_EQ(run(true, false).status, 0);
  fs::remove(root_ / "package-lock.json");
  EXPECT_EQ(run(false, false).status, 0);
  fs::remove(npm_script_);
}

TEST(CiPaths, SensitiveAndSourceTests) {
  EXPECT_TRUE(check_sensitive_path("certs/server.PEM"));
  EXPECT_TRUE(check_sensitive_path("cfg/.ENV.staging"));
  EXPECT_TRUE(check_sensitive_path("C:\\repo\\.env"));
  EXPECT_TRUE(check_sensitive_path("a/.ssh/config"));
  EXPECT_FALSE(check_sensitive_path(".pem"));
  EXPECT_FALSE(check_sensitive_path("notes.txt"));
  EXPECT_TRUE(has_source_extension("a.tsx"));
  EXPECT_FALSE(has_source_extension("App.JS"));
  EXPECT_FALSE(has_source_extension(".ts"));
  const auto kept = sensitive_changes(std::string_view("src/a.ts\0README.md\0\0.env\0key.pem", 32), "/r");
  EXPECT_EQ(kept, (std::vector<fs::path>{"/r/src/a.ts", "/r/.env", "/r/key.pem"}));
}

}  // namespace
}  // namespace tolvar::app::commands
