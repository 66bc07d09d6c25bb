// The outside scanners: found on the search path, run in the project root
// under the time-out, their answers read into scan results. Real gitleaks
// (tests/tools) and real npm where installed; fakes for the rest.

#include "agent/verify/outside_scanners.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include "agent/verify/npm_audit_once.hpp"
#include "support/eventually.hpp"
#include "support/loopback_http.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "verify/scanner_test_support.hpp"

namespace tolvar::agent::verify {
namespace {

namespace fs = std::filesystem;
using records::ScanResult;
using records::ScanStatus;
using test_support::fake_aws_key;
using test_support::FakeScanners;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// A token shape gitleaks' default rules recognise; made up, and split so that
// this source file holds no such literal itself.
std::string fake_github_token() { return std::string("ghp_") + "R8x2Lq9VbN4mZt7Yc1Kd6Wf3Hs0Jp5Ae2Gu8"; }

struct ScannerProject {
  TempDir tmp;
  fs::path root = tmp.path() / "project";
  FakeScanners fakes{tmp.path() / "bin"};
  ScanLimits limits;
  ScannerProject() {
    fs::create_directories(root);
    limits.search_path = fakes.search_path();
  }
};

void expect_result(const ScanResult& r, ScanStatus status, std::uint32_t findings, const std::string& detail) {
  EXPECT_EQ(r.status, status) << r.tool << ": " << r.detail;
  EXPECT_EQ(r.findings, findings) << r.tool;
  EXPECT_EQ(r.detail, detail) << r.tool;
}

// Whether the process has ended (gone, or a zombie waiting to be reaped).
bool process_ended(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

// --- gitleaks ---------------------------------------------------------------

TEST(Gitleaks, RealScannerCountsTheLeaksItReportsAndFindsACleanTreeClean) {
  const auto tools = test_support::test_tools_bin();
  if (!tools) GTEST_SKIP() << "gitleaks is not installed in tests/tools (scripts/setup.sh installs it)";
  ScannerProject p;
  p.limits.search_path = tools->string() + ":" + test_support::program_dir("node");
  write_file(p.root / "src/app.js", "export const greeting = 'hello';\n");

  expect_result(run_gitleaks(p.root, p.limits), ScanStatus::Clean, 0, "no leaked secrets detected");

  write_file(p.root / "src/cloud.js", "const awsKey = \"" + fake_aws_key() + "\";\n");
  write_file(p.root / "deploy/ci.yml", "env:\n  GH_TOKEN: " + fake_github_token() + "\n");
  expect_result(run_gitleaks(p.root, p.limits), ScanStatus::Findings, 2,
                "gitleaks reported 2 leaked secret(s) — see scanner output");
}

TEST(Gitleaks, RunsDetectInTheRootAndReadsTheColouredSummary) {
  ScannerProject p;
  p.fakes.add("gitleaks", "",
              "\x1b[90m8:51AM\x1b[0m \x1b[32mINF\x1b[0m \x1b[1mscanned ~89 bytes (89 bytes) in 1.01s\x1b[0m\n"
              "\x1b[90m8:51AM\x1b[0m \x1b[33mWRN\x1b[0m \x1b[1mleaks found: 2\x1b[0m\n",
              1);
  expect_result(run_gitleaks(p.root, p.limits), ScanStatus::Findings, 2,
                "gitleaks reported 2 leaked secret(s) — see scanner output");
  EXPECT_EQ(p.fakes.args("gitleaks"), "detect\n--no-banner\n--redact\n--no-git\n--source\n.\n");
  std::string cwd = p.fakes.cwd("gitleaks");
  ASSERT_FALSE(cwd.empty());
  cwd.pop_back();
  EXPECT_TRUE(fs::equivalent(cwd, p.root)) << cwd;
}

TEST(Gitleaks, ExitZeroIsClean) {
  ScannerProject p;
  p.fakes.add("gitleaks", "", "leaks found: 4\n", 0);
  expect_result(run_gitleaks(p.root, p.limits), ScanStatus::Clean, 0, "no leaked secrets detected");
}

TEST(Gitleaks, LeakCountFromTheSummaryOrTheFindingLines) {
  const struct {
    std::string out, err;
    std::uint32_t leaks;
  } cases[] = {
      {"", "10:00AM WRN LEAKS FOUND: 3\n", 3},
      {"Leaks found: 7 in total\r\n", "", 7},
      {"", "leaks found: many\nleaks found: 5\n", 5},  // a line without a number is passed over
      {"", "leaks found: 4294967296\n", 1},            // too large: not a count
      {"Finding:     aws_key = REDACTED\n  Finding: token\nFinding\n", "", 2},
      {"", "something went wrong\n", 1},  // failed without a count: at least one
      {"", "\x1b[1mleaks found:\x1b[0m \x1b[31m6\x1b[0m\n", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(gitleaks_leak_count({c.out, 1, c.err}), c.leaks) << c.out << c.err;
}

// --- npm audit --------------------------------------------------------------

// A project for the real npm, with a home, cache and user settings of its own.
struct RealNpmProject {
  ScannerProject p;
  ScopedEnv home{"HOME", (p.tmp.path() / "home").c_str()};
  ScopedEnv cache{"npm_config_cache", (p.tmp.path() / "npm-cache").c_str()};
  ScopedEnv notifier{"npm_config_update_notifier", "false"};
  ScopedEnv userconfig{"npm_config_userconfig", (p.tmp.path() / "npmrc").c_str()};
  RealNpmProject() {
    p.limits.search_path = test_support::program_dir("npm") + ":" + test_support::program_dir("node");
  }
};

TEST(NpmAudit, RealNpmAuditsALockedProjectOfflineAndReportsAMissingLock) {
  if (!platform::find_on_path("npm") || !platform::find_on_path("node")) GTEST_SKIP() << "npm is not installed";
  RealNpmProject real;
  ScannerProject& p = real.p;
  ScopedEnv offline("npm_config_offline", "true");
  write_file(p.root / "package.json", "{\"name\": \"demo\", \"version\": \"1.0.0\"}\n");

  // Without a lock file npm answers with a JSON error object, which holds no total.
  auto result = run_npm_audit(p.root, p.limits);
  ASSERT_TRUE(result);
  expect_result(*result, ScanStatus::Error, 0, "npm audit JSON lacked a vulnerability total");

  write_file(
      p.root / "package-lock.json",
      "{\n  \"name\": \"demo\",\n  \"version\": \"1.0.0\",\n  \"lockfileVersion\": 3,\n  \"requires\": true,\n"
      "  \"packages\": {\n    \"\": {\n      \"name\": \"demo\",\n      \"version\": \"1.0.0\"\n    }\n  }\n}\n");
  // A lock with no dependencies has nothing to audit, offline or not: its empty report is true.
  result = run_npm_audit(p.root, p.limits);
  ASSERT_TRUE(result);
  expect_result(*result, ScanStatus::Clean, 0, "no known vulnerable dependencies");
}

TEST(NpmAudit, CountsTheTotalAndNamesHighAndCritical) {
  ScannerProject p;
  write_file(p.root / "package-lock.json", "{}");
  p.fakes.add("npm",
              R"({"auditReportVersion": 2, "vulnerabilities": {},
                  "metadata": {"vulnerabilities": {"info": 0, "low": 3, "moderate": 1, "high": 2, "critical": 1, "total": 7}}})",
              "", 1);
  const auto result = run_npm_audit(p.root, p.limits);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->tool, "npm-audit");
  EXPECT_EQ(result->category, "dependencies");
  expect_result(*result, ScanStatus::Findings, 7, "7 vulnerable dependency advisory(ies) (2 high, 1 critical)");
  // On a copy of the manifest and the lock in a folder of tolvar's own.
  EXPECT_TRUE(p.fakes.args("npm").starts_with("audit\n--json\n--prefix\n")) << p.fakes.args("npm");
}

TEST(NpmAudit, AnswerShapes) {
  const std::string fetched = "npm http fetch POST 200 https://registry.example/-/npm/v1/security/advisories/bulk 81ms\n";
  const std::string not_checked = "npm audit fetched no advisories (npm is offline or the registry did not answer)";
  const struct {
    std::string out;
    std::string err;
    ScanStatus status;
    std::uint32_t findings;
    std::string detail;
  } cases[] = {
      // No dependencies: nothing to ask about.
      {R"({"metadata": {"vulnerabilities": {"total": 0}, "dependencies": {"total": 0}}})", "", ScanStatus::Clean, 0,
       "no known vulnerable dependencies"},
      {R"({"metadata": {"vulnerabilities": {"total": 0}, "dependencies": 0}})", "", ScanStatus::Clean, 0,
       "no known vulnerable dependencies"},
      // Dependencies and a 0: clean only when the advisories were fetched.
      {R"({"metadata": {"vulnerabilities": {"total": 0}, "dependencies": {"total": 3}}})", fetched, ScanStatus::Clean,
       0, "no known vulnerable dependencies"},
      {R"({"metadata": {"vulnerabilities": {"total": 0}, "dependencies": {"total": 3}}})", "", ScanStatus::Error, 0,
       not_checked},
      {R"({"metadata": {"vulnerabilities": {"total": 0}}})", "", ScanStatus::Error, 0, not_checked},
      {R"({"metadata": {"vulnerabilities": {"total": 0}, "dependencies": {"total": 3}}})",
       "npm http fetch POST 404 https://registry.example/-/npm/v1/security/advisories/bulk 5ms\n"
       "npm http fetch GET 200 https://registry.example/-/npm/v1/security/advisories/bulk 5ms\n",
       ScanStatus::Error, 0, not_checked},
      {R"({"metadata": {"vulnerabilities": {"total": 4, "high": -1, "critical": "2"}}})", "", ScanStatus::Findings, 4,
       "4 vulnerable dependency advisory(ies) (0 high, 0 critical)"},
      {R"({"metadata": {"vulnerabilities": {"total": 5000000000}}})", "", ScanStatus::Findings, 4294967295u,
       "4294967295 vulnerable dependency advisory(ies) (0 high, 0 critical)"},
      {R"({"metadata": {"vulnerabilities": {"total": -1}}})", "", ScanStatus::Error, 0,
       "npm audit JSON lacked a vulnerability total"},
      {R"({"metadata": {"vulnerabilities": {"total": 2.0}}})", "", ScanStatus::Error, 0,
       "npm audit JSON lacked a vulnerability total"},
      {R"({"metadata": []})", "", ScanStatus::Error, 0, "npm audit JSON lacked a vulnerability total"},
      {"npm ERR! audit endpoint unreachable", "", ScanStatus::Error, 0,
       "npm audit output was not JSON (no lockfile, or npm error)"},
      {"", "", ScanStatus::Error, 0, "npm audit output was not JSON (no lockfile, or npm error)"},
      {R"({"metadata": {}} trailing)", "", ScanStatus::Error, 0,
       "npm audit output was not JSON (no lockfile, or npm error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out + " / " + c.err);
    expect_result(read_npm_audit(c.out, c.err), c.status, c.findings, c.detail);
  }
}

// A lock with one dependency, as npm writes it.
constexpr const char* kLockWithADependency =
    R"({"name": "demo", "version": "1.0.0", "lockfileVersion": 3, "requires": true, "packages": {
  "": {"name": "demo", "version": "1.0.0", "dependencies": {"left-pad": "1.3.0"}},
  "node_modules/left-pad": {"version": "1.3.0",
    "resolved": "https://registry.npmjs.org/left-pad/-/left-pad-1.3.0.tgz",
    "integrity": "sha512-XI5MPzVNApjAyhQzphX8BkmKsKUxD4LdyK24iZeQOOlplzd/9+qDjX85xFtEX8OwHmoAdk9w5oQ4xgnOZhvA=="}}}
)";

