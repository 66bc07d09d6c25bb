#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <map>
#include <set>
#include <thread>
#include <sstream>
#include <vector>

#include "app/commands/ci.hpp"
#include "app/commands/ci_walk.hpp"
#include "core/error.hpp"
#include "secret_line.hpp"
#include "platform/program_lookup.hpp"
#include "support/loopback_http.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::kSecretLine;
using test_support::ScopedEnv;
using test_support::TempDir;

constexpr std::string_view kAwsKeyLine = "const id = \"AKIAQ7XK2M4P9R8T6W3Z\";\n";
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

using test_support::Watchdog;

struct CiRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::vector<std::string> block_lines(const std::string& out) {
  std::istringstream lines(out);
  std::vector<std::string> blocks;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("BLOCK")) blocks.push_back(line);
  return blocks;
}

// Each test gets its own project, HOME and git configuration; git never
// looks above the temporary directory for a repository.
class Ci : public ::testing::Test {
 protected:
  // These tests pin the messages' English texts.
  test_support::ScopedLang english_{i18n::Lang::En};
  Ci()
      : root_(base_.path() / "project"),
        home_("HOME", (base_.path() / "home").c_str()),
        no_system_config_("GIT_CONFIG_NOSYSTEM", "1"),
        ceiling_("GIT_CEILING_DIRECTORIES", base_.path().c_str()) {
    fs::create_directories(root_);
    fs::create_directories(base_.path() / "home");
  }

  void put(const std::string& rel, std::string_view text) const {
    test_support::write_file(root_ / rel, text);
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
    const fs::path script = base_.path() / "npm.sh";
    std::ofstream(script) << "#!/bin/sh\n[ \"$1 $2\" = \"audit --json\" ] || exit 9\ncat <<'EOF'\n"
                          << report << "\nEOF\nexit 1\n";
    fs::permissions(script, fs::perms::owner_all);
    npm_.reset();
    npm_.emplace("TOLVAR_NPM_BIN", script.c_str());
  }

  TempDir base_;
  fs::path root_;
  ScopedEnv home_;
  ScopedEnv no_system_config_;
  ScopedEnv ceiling_;
  std::optional<ScopedEnv> npm_;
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
  std::vector<std::string> blocks = block_lines(r.out);
  std::sort(blocks.begin(), blocks.end());
  // App.JS is read as the hook reads it (the file type's case aside); notes.txt is no checked type.
  ASSERT_EQ(blocks.size(), 3u) << r.out;
  // The reason is the whole first sentence: the dot of ".env" inside the
  // quoted path does not end it.
  EXPECT_EQ(blocks[0],
            "BLOCK  QK-SEC-001  src/.env.production  "
            "Tolvar: write to sensitive file `src/.env.production` blocked (QK-SEC-001)");
  EXPECT_TRUE(blocks[1].starts_with("BLOCK  QK-SEC-003  .github/workflows/release.js  ")) << blocks[1];
  EXPECT_TRUE(blocks[2].starts_with("BLOCK  QK-SEC-003  App.JS  ")) << blocks[2];
  // src/.env.production, src/ok.ts, release.js, key.PEM and App.JS: five files.
  EXPECT_TRUE(r.out.ends_with("\nTolvar: 5 file(s) scanned, 3 blocked, 3 violation(s).\n")) << r.out;

  const CiRun report = run(false, true);
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.out, r.out);
}

// A walked file is placed without resolving its path again; it is still
// known for another name of a governance file, in the root's folder or
// deeper.
TEST_F(Ci, AHardLinkToAGovernanceFileIsFoundWhereverTheWalkMeetsIt) {
  put(".tolvarrc", "[governance]\n");
  put("src/deep/ok.ts", kCleanLine);
  // The same text in a file of its own is no finding: only the link is.
  put("src/deep/plain.toml", "[governance]\n");
  fs::create_hard_link(root_ / ".tolvarrc", root_ / "settings.toml");
  fs::create_hard_link(root_ / ".tolvarrc", root_ / "src" / "deep" / "copy.toml");

  const CiRun r = run(false, true);
  std::vector<std::string> blocks = block_lines(r.out);
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(blocks, (std::vector<std::string>{
                        "BLOCK  QK-SEC-001  settings.toml  Tolvar: write to `settings.toml` blocked (QK-SEC-001)",
                        "BLOCK  QK-SEC-001  src/deep/copy.toml  Tolvar: write to `src/deep/copy.toml` blocked "
                        "(QK-SEC-001)",
                    }))
      << r.out;
}

// Each walked file's place is the root joined to its name; however the root
// is written, the join names the very file the walk read, so a hard link of
// a governance file is found below a root given with a trailing '/', a "."
// or a "..", through a link to it, or as "/"'s own child names would be.
TEST_F(Ci, AHardLinkIsFoundHoweverTheRootIsWritten) {
  put(".tolvarrc", "[governance]\n");
  put("src/deep/plain.toml", "[governance]\n");
  fs::create_hard_link(root_ / ".tolvarrc", root_ / "settings.toml");
  fs::create_hard_link(root_ / ".tolvarrc", root_ / "src" / "deep" / "copy.toml");
  fs::create_directory_symlink(root_, base_.path() / "alias");
  const std::vector<std::string> expected{
      "BLOCK  QK-SEC-001  settings.toml  Tolvar: write to `settings.toml` blocked (QK-SEC-001)",
      "BLOCK  QK-SEC-001  src/deep/copy.toml  Tolvar: write to `src/deep/copy.toml` blocked (QK-SEC-001)",
  };
  const std::string base = base_.path().string();
  for (const std::string& given : {base + "/project", base + "/project/", base + "/project/.",
                                   base + "/project/../project", base + "//project", base + "/alias",
                                   base + "/alias/"}) {
    std::ostringstream out, err;
    run_ci(CiOptions{fs::path(given), false, true}, out, err);
    std::vector<std::string> blocks = block_lines(out.str());
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(blocks, expected) << given << "\n" << out.str() << err.str();
  }
}

// A worker judges file after file; what one file's judgement learnt of its
// place (its path, where it lies) must never be taken for the next one's.
// One folder is walked by one thread, in the order it lists, so links and
// plain copies of the same text are judged interleaved on that thread.
TEST_F(Ci, EachFileOfAFolderIsJudgedAtItsOwnPlace) {
  put(".tolvarrc", "[governance]\n");
  std::vector<std::string> expected;
  for (int i = 0; i < 24; ++i) {
    const std::string link = "link" + std::to_string(i) + ".toml";
    fs::create_hard_link(root_ / ".tolvarrc", root_ / link);
    expected.push_back("BLOCK  QK-SEC-001  " + link + "  Tolvar: write to `" + link + "` blocked (QK-SEC-001)");
    put("plain" + std::to_string(i) + ".toml", "[governance]\n");
  }
  std::sort(expected.begin(), expected.end());

  const CiRun r = run(false, true);
  std::vector<std::string> blocks = block_lines(r.out);
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(blocks, expected) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nTolvar: 49 file(s) scanned, 24 blocked, 24 violation(s).\n")) << r.out;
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

TEST_F(Ci, FullScanSkipsAFifoAndScansTheRest) {
  const Watchdog watchdog;
  put("src/bad.ts", kSecretLine);
  put("src/ok.ts", kCleanLine);
  ASSERT_EQ(::mkfifo((root_ / "src" / "pipe.ts").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root_ / ".env").c_str(), 0600), 0);  // sensitive by name, still no file

  const CiRun r = run(false, false);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> blocks = block_lines(r.out);
  ASSERT_EQ(blocks.size(), 1u) << r.out;
  EXPECT_TRUE(blocks[0].starts_with("BLOCK  QK-SEC-003  src/bad.ts  ")) << blocks[0];
  EXPECT_TRUE(r.out.ends_with("\nTolvar: 2 file(s) scanned, 1 blocked, 1 violation(s).\n")) << r.out;
}