// A manifest and its lock naming one dependency.
void write_locked_dependency(const fs::path& root) {
  write_file(root / "package.json",
             R"({"name": "demo", "version": "1.0.0", "dependencies": {"left-pad": "1.3.0"}})"
             "\n");
  write_file(root / "package-lock.json", kLockWithADependency);
}

// npm set offline answers "0 vulnerabilities" for a lock with dependencies
// without asking anyone, and a registry that refuses the connection is an
// npm error: neither is a clean audit.
TEST(NpmAudit, RealNpmOfflineOrWithoutARegistryIsNotChecked) {
  if (!platform::find_on_path("npm") || !platform::find_on_path("node")) GTEST_SKIP() << "npm is not installed";
  RealNpmProject real;
  ScannerProject& p = real.p;
  write_locked_dependency(p.root);
  {
    ScopedEnv offline("npm_config_offline", "true");
    const auto result = run_npm_audit(p.root, p.limits);
    ASSERT_TRUE(result);
    expect_result(*result, ScanStatus::Error, 0,
                  "npm audit fetched no advisories (npm is offline or the registry did not answer)");
  }
  // Port 1 on loopback: nothing listens there.
  ScopedEnv offline("npm_config_offline", "false");
  ScopedEnv registry("npm_config_registry", "http://127.0.0.1:1/");
  const auto result = run_npm_audit(p.root, p.limits);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, ScanStatus::Error) << result->detail;
}