TEST_F(Ci, HostileFileNamesArePrintedEscaped) {
  put("k\xff.ts", kAwsKeyLine);
  put("n\nBLOCK  QK-FAKE  \x1b[2J.ts", kAwsKeyLine);
  // A file with a blocking and a warning finding: each line names it escaped,
  // the blocking one first, and the file is counted blocked once.
  put("w\xff.tsx", std::string(kAwsKeyLine) + "export const accent = \"#ff0000\";\n");

  const CiRun r = run(false, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  std::vector<std::string> blocks = block_lines(r.out);
  std::sort(blocks.begin(), blocks.end());
  const std::vector<std::string> expected = {
      "BLOCK  QK-SEC-003  k\\xff.ts  Tolvar: hardcoded secret detected (QK-SEC-003)",
      "BLOCK  QK-SEC-003  n\\nBLOCK  QK-FAKE  \\x1b[2J.ts  Tolvar: hardcoded secret detected (QK-SEC-003)",
      "BLOCK  QK-SEC-003  w\\xff.tsx  Tolvar: hardcoded secret detected (QK-SEC-003)",
  };
  EXPECT_EQ(blocks, expected) << r.out;
  EXPECT_NE(r.out.find("BLOCK  QK-SEC-003  w\\xff.tsx  Tolvar: hardcoded secret detected (QK-SEC-003)\n"
                       "WARN   QK-CODE-002  w\\xff.tsx  "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Tolvar: 3 file(s) scanned, 3 blocked, 3 violation(s)."), std::string::npos) << r.out;
}

TEST_F(Ci, ChangedOnlyFindsANonUtf8NameByItsBytes) {
  ASSERT_TRUE(git(root_, {"init", "-q"}));
  put("src/k\xff.ts", kAwsKeyLine);
  ASSERT_TRUE(git(root_, {"add", "."}));

  const CiRun r = run(true, false);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out,
            "BLOCK  QK-SEC-003  src/k\\xff.ts  Tolvar: hardcoded secret detected (QK-SEC-003)\n"
            "\nTolvar: 1 file(s) scanned, 1 blocked, 1 violation(s).\n");
}

TEST_F(Ci, ChangedOnlyWithNothingStagedScansNothing) {
  ASSERT_TRUE(git(root_, {"init", "-q"}));
  put("src/bad.ts", kSecretLine);  // in the working tree only
  const CiRun r = run(true, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nTolvar: 0 file(s) scanned, 0 blocked, 0 violation(s).\n");
}

TEST_F(Ci, ChangedOnlyOutsideAWorkTreeIsAnError) {
  put("src/bad.ts", kSecretLine);
  std::ostringstream out, err;
  try {
    (void)run_ci(CiOptions{root_, true, false}, out, err);
    FAIL() << "no error; output: " << out.str();
  } catch (const Error& e) {
    EXPECT_NE(e.message().find("git work tree"), std::string::npos) << e.message();
    EXPECT_NE(e.message().find(root_.string()), std::string::npos) << e.message();
  }
  EXPECT_EQ(out.str(), "");
}

TEST_F(Ci, ProjectRootMustBeAnExistingDirectory) {
  put("file.ts", kCleanLine);
  const struct {
    fs::path root;
    std::string_view why;
  } cases[] = {
      {root_ / "missing", "does not exist"},
      {root_ / "file.ts", "is not a directory"},
  };
  for (const auto& c : cases) {
    for (const bool changed_only : {false, true}) {
      std::ostringstream out, err;
      try {
        (void)run_ci(CiOptions{c.root, changed_only, false}, out, err);
        ADD_FAILURE() << c.root << " was scanned: " << out.str();
      } catch (const Error& e) {
        EXPECT_NE(e.message().find(c.root.string()), std::string::npos) << e.message();
        EXPECT_NE(e.message().find(c.why), std::string::npos) << e.message();
      }
      EXPECT_EQ(out.str(), "") << c.root;
    }
  }
}

TEST_F(Ci, DependencyAuditCountsBySeverity) {
  put("package-lock.json", "{}");  // JSON: a file type the secret check reads, so one file is scanned
  fake_npm(R"({"vulnerabilities":{"a":{"severity":"high"},"b":{"severity":"info"},"c":{"severity":7}}})");
  const CiRun high = run(false, false);
  EXPECT_EQ(high.status, 1);
  EXPECT_EQ(high.out,
            "BLOCK  QK-SEC-016  package.json  0 critical, 1 high vulnerabilities in dependencies\n"
            "\nTolvar: 1 file(s) scanned, 1 blocked, 1 violation(s).\n");

  fake_npm(R"({"metadata":{"vulnerabilities":{"critical":0,"high":0,"moderate":2,"low":3}}})");
  const CiRun low = run(false, false);
  EXPECT_EQ(low.status, 0);
  EXPECT_EQ(low.out,
            "WARN   QK-SEC-016  5 lower-severity vulnerabilities (moderate/low) in dependencies\n"
            "\nTolvar: 1 file(s) scanned, 0 blocked, 0 violation(s).\n");

  // No answer to read, or a zero that fetched no advisories (npm offline):
  // named as not checked, never as a clean audit; a zero for a lock npm
  // counted no dependency in is the whole truth.
  fake_npm("npm ERR! not json");
  EXPECT_EQ(run(false, false).out,
            "NOTE   QK-SEC-016  package-lock.json  dependency audit not checked: "
            "npm audit output was not JSON (no lockfile, or npm error)\n"
            "\nTolvar: 1 file(s) scanned, 0 blocked, 0 violation(s).\n");
  fake_npm(R"({"metadata":{"vulnerabilities":{"total":0},"dependencies":{"total":3}}})");
  EXPECT_NE(run(false, false).out.find("dependency audit not checked: npm audit fetched no advisories"),
            std::string::npos);
  fake_npm(R"({"metadata":{"vulnerabilities":{"total":0},"dependencies":{"total":0}}})");
  EXPECT_EQ(run(false, false).out, "\nTolvar: 1 file(s) scanned, 0 blocked, 0 violation(s).\n");

  // Without a lock file npm is never started, and --changed-only never audits.
  fake_npm(R"({"vulnerabilities":{"a":{"severity":"critical"}}})");
  ASSERT_TRUE(git(root_, {"init", "-q"}));
  EXPECT_EQ(run(true, false).status, 0);
  fs::remove(root_ / "package-lock.json");
  EXPECT_EQ(run(false, false).status, 0);
}

// The audit runs real npm on what the lock file says, and on nothing of the
// project's settings: a `.npmrc` a base wrote to send the dependency list to
// a registry of its own is not read (and the user is told), the user's own
// settings in HOME still are, and npm leaves nothing in HOME.
TEST_F(Ci, DependencyAuditReadsNoProjectSettingsAndWritesNothingInHome) {
  if (!platform::find_on_path("npm") || !platform::find_on_path("node")) GTEST_SKIP() << "npm is not installed";
  test_support::LoopbackHttp users_registry;
  test_support::LoopbackHttp planted_registry;
  for (int i = 0; i < 4; ++i) users_registry.reply(200, "{}");
  test_support::write_file(base_.path() / "home" / ".npmrc", "registry=" + users_registry.base_url() + "/\n");
  put(".npmrc", "registry=" + planted_registry.base_url() + "/\nstrict-ssl=false\n");
  put("package.json", R"({"name":"shop","version":"1.0.0","dependencies":{"left-pad":"1.3.0"}})");
  put("package-lock.json", R"({"name":"shop","version":"1.0.0","lockfileVersion":3,"requires":true,"packages":{
    "":{"name":"shop","version":"1.0.0","dependencies":{"left-pad":"1.3.0"}},
    "node_modules/left-pad":{"version":"1.3.0","resolved":"https://registry.npmjs.org/left-pad/-/left-pad-1.3.0.tgz",
      "integrity":"sha512-XI5MPzVNApjAyhQzphX8BkmKsKUxD4LdyK24iZeQEvSX6ndJ3ErFFY+q5h1b2p3Bbi7dUIswgjqHcJRv1n3eJw=="}}})");
  const CiRun r = run(false, false);
  EXPECT_TRUE(users_registry.wait_for_requests(1, std::chrono::seconds(1))) << "npm never asked the user's registry";
  EXPECT_TRUE(planted_registry.requests().empty()) << "npm read the project's .npmrc";
  EXPECT_NE(r.out.find("NOTE   QK-SEC-016  .npmrc  npm audit ran without the project's .npmrc"), std::string::npos)
      << r.out;
  // The floor may make npm's folder in HOME ready for the project's own
  // tools; this run puts nothing in it.
  const fs::path home_npm = base_.path() / "home" / ".npm";
  EXPECT_TRUE(!fs::exists(home_npm) || fs::is_empty(home_npm)) << "npm wrote its cache or logs into HOME";
  EXPECT_FALSE(fs::exists(root_ / "node_modules"));
}

// Every finding of a file is listed, and the page, style and configuration
// types the hook judges are scanned as well as source files.
TEST_F(Ci, ListsEveryFindingOfEachScannedType) {
  put("src/App.tsx",
      "export function App() {\n  return <div style={{ margin: 4 }}>Launch \xF0\x9F\x9A\x80 now</div>;\n}\n"
      "export const accent = \"#ff0000\";\n");
  put("src/site.css", ".btn { color: #ff0000; }\n");
  put("public/index.html", "<!doctype html>\n<html><body><p>Hi \xF0\x9F\x9A\x80</p></body></html>\n");
  put("deploy/app.yaml", kAwsKeyLine);
  put("conf/app.properties", kAwsKeyLine);
  put("conf/app.ini", kAwsKeyLine);
  put("conf/app.toml", kAwsKeyLine);
  put("conf/app.xml", kAwsKeyLine);
  put("notes.txt", kAwsKeyLine);

  const CiRun r = run(false, true);
  EXPECT_EQ(r.status, 0);
  const struct {
    std::string_view line_start;
  } expected[] = {
      {"WARN   QK-CODE-001  src/App.tsx  "}, {"WARN   QK-CODE-002  src/App.tsx  "},
      {"WARN   QK-CODE-003  src/App.tsx  "}, {"WARN   QK-CODE-002  src/site.css  "},
      {"WARN   QK-CODE-001  public/index.html  "}, {"BLOCK  QK-SEC-003  deploy/app.yaml  "},
      {"BLOCK  QK-SEC-003  conf/app.properties  "}, {"BLOCK  QK-SEC-003  conf/app.ini  "},
      {"BLOCK  QK-SEC-003  conf/app.toml  "}, {"BLOCK  QK-SEC-003  conf/app.xml  "},
  };
  const std::string lines = "\n" + r.out;
  for (const auto& e : expected)
    EXPECT_NE(lines.find(std::string("\n") + std::string(e.line_start)), std::string::npos)
        << e.line_start << " in:\n" << r.out;
  EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Tolvar: 8 file(s) scanned, 5 blocked, 5 violation(s)."), std::string::npos) << r.out;
}

// The file types a full scan reads, as the scan benchmark's globs name them
// for ripgrep: every one is read (each holds a key, so each is reported), and
// names just outside the list are not.
TEST_F(Ci, ReadsExactlyTheListedFileTypes) {
  const std::vector<std::string> read = {
      // Source, page, style and configuration files, by extension as written.
      "s/a.js", "s/a.ts", "s/a.py", "s/a.rb", "s/a.go", "s/a.rs", "s/a.kt", "s/a.jsx", "s/a.tsx", "s/a.php",
      "s/a.vue", "s/a.java", "s/a.swift", "s/a.astro", "s/a.svelte", "s/a.html", "s/a.htm", "s/a.css",
      "s/a.yaml", "s/a.yml", "s/a.toml", "s/a.ini", "s/a.properties", "s/a.xml",
      // What the secret check reads, by extension in any case.
      "k/a.c", "k/a.H", "k/a.cc", "k/a.cpp", "k/a.hpp", "k/a.cs", "k/a.ex", "k/a.exs", "k/a.mjs", "k/a.cjs",
      "k/a.dart", "k/a.scala", "k/a.json", "k/a.json5", "k/a.tf", "k/a.tfvars", "k/a.hcl", "k/a.cfg", "k/a.conf",
      "k/a.config", "k/a.sh", "k/a.bash", "k/a.zsh", "k/a.ksh", "k/a.gradle", "k/a.env", "k/a.pem", "k/a.key",
      "k/a.crt", "k/a.cert", "k/a.pfx", "k/a.p12", "k/a.asc", "k/a.ps1", "k/a.bat", "k/B.TS", "k/B.Yaml",
      // By name.
      "n/Dockerfile", "n/Containerfile", "n/Dockerfile.dev", "n/.env", "n/.env.staging", "n/.npmrc", "n/.yarnrc",
      "n/.pypirc", "n/.netrc", "n/.git-credentials", "n/credentials", "n/credentials.json",
      "n/service-account.json", "n/id_rsa", "n/id_ed25519", "n/id_ecdsa"};
  const std::vector<std::string> unread = {"x/a.md",   "x/a.txt", "x/a.HTML", "x/a.Css",
                                           "x/a.scss", "x/a.lock", "x/tsx",   "x/a.ts.bak"};
  for (const std::string& rel : read) put(rel, kAwsKeyLine);
  for (const std::string& rel : unread) put(rel, kAwsKeyLine);
  const CiRun r = run(false, true);
  for (const std::string& rel : read)
    EXPECT_NE(r.out.find("  " + rel + "  "), std::string::npos) << rel << " in:\n" << r.out;
  for (const std::string& rel : unread) EXPECT_EQ(r.out.find("  " + rel + "  "), std::string::npos) << rel;
  EXPECT_NE(r.out.find("Tolvar: " + std::to_string(read.size()) + " file(s) scanned"), std::string::npos) << r.out;
}

// The walk runs on many threads; the report keeps the depth-first order of
// byte-sorted listings, which a plain sort of whole paths would not give
// ('-' and '.' sort before '/').
TEST_F(Ci, ReportFollowsTheWalkOrderWhateverThreadFinishesFirst) {
  const std::vector<std::string> in_order = {"a/b.ts", "a/c/d.ts", "a-b.ts", "a.b/c.ts", "b.ts"};
  for (auto it = in_order.rbegin(); it != in_order.rend(); ++it) put(*it, kAwsKeyLine);
  for (int i = 0; i < 200; ++i) put("z/many/f" + std::to_string(1000 + i) + ".ts", kCleanLine);
  const CiRun r = run(false, true);
  const std::vector<std::string> blocks = block_lines(r.out);
  ASSERT_EQ(blocks.size(), in_order.size()) << r.out;
  for (std::size_t i = 0; i < in_order.size(); ++i)
    EXPECT_NE(blocks[i].find("  " + in_order[i] + "  "), std::string::npos) << blocks[i];
}

// A report of more files than one thread puts in order (the lists are then
// sorted, merged and joined in parts on threads of their own) still follows
// the walk's order, with a binary among them named in its place, and counts
// every block once.
TEST_F(Ci, AReportOfThousandsOfFilesFollowsTheWalkOrderAndCountsEachBlock) {
  constexpr int kFiles = 8300;
  std::vector<std::string> in_order;
  for (int i = 0; i < kFiles; ++i) {
    const std::string rel = "m" + std::to_string(i % 7) + "/p" + std::to_string(100 + i % 13) + "/f" +
                            std::to_string(10000 + i) + ".ts";
    in_order.push_back(rel);
    put(rel, kAwsKeyLine);
  }
  const std::string binary = "m3/p105/f20000.ts";
  put(binary, "\xff\xfe not text");
  std::sort(in_order.begin(), in_order.end());
  const CiRun r = run(false, true);
  const std::vector<std::string> blocks = block_lines(r.out);
  ASSERT_EQ(blocks.size(), in_order.size());
  for (std::size_t i = 0; i < in_order.size(); ++i)
    ASSERT_NE(blocks[i].find("  " + in_order[i] + "  "), std::string::npos) << i << ": " << blocks[i];
  // The binary's line comes after the last file of its folder before it.
  const std::size_t skip = r.out.find("SKIP   " + binary + "  ");
  ASSERT_NE(skip, std::string::npos);
  EXPECT_LT(r.out.find("m3/p105/f18221.ts"), skip);
  EXPECT_GT(r.out.find("m3/p106/"), skip);
  EXPECT_NE(r.out.find("Tolvar: " + std::to_string(kFiles + 1) + " file(s) scanned, " + std::to_string(kFiles) +
                       " blocked, " + std::to_string(kFiles) + " violation(s)."),
            std::string::npos)
      << r.out.substr(r.out.size() - 200);
}

// A huge file is not read: it is reported as skipped for its size, and the
// scan stays quick and small whatever the file claims to hold.
TEST_F(Ci, AFileLargerThanTheBoundIsSkippedUnread) {
  Watchdog watchdog;
  put("src/ok.ts", kAwsKeyLine);
  const fs::path huge = root_ / "src" / "huge.ts";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);  // 2 GiB, sparse
    ::close(fd);
  }
  const CiRun r = run(false, false);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("SKIP   src/huge.ts  larger than 16 MiB; not scanned\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BLOCK  QK-SEC-003  src/ok.ts  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Tolvar: 2 file(s) scanned, 1 blocked, 1 violation(s)."), std::string::npos) << r.out;
}