// Within one build the same lock is audited once: the gate's scan and the
// delivery's share the first audit, which may have been started as soon as
// the lock was written; a changed lock is audited again, and outside a
// build every audit runs.
TEST(NpmAudit, OneAuditPerLockWithinABuild) {
  ScannerProject p;
  write_file(p.root / "package-lock.json", "{}");
  p.fakes.add("npm", R"({"metadata": {"vulnerabilities": {"total": 2, "high": 1}}})", "", 1);
  const auto ran = [&] {
    const bool started = !p.fakes.args("npm").empty();
    fs::remove(p.tmp.path() / "bin/npm.args");
    return started;
  };
  const std::string first = "2 vulnerable dependency advisory(ies) (1 high, 0 critical)";

  for (int i = 0; i < 2; ++i) {  // no build: each runs
    ASSERT_TRUE(run_npm_audit(p.root, p.limits));
    EXPECT_TRUE(ran());
  }
  {
    NpmAuditScope build;
    auto result = run_npm_audit(p.root, p.limits);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->detail, first);
    EXPECT_TRUE(ran());
    result = run_npm_audit(p.root, p.limits);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, ScanStatus::Findings);
    EXPECT_EQ(result->findings, 2u);
    EXPECT_TRUE(result->detail.starts_with(first + " (reused: same lock and npm settings as the audit finished at "))
        << result->detail;
    EXPECT_FALSE(ran());

    // A new lock: audited again, here started ahead of the scan that takes it.
    write_file(p.root / "package-lock.json", R"({"lockfileVersion": 3})");
    EXPECT_TRUE(start_npm_audit(p.root, p.limits));
    EXPECT_FALSE(start_npm_audit(p.root, p.limits));  // already under way
    result = run_npm_audit(p.root, p.limits);
    ASSERT_TRUE(result);
    EXPECT_NE(result->detail.find("(reused: "), std::string::npos) << result->detail;
    EXPECT_TRUE(ran());
    result = run_npm_audit(p.root, p.limits);
    EXPECT_FALSE(ran());

    // Other npm settings are another audit.
    ScopedEnv registry("npm_config_registry", "http://127.0.0.1:1/");
    ASSERT_TRUE(run_npm_audit(p.root, p.limits));
    EXPECT_TRUE(ran());
  }
  EXPECT_FALSE(start_npm_audit(p.root, p.limits));  // no build to keep it for
  ASSERT_TRUE(run_npm_audit(p.root, p.limits));
  EXPECT_TRUE(ran());
}