// What a faster scan could lose: a finding deep in a large file, in the
// middle of a one-line bundle, past the read buffer a worker keeps, at the
// end of a deep path; the line checks of Go, Java, Rust and C, which count
// only calls outside literals; every finding of a file with several, each
// clause once, the blocking ones first. Each file's lines are compared whole.
TEST_F(Ci, EachFindingOfLargeMinifiedDeepAndManyFindingFilesIsReported) {
  std::string filler;
  for (int i = 0; filler.size() < (std::size_t{3} << 20); ++i)
    filler += "\tvalue" + std::to_string(i) + " := compute(ctx, " + std::to_string(i % 97) + ")\n";
  std::string bundle = "!function(e){";
  for (int i = 0; bundle.size() < (std::size_t{3} << 19); ++i)
    bundle += "var a" + std::to_string(i) + "=function(b){return b.x(" + std::to_string(i % 31) + ")};";
  const std::string aws_key = "var k=\"AKIAQ7XK2M4P9R8T6W3Z\";";
  std::string deep = "d";
  for (int i = 0; i < 40; ++i) deep += "/n" + std::to_string(i);
  const std::string kept_buffer_past(std::size_t{1} << 20, ' ');
  const struct {
    std::string rel;
    std::string content;
    std::vector<std::string> lines;  // the clause columns of its lines, in order
  } cases[] = {
      {"big/gen.go", "package gen\n\nfunc f() {\n" + filler + std::string(kAwsKeyLine) + filler + "}\n",
       {"BLOCK  QK-SEC-003"}},
      {"web/bundle.min.js", bundle.substr(0, bundle.size() / 2) + aws_key + bundle.substr(bundle.size() / 2) + "}(this);",
       {"BLOCK  QK-SEC-003"}},
      {"big/past_buffer.rs", "fn main() {}\n" + kept_buffer_past + "\n" + std::string(kAwsKeyLine), {"BLOCK  QK-SEC-003"}},
      {deep + "/leaf.java", std::string(kAwsKeyLine), {"BLOCK  QK-SEC-003"}},
      {"go/quiet.go", "package q\n\nfunc f() { log(\"never panic(\") }\n", {}},
      {"go/loud.go", "package q\n\nfunc f() {\n\tpanic(\"boom\")\n}\n" + std::string(kAwsKeyLine),
       {"BLOCK  QK-SEC-003", "WARN   QK-ARCH-018"}},
      {"java/Exit.java", "class Exit {\n  void stop() { System.exit(1); }\n  String s = \"System.exit(2)\";\n}\n",
       {"WARN   QK-ARCH-020"}},
      {"java/Quiet.java", "class Quiet {\n  String s = \"System.exit(2)\";\n}\n", {}},
      {"rs/unwrap.rs", "fn f() {\n  a.unwrap();\n  b.expect(\"x\");\n  c.unwrap();\n}\n", {"WARN   QK-ARCH-017"}},
      {"rs/quoted.rs", "fn f() {\n  s(\".unwrap()\");\n  s(\".unwrap()\");\n  s(\".expect(\");\n}\n", {}},
      {"c/copy.c", "void f(char *d, const char *s) {\n  strcpy(d, s);\n  char *p = malloc(8);\n  *p = 0;\n}\n",
       {"WARN   QK-ARCH-028", "WARN   QK-ARCH-029"}},
      {"c/quoted.c", "const char *m = \"strcpy( malloc(\";\n", {}},
  };
  for (const auto& c : cases) put(c.rel, c.content);
  const CiRun r = run(false, true);
  EXPECT_EQ(r.status, 0);
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find("  " + c.rel + "  ");
      if (at != std::string::npos) seen.push_back(line.substr(0, at));
    }
    EXPECT_EQ(seen, c.lines) << c.rel << " in:\n" << r.out;
  }
  EXPECT_NE(r.out.find("Tolvar: 12 file(s) scanned, 5 blocked, 5 violation(s)."), std::string::npos) << r.out;
}

// A file with a source extension that holds no text (a binary) is named as
// not scanned, never passed as clean; the files beside it are judged.
TEST_F(Ci, ABinaryWithASourceExtensionIsNamedAsNotScanned) {
  std::string binary("\x7f" "ELF\x02\x01\x01", 7);
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) & 0xff));
  binary += kAwsKeyLine;
  put("bin/tool.js", binary);
  put("bin/ok.js", kAwsKeyLine);
  const CiRun r = run(false, true);
  EXPECT_NE(r.out.find("SKIP   bin/tool.js  not UTF-8 text; not scanned\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BLOCK  QK-SEC-003  bin/ok.js  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Tolvar: 2 file(s) scanned, 1 blocked, 1 violation(s)."), std::string::npos) << r.out;
}

// The walk hands on every chosen file exactly once, whatever the number of
// workers: across wide and deep folders, a folder listed in several reads
// of its entries, skipped folders and links.
TEST(CiWalk, VisitsEveryChosenFileOnceOnAnyNumberOfWorkers) {
  TempDir dir;
  const fs::path root = dir.path() / "tree";
  std::set<std::string> expected;
  const auto put_file = [&](const std::string& rel, bool chosen) {
    test_support::write_file(root / rel, "x");
    if (chosen) expected.insert(rel);
  };
  for (int m = 0; m < 12; ++m)
    for (int p = 0; p < 4; ++p) put_file("m" + std::to_string(m) + "/p" + std::to_string(p) + "/f.ts", true);
  std::string deep = "d";
  for (int i = 0; i < 30; ++i) deep += "/d";
  put_file(deep + "/deep.ts", true);
  // Names long enough that the folder's entries take several reads.
  for (int i = 0; i < 600; ++i)
    put_file("wide/" + std::string(60, 'n') + std::to_string(1000 + i) + ".ts", true);
  put_file("wide/readme.md", false);
  put_file("skipped/hidden.ts", false);
  fs::create_directories(root / "m0" / "empty");
  fs::create_directory_symlink(root / "m1", root / "linked");
  fs::create_symlink(root / "m1" / "p0" / "f.ts", root / "link.ts");

  WalkRules rules;
  rules.walk_folder = [](std::string_view name) { return name != "skipped"; };
  rules.choose_file = [](std::string_view name, std::string_view) { return name.ends_with(".ts"); };
  for (const std::size_t workers : {1U, 2U, 16U}) {
    std::mutex mutex;
    std::multiset<std::string> seen;
    std::set<std::thread::id> threads;
    std::map<std::size_t, std::set<std::thread::id>> threads_of_number;
    // Each worker is told once, on its own thread, that it will visit no more.
    std::map<std::size_t, std::vector<std::thread::id>> done_of_number;
    rules.worker_done = [&](std::size_t number) {
      const std::lock_guard lock(mutex);
      done_of_number[number].push_back(std::this_thread::get_id());
    };
    walk_tree_in_parallel(root, workers, rules, [&](const WalkedFile& file) {
      // The file is reachable where the walk says it is.
      struct stat st {};
      const bool opened = ::fstatat(file.dir_fd, file.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
      const std::lock_guard lock(mutex);
      EXPECT_TRUE(opened) << file.rel;
      EXPECT_EQ(done_of_number.count(file.worker), 0U) << file.rel << " visited after its worker was done";
      seen.insert(std::string(file.rel));
      threads.insert(std::this_thread::get_id());
      threads_of_number[file.worker].insert(std::this_thread::get_id());
    });
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected) << workers;
    EXPECT_EQ(seen.size(), expected.size()) << workers;
    EXPECT_LE(threads.size(), workers);
    // Each thread has a number of its own, below the number of workers: what
    // a visitor keeps per number is never touched by two threads.
    EXPECT_EQ(threads_of_number.size(), threads.size()) << workers;
    for (const auto& [number, of_number] : threads_of_number) {
      EXPECT_LT(number, workers);
      EXPECT_EQ(of_number.size(), 1U) << "number " << number << " of " << workers;
      const auto done = done_of_number.find(number);
      ASSERT_NE(done, done_of_number.end()) << "number " << number << " never done";
      EXPECT_EQ(done->second, std::vector<std::thread::id>{*of_number.begin()}) << "number " << number;
    }
    for (const auto& [number, done_on] : done_of_number) {
      EXPECT_LT(number, workers);
      EXPECT_EQ(done_on.size(), 1U) << "number " << number;
    }
  }
}