// The process at the other end of an open loopback connection to `port`,
// and its process group, read from /proc; none while no such connection is
// there.
struct Peer {
  std::string pid;
  std::string group;
};
std::optional<Peer> peer_connected_to(std::uint16_t port) {
  char remote[16];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line, inode;
  std::getline(table, line);  // the heading
  while (inode.empty() && std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
    if (peer == remote && state == "01") inode = node;  // established, toward the port
  }
  if (inode.empty()) return std::nullopt;
  const std::string socket = "socket:[" + inode + "]";
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", ec)) {
      if (fs::read_symlink(fd.path(), ec).string() != socket) continue;
      std::ifstream stat(process.path() / "stat");
      std::getline(stat, line);
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      std::string state, parent, group;
      rest >> state >> parent >> group;
      return Peer{pid, group};
    }
  }
  return std::nullopt;
}

// Whether any live process is still in process group `group`.
bool group_has_a_live_process(const std::string& group) {
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || process_ended(pid)) continue;
    std::ifstream stat(process.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state, parent, its_group;
    rest >> state >> parent >> its_group;
    if (its_group == group) return true;
  }
  return false;
}

// A build stopped while its audit waits on a registry that accepts the
// request and never answers: the gate's scan, waiting on the audit started
// ahead of it, returns with the audit not checked — never clean — while the
// registry still holds the connection, npm's whole group is gone, and npm is
// not started again for the same lock.
TEST(NpmAudit, AStoppedBuildEndsItsAuditAtOnceAndSaysItWasNotChecked) {
  if (!platform::find_on_path("npm") || !platform::find_on_path("node")) GTEST_SKIP() << "npm is not installed";
  RealNpmProject real;
  ScannerProject& p = real.p;
  write_locked_dependency(p.root);
  test_support::LoopbackHttp registry;
  for (int i = 0; i < 4; ++i) registry.hold();
  ScopedEnv offline("npm_config_offline", "false");
  ScopedEnv to_registry("npm_config_registry", registry.base_url() + "/");

  std::stop_source build;
  NpmAuditScope audits(build.get_token());
  ASSERT_TRUE(start_npm_audit(p.root, p.limits));
  auto scan = std::async(std::launch::async, [&] { return run_npm_audit(p.root, p.limits); });
  ASSERT_TRUE(registry.wait_for_requests(1, test_support::kEventWait));
  std::optional<Peer> npm;
  ASSERT_TRUE(test_support::eventually([&] { return (npm = peer_connected_to(registry.port())).has_value(); }));

  build.request_stop();
  const std::optional<ScanResult> result = scan.get();
  ASSERT_TRUE(result);
  expect_result(*result, ScanStatus::Error, 0, "npm audit cancelled with the build: not checked");
  EXPECT_TRUE(test_support::eventually([&] { return process_ended(npm->pid); }));
  EXPECT_TRUE(test_support::eventually([&] { return !group_has_a_live_process(npm->group); }));

  // A later scan of the same lock in the stopped build takes that answer.
  const auto again = run_npm_audit(p.root, p.limits);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->detail, "npm audit cancelled with the build: not checked");
  EXPECT_EQ(registry.requests().size(), 1u);
}