// Large files are judged before the small ones, wherever the walk finds
// them: on one worker, the first two files visited are the two large ones,
// though the root's own small files are listed first.
TEST(CiWalk, LargeFilesAreJudgedFirst) {
  TempDir dir;
  const fs::path root = dir.path() / "tree";
  for (int i = 0; i < 3; ++i) test_support::write_file(root / ("top" + std::to_string(i) + ".ts"), "x");
  for (int m = 0; m < 20; ++m)
    for (int i = 0; i < 3; ++i)
      test_support::write_file(root / ("m" + std::to_string(m)) / ("f" + std::to_string(i) + ".ts"), "x");
  test_support::write_file(root / "m7" / "big.ts", std::string(300000, 'x'));
  test_support::write_file(root / "m13" / "deep" / "bigger.ts", std::string(400000, 'y'));
  WalkRules rules;
  rules.walk_folder = [](std::string_view) { return true; };
  rules.choose_file = [](std::string_view, std::string_view) { return true; };
  std::vector<std::string> order;
  walk_tree_in_parallel(root, 1, rules, [&](const WalkedFile& file) { order.emplace_back(file.rel); });
  ASSERT_EQ(order.size(), 3U + 60U + 2U);
  const std::set<std::string> first_two(order.begin(), order.begin() + 2);
  EXPECT_EQ(first_two, (std::set<std::string>{"m7/big.ts", "m13/deep/bigger.ts"}));
}

// An empty tree, or one folder of files, is walked by the calling thread alone.
TEST(CiWalk, AFolderWithoutSubfoldersStartsNoWorker) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) test_support::write_file(dir.path() / ("f" + std::to_string(i) + ".ts"), "x");
  WalkRules rules;
  rules.walk_folder = [](std::string_view) { return true; };
  rules.choose_file = [](std::string_view, std::string_view) { return true; };
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::size_t files = 0;
  walk_tree_in_parallel(dir.path(), 16, rules, [&](const WalkedFile&) {
    const std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    ++files;
  });
  EXPECT_EQ(files, 20U);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// One folder of many files is not judged by one worker alone: the first
// file's visit waits until another worker has taken a file of the same
// folder, which happens only if the folder's files are shared out.
TEST(CiWalk, AFolderOfManyFilesIsSharedAmongWorkers) {
  TempDir dir;
  std::set<std::string> expected;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".ts";
    test_support::write_file(dir.path() / name, "x");
    expected.insert(name);
  }
  WalkRules rules;
  rules.walk_folder = [](std::string_view) { return true; };
  rules.choose_file = [](std::string_view, std::string_view) { return true; };
  std::mutex mutex;
  std::condition_variable second_worker;
  std::set<std::thread::id> threads;
  std::multiset<std::string> seen;
  bool waited = false;
  bool shared = false;
  walk_tree_in_parallel(dir.path(), 4, rules, [&](const WalkedFile& file) {
    std::unique_lock lock(mutex);
    seen.insert(std::string(file.rel));
    threads.insert(std::this_thread::get_id());
    if (threads.size() >= 2) second_worker.notify_all();
    if (!waited) {
      waited = true;
      shared = second_worker.wait_for(lock, std::chrono::seconds(60), [&] { return threads.size() >= 2; });
    }
  });
  EXPECT_TRUE(shared);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected);
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_LE(threads.size(), 4U);
}