// A build that ends while an audit it started is still running (no scan
// took it) does not wait for npm: the scope's end stops it. The fake npm
// here never ends by itself and the scanner's time-out is out of reach, so
// only that stop can end it.
TEST(NpmAudit, ABuildsEndStopsTheAuditNoScanTook) {
  ScannerProject p;
  write_file(p.root / "package-lock.json", "{}");
  p.fakes.add("npm", R"({"metadata": {"vulnerabilities": {"total": 0}}})");
  p.fakes.hang("npm");
  p.limits.scanner_timeout = std::chrono::hours(24);
  std::string sleeper;
  {
    NpmAuditScope audits;
    ASSERT_TRUE(start_npm_audit(p.root, p.limits));
    ASSERT_TRUE(test_support::eventually([&] {
      sleeper = p.fakes.recorded("npm", "pid");
      return !sleeper.empty() && sleeper.back() == '\n';
    }));
  }
  sleeper.pop_back();
  EXPECT_TRUE(test_support::eventually([&] { return process_ended(sleeper); }));
}

// --- cargo audit ------------------------------------------------------------

TEST(CargoAudit, AMissingSubcommandOnStandardErrorIsSkipped) {
  ScannerProject p;
  write_file(p.root / "Cargo.lock", "version = 3\n");
  p.fakes.add("cargo", "", "error: no such command: `audit`\n\n\tView all installed commands with `cargo --list`\n",
              101);
  const auto result = run_cargo_audit(p.root, p.limits);
  ASSERT_TRUE(result);
  expect_result(*result, ScanStatus::Skipped, 0, "cargo-audit subcommand not installed");
  EXPECT_EQ(p.fakes.args("cargo"), "audit\n--json\n");
}

TEST(CargoAudit, AStandaloneCargoAuditRunsWhenCargoIsAbsent) {
  ScannerProject p;
  write_file(p.root / "Cargo.lock", "version = 3\n");
  p.fakes.add("cargo-audit", R"({"vulnerabilities": {"found": true, "count": 2, "list": []}})", "", 1);
  const auto result = run_cargo_audit(p.root, p.limits);
  ASSERT_TRUE(result);
  expect_result(*result, ScanStatus::Findings, 2, "2 RustSec advisory(ies) against Cargo.lock");
  EXPECT_EQ(p.fakes.args("cargo-audit"), "audit\n--json\n");
}

TEST(CargoAudit, AnswerShapes) {
  const struct {
    std::string out, err;
    ScanStatus status;
    std::uint32_t findings;
    std::string detail;
  } cases[] = {
      {R"({"vulnerabilities": {"found": true, "count": 3}})", "", ScanStatus::Findings, 3,
       "3 RustSec advisory(ies) against Cargo.lock"},
      {R"({"vulnerabilities": {"found": false, "count": 0}})", "", ScanStatus::Clean, 0,
       "no RustSec advisories for locked dependencies"},
      {R"({"vulnerabilities": {"found": false}})", "", ScanStatus::Clean, 0,
       "no RustSec advisories for locked dependencies"},
      {R"({"vulnerabilities": null})", "", ScanStatus::Clean, 0, "no RustSec advisories for locked dependencies"},
      {R"({"database": {}, "warnings": {}})", "", ScanStatus::Error, 0,
       "cargo audit JSON lacked a vulnerability count"},
      {R"([{"vulnerabilities": {"count": 1}}])", "", ScanStatus::Error, 0,
       "cargo audit JSON lacked a vulnerability count"},
      {"error: cargo-audit is not installed", "", ScanStatus::Skipped, 0, "cargo-audit subcommand not installed"},
      {"", "error: could not read Cargo.lock", ScanStatus::Error, 0, "cargo audit output was not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out + c.err);
    const ScanResult r = read_cargo_audit({c.out, 1, c.err});
    EXPECT_EQ(r.tool, "cargo-audit");
    expect_result(r, c.status, c.findings, c.detail);
  }
}

// --- pip-audit --------------------------------------------------------------

TEST(PipAudit, AnswerShapes) {
  const struct {
    std::string out;
    ScanStatus status;
    std::uint32_t findings;
    std::string detail;
  } cases[] = {
      {"{}", ScanStatus::Clean, 0, "no known vulnerable Python dependencies"},
      {R"([{"name": "a", "vulns": [{"id": "PYSEC-1"}, {"id": "PYSEC-2"}]}, {"name": "b", "vulns": [{"id": "GHSA-x"}]}])",
       ScanStatus::Findings, 3, "3 vulnerable Python dependency advisory(ies)"},
      {R"({"dependencies": [{"name": "a", "vulns": [{}]}, 5, {"name": "b", "vulns": "none"}, {"name": "c"}], "fixes": []})",
       ScanStatus::Findings, 1, "1 vulnerable Python dependency advisory(ies)"},
      {R"({"dependencies": {"name": "a", "vulns": [{}]}})", ScanStatus::Clean, 0,
       "no known vulnerable Python dependencies"},
      {"ERROR: no such file", ScanStatus::Error, 0, "pip-audit output was not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    expect_result(read_pip_audit(c.out), c.status, c.findings, c.detail);
  }
}

TEST(PipAudit, RunsWithJsonFormatForAnyPythonManifest) {
  ScannerProject p;
  write_file(p.root / "poetry.lock", "# lock\n");
  p.fakes.add("pip-audit", R"({"dependencies": [{"name": "a", "vulns": [{}, {}]}]})", "", 1);
  const auto result = run_pip_audit(p.root, p.limits);
  ASSERT_TRUE(result);
  expect_result(*result, ScanStatus::Findings, 2, "2 vulnerable Python dependency advisory(ies)");
  EXPECT_EQ(p.fakes.args("pip-audit"), "--format\njson\n");
}

// --- availability and time-out ----------------------------------------------

TEST(OutsideScanners, MissingScannersAreSkippedAndAbsentManifestsLeaveNoResult) {
  ScannerProject p;
  auto results = run_outside_scanners(p.root, p.limits);
  ASSERT_EQ(results.size(), 1u);
  expect_result(results[0], ScanStatus::Skipped, 0, "gitleaks not installed");

  write_file(p.root / "package.json", "{}");
  write_file(p.root / "Cargo.lock", "");
  write_file(p.root / "pyproject.toml", "[project]\nname = \"demo\"\n");
  results = run_outside_scanners(p.root, p.limits);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[1].tool, "npm-audit");
  expect_result(results[1], ScanStatus::Skipped, 0, "npm not installed");
  EXPECT_EQ(results[2].tool, "cargo-audit");
  expect_result(results[2], ScanStatus::Skipped, 0, "cargo-audit not installed");
  EXPECT_EQ(results[3].tool, "pip-audit");
  expect_result(results[3], ScanStatus::Skipped, 0, "pip-audit not installed");
}

TEST(OutsideScanners, AvailabilityNeedsAnExecutableFileOnTheSearchPath) {
  ScannerProject p;
  write_file(p.tmp.path() / "bin/gitleaks", "#!/bin/sh\n");  // not executable
  fs::create_directories(p.tmp.path() / "bin/npm");          // a directory
  EXPECT_FALSE(scanner_available("gitleaks", p.limits));
  EXPECT_FALSE(scanner_available("npm", p.limits));
  p.fakes.add("pip-audit");
  EXPECT_TRUE(scanner_available("pip-audit", p.limits));
  ScanLimits elsewhere;
  elsewhere.search_path = ":" + (p.tmp.path() / "nowhere").string() + "::" + p.fakes.search_path();
  EXPECT_TRUE(scanner_available("pip-audit", elsewhere));
}

TEST(OutsideScanners, AHangingScannerIsKilledWithItsGroupAndRecordedAsAnError) {
  ScannerProject p;
  write_file(p.root / "requirements.txt", "requests\n");
  p.fakes.add("pip-audit", "[]");
  p.fakes.hang("pip-audit");
  p.limits.scanner_timeout = std::chrono::milliseconds(1000);

  const auto started = std::chrono::steady_clock::now();
  const auto result = run_pip_audit(p.root, p.limits);
  EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::kEventWait);
  ASSERT_TRUE(result);
  expect_result(*result, ScanStatus::Error, 0, "pip-audit did not complete (spawn error or timeout)");

  // The sleeping grandchild shared the scanner's group and went with it.
  std::string pid = p.fakes.recorded("pip-audit", "pid");
  ASSERT_FALSE(pid.empty());
  pid.pop_back();
  EXPECT_TRUE(test_support::eventually([&] { return process_ended(pid); }))
      << "grandchild " << pid << " outlived the scanner";
}

TEST(OutsideScanners, AScannerThatCannotStartIsAnError) {
  ScannerProject p;
  write_file(p.root / "package.json", "{}");
  // Executable, but its interpreter does not exist.
  write_file(p.tmp.path() / "bin/npm", "#!/nonexistent/interpreter\n");
  fs::permissions(p.tmp.path() / "bin/npm", fs::perms::owner_all);
  const auto result = run_npm_audit(p.root, p.limits);
  ASSERT_TRUE(result);
  expect_result(*result, ScanStatus::Error, 0, "npm audit did not complete (spawn error or timeout)");
}

}  // namespace
}  // namespace tolvar::agent::verify