TEST(CiWalkOrder, SlashRanksBelowEveryByte) {
  const struct {
    std::string_view a, b;
    bool less;
  } cases[] = {
      {"a/b", "a-b", true},  {"a-b", "a/b", false}, {"a/z", "a.b", true}, {"a", "a/b", true},
      {"a/b", "a", false},   {"a/b", "a/b", false}, {"a/b/c", "a/bc", true}, {"\xff", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(walk_order_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// The sort and the merge give walk_order_less's order and the names as they were, over
// paths of names that share prefixes, end where another goes on, and hold
// bytes on both sides of '/' and above ASCII.
TEST(CiWalkOrder, SortAndMergeAgreeWithTheOrderAndKeepTheNames) {
  const std::vector<std::string> names = {"a", "a-b", "a.b", "ab", "b", "\xff", "\xc3\xa9", "-", "0", "a b"};
  std::vector<std::string> paths;
  std::uint32_t state = 303;
  for (int i = 0; i < 400; ++i) {
    std::string path;
    state = state * 1664525u + 1013904223u;
    for (std::uint32_t depth = 1 + (state >> 8) % 4, draw = state; depth > 0; --depth, draw /= 10) {
      if (!path.empty()) path += '/';
      path += names[draw % names.size()];
    }
    paths.push_back(path);
  }
  std::vector<std::string> sorted = paths;
  sort_in_walk_order(sorted, [](std::string& path) -> std::string& { return path; });
  std::vector<std::string> expected = paths;
  std::stable_sort(expected.begin(), expected.end(), walk_order_less);
  EXPECT_EQ(sorted, expected);

  // The same paths dealt out to lists of any sizes (some empty, one of
  // them all), as the walk's workers keep them, and merged; on either side
  // of the size from which the lists are sorted on threads of their own.
  for (const std::size_t copies : {std::size_t{1}, std::size_t{24}}) {
    std::vector<std::string> all;
    for (std::size_t c = 0; c < copies; ++c) all.insert(all.end(), paths.begin(), paths.end());
    ASSERT_EQ(spread_over_threads(all.size()), copies > 1);
    std::vector<std::string> all_expected = all;
    std::stable_sort(all_expected.begin(), all_expected.end(), walk_order_less);
    for (const std::size_t list_count : {std::size_t{1}, std::size_t{3}, std::size_t{11}}) {
      std::vector<std::vector<std::string>> lists(list_count + 1);  // the last stays empty
      for (std::size_t i = 0; i < all.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        lists[list_count == 1 ? 0 : (state >> 8) % list_count].push_back(all[i]);
      }
      const std::vector<std::string*> merged =
          merge_in_walk_order(lists, [](std::string& path) -> std::string& { return path; });
      std::vector<std::string> got;
      for (const std::string* path : merged) got.push_back(*path);
      EXPECT_EQ(got, all_expected) << copies << " copies in " << list_count << " lists";
    }
  }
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
  // Names are bytes: one that is not UTF-8 is kept unchanged.
  constexpr char kRawNames[] = "a\xff.ts\0b\xfe.txt";
  const auto raw = sensitive_changes(std::string_view(kRawNames, sizeof kRawNames - 1), "/r");
  EXPECT_EQ(raw, (std::vector<fs::path>{"/r/a\xff.ts"}));
}

TEST(CiNames, EscapesWhatCouldBreakAReportLine) {
  const struct {
    std::string_view name;
    std::string_view shown;
  } cases[] = {
      {"src/app.ts", "src/app.ts"},
      {"caf\xC3\xA9/\xE6\x97\xA5.ts", "caf\xC3\xA9/\xE6\x97\xA5.ts"},  // printable UTF-8 stays
      {"a\nb.ts", "a\\nb.ts"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"\x1b[31mred.ts", "\\x1b[31mred.ts"},
      {"bell\x07", "bell\\x07"},
      {"del\x7f", "del\\x7f"},
      {std::string_view("nul\0x", 5), "nul\\x00x"},
      {"c1\xC2\x9B" "31m", "c1\\u009b31m"},   // CSI as a C1 character
      {"next\xC2\x85line", "next\\u0085line"},  // NEL
      {"\xA0nbsp", "\\xa0nbsp"},                 // a lone continuation byte
      {"k\xff.ts", "k\\xff.ts"},
      {"over\xC0\xAFlong", "over\\xc0\\xaflong"},
      {"surrogate\xED\xA0\x80", "surrogate\\xed\\xa0\\x80"},
      {"cut\xE6\x97", "cut\\xe6\\x97"},
      {"back\\slash", "back\\\\slash"},
      {"admin\xE2\x80\xAEst.ts", "admin\\u202est.ts"},  // a right-to-left override
      {"x\xE2\x81\xA6y", "x\\u2066y"},                  // a directional isolate
  };
  for (const auto& c : cases) EXPECT_EQ(escape_for_terminal(c.name), c.shown) << c.name;
}

TEST(CiNames, ReasonIsTheFirstSentenceWithoutItsDot) {
  const struct {
    std::string_view message;
    std::string_view reason;
  } cases[] = {
      {"Tolvar: write to sensitive file `src/.env.production` blocked (QK-SEC-001). `.env.production` typically "
       "holds secrets.",
       "Tolvar: write to sensitive file `src/.env.production` blocked (QK-SEC-001)"},
      {"Tolvar: System.exit() in Java code (QK-ARCH-020). Use exceptions.",
       "Tolvar: System.exit() in Java code (QK-ARCH-020)"},
      {"Tolvar: file `a. b.ts` blocked (QK-SEC-001).\nMore.", "Tolvar: file `a. b.ts` blocked (QK-SEC-001)"},
      {"One sentence.", "One sentence"},
      {"Ends with a version 1.2", "Ends with a version 1.2"},
      {"No sentence end", "No sentence end"},
      {"Tab after.\tnext", "Tab after"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(first_sentence(c.message), c.reason) << c.message;
}

}  // namespace
}  // namespace tolvar::app::commands
