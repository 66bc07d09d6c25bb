// The baseline pass of the security scan (source and configuration passes,
// the findings cap, the findings file and the tolvar-sast result) and the
// scan as a whole.

#include "agent/verify/security_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/quality/sast_baseline.hpp"
#include "core/json/reader.hpp"
#include "core/time.hpp"
#include "support/temp_dir.hpp"
#include "verify/scanner_test_support.hpp"

namespace tolvar::agent::verify {
namespace {

using quality::BaselineScan;
using quality::SastFinding;
using quality::SastSeverity;
using quality::baseline_scan_result;
using quality::kSastFindingsCap;
using quality::run_baseline_scan;
using quality::sast_findings_path;
using quality::sast_severity;
using quality::scan_relative_path;
using quality::walk_config_files;
using quality::write_sast_findings;
namespace fs = std::filesystem;
using records::ScanStatus;
using test_support::fake_aws_key;
using test_support::FakeScanners;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Fires the template-injection, eval and broken-crypto checks.
constexpr std::string_view kRiskySource =
    "export function page(req, user) {\n"
    "  const view = handlebars.compile(req.body.layout + user);\n"
    "  const hash = crypto.createHash('md5').update(req.body.pw).digest('hex');\n"
    "  return view({ total: eval(req.query.expr), hash });\n"
    "}\n";

// A scan setting whose search path holds no scanner at all.
ScanLimits no_scanners(const TempDir& tmp) {
  fs::create_directories(tmp.path() / "empty-bin");
  ScanLimits limits;
  limits.search_path = (tmp.path() / "empty-bin").string();
  return limits;
}

// Gives one entry per finding, in the order of the findings and with repeats kept, so callers can
// check both the order and how often a file occurs.
std::vector<std::string> files_of(const std::vector<SastFinding>& findings) {
  std::vector<std::string> files;
  for (const auto& f : findings) files.push_back(f.file);
  return files;
}

TEST(SastBaseline, EmptyTreeIsSkippedNeverCleanAndWritesAnEmptyList) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  fs::create_directories(root / "docs");
  write_file(root / "docs/readme.md", "# Notes\n");
  // The name marks this as a source file, but it holds nothing except comments. The expected
  // detail still speaks of 0 files examined, so such a file must not raise the count and turn the
  // result into a clean one.
  write_file(root / "only-comments.js", "// nothing here yet\n/* still nothing */\n");

  const records::SecurityScan scan = run_security_scan(root, no_scanners(tmp));

  // The findings file is written even when there is nothing to report, as a bare pair of brackets
  // with no trailing newline.
  EXPECT_EQ(read_file(sast_findings_path(root)), "[]");
  ASSERT_GE(scan.results.size(), 1u);
  EXPECT_EQ(scan.results[0].tool, "tolvar-sast");
  EXPECT_EQ(scan.results[0].category, "sast");
  EXPECT_EQ(scan.results[0].status, ScanStatus::Skipped);
  EXPECT_EQ(scan.results[0].findings, 0u);
  EXPECT_EQ(scan.results[0].detail,
            "no source or config files to scan — Tolvar baseline SAST examined 0 files (unreadable tree / all "
            "skipped); reported as not-run, never clean");
}

TEST(SastBaseline, FilesThatCannotBeReadAsTextCountAsNotScanned) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  // The bytes ff and fe never occur in valid UTF-8. The .json name does qualify for the
  // configuration pass, so a count of zero can only come from the content.
  write_file(root / "settings.json", std::string("{\"k\": \"\xff\xfe\"}"));
  const BaselineScan scan = run_baseline_scan(root);
  EXPECT_EQ(scan.files_scanned, 0u);
  EXPECT_EQ(baseline_scan_result(scan).status, ScanStatus::Skipped);
}

TEST(SastBaseline, CleanSourceIsClean) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_file(root / "src/sum.ts", "export const sum = (a: number, b: number): number => a + b;\n");
  write_file(root / "package.json", "{\"name\": \"demo\", \"version\": \"1.0.0\"}\n");
  const BaselineScan scan = run_baseline_scan(root);
  // Each pass adds one file to the same counter: sum.ts comes from the source pass and
  // package.json from the configuration pass.
  EXPECT_EQ(scan.files_scanned, 2u);
  const records::ScanResult result = baseline_scan_result(scan);
  EXPECT_EQ(result.status, ScanStatus::Clean);
  EXPECT_EQ(result.detail, "no security defects in source (Tolvar baseline SAST)");
}

TEST(SastBaseline, OneFindingPerClauseAndFileTheFirstInTableOrder) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_file(root / "src/api/page.js", kRiskySource);

  const BaselineScan scan = run_baseline_scan(root);

  // Counting is needed besides the search below, because find_if would succeed just as well if the
  // clause were reported twice for this file.
  const auto sec007 = std::count_if(scan.findings.begin(), scan.findings.end(),
                                    [](const SastFinding& f) { return f.clause == "QK-SEC-007"; });
  EXPECT_EQ(sec007, 1);
  const auto it = std::find_if(scan.findings.begin(), scan.findings.end(),
                               [](const SastFinding& f) { return f.clause == "QK-SEC-007"; });
  // Stops the test here when nothing matched, since the lines below dereference the iterator.
  ASSERT_NE(it, scan.findings.end());
  EXPECT_EQ(it->message, "Tolvar: server-side template injection (QK-SEC-007)");
  EXPECT_EQ(it->file, "src/api/page.js");
  EXPECT_EQ(it->severity, SastSeverity::High);
}

TEST(SastBaseline, FindingsFileIsPrettyWithKeysInOrderAndTheDetailCountsThem) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_file(root / "src/page.js", kRiskySource);
  // The secret sits in a configuration file, and that pass runs after the source pass. This is why
  // the checks below expect it as the last finding, although "config" sorts before "src".
  write_file(root / "config/.env", "AWS_ACCESS_KEY_ID=" + fake_aws_key() + "\n");

  const records::SecurityScan scan = run_security_scan(root, no_scanners(tmp));
  const std::string written = read_file(sast_findings_path(root));

  // The record on disk holds exactly the findings, in the declared key order.
  const std::vector<SastFinding> findings = json::read_document<std::vector<SastFinding>>(written);
  // Guards front() and back() on an empty list, and makes sure a second object follows the first,
  // which the text comparison below depends on.
  ASSERT_GE(findings.size(), 3u);
  EXPECT_EQ(findings.back().file, "config/.env");
  EXPECT_EQ(findings.back().clause, "QK-SEC-003");
  EXPECT_EQ(findings.back().message, "Tolvar: hardcoded secret detected (QK-SEC-003)");
  const SastFinding& first = findings.front();
  // The expected text ends in a brace, a comma and a newline, so it matches only when another
  // finding comes next. Message and clause are pasted in without JSON escaping, which works as
  // long as the first finding has no quotes, backslashes or control characters. The severity is
  // written out as "high", so the first finding must have that level.
  const std::string first_object = "[\n  {\n    \"file\": \"" + first.file + "\",\n    \"clause\": \"" + first.clause +
                                   "\",\n    \"severity\": \"high\",\n    \"message\": \"" + first.message +
                                   "\"\n  },\n";
  EXPECT_EQ(written.substr(0, first_object.size()), first_object);

  std::size_t high = 0;
  // Rebuilds the examples that the detail text names: the first three distinct clauses in order of
  // appearance. Findings with clauses A, A, B, C, D would give A, B, C.
  std::vector<std::string> clauses;
  for (const auto& f : findings) {
    if (f.severity == SastSeverity::High) ++high;
    if (clauses.size() < 3 && std::find(clauses.begin(), clauses.end(), f.clause) == clauses.end())
      clauses.push_back(f.clause);
  }
  // The expected detail indexes clauses[2], so fewer than three distinct clauses must end the test
  // here.
  ASSERT_EQ(clauses.size(), 3u);
  const records::ScanResult& sast = scan.results.at(0);
  EXPECT_EQ(sast.status, ScanStatus::Findings);
  EXPECT_EQ(sast.findings, findings.size());
  EXPECT_EQ(sast.detail, std::to_string(findings.size()) + " security defect(s) (" + std::to_string(high) +
                             " high) — e.g. " + clauses[0] + ", " + clauses[1] + ", " + clauses[2] +
                             " (see sast-findings.json)");
}

TEST(SastBaseline, StopsAtTheCapButKeepsAllFindingsOfTheFileThatCrossedIt) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  // Measures how many findings one copy of the risky source yields instead of fixing the number,
  // so the arithmetic below survives a change to the table of checks. The probe is deleted
  // afterwards, as its findings would otherwise count towards the cap.
  write_file(root / "probe/page.js", kRiskySource);
  const std::size_t per_file = run_baseline_scan(root / "probe").findings.size();
  ASSERT_GE(per_file, 2u);
  fs::remove_all(root / "probe");

  // Files are read in byte order of names; the one at `crossing` takes the list past 499.
  const std::size_t crossing = (kSastFindingsCap + per_file - 1) / per_file - 1;
  // The 20 files beyond the crossing one give the scan something to leave unread. Without them,
  // stopping at the cap would look the same as running out of files.
  for (std::size_t i = 0; i < crossing + 20; ++i) {
    char name[32];
    // Zero padding makes byte order agree with numeric order. Unpadded, m10.js would sort before
    // m9.js and the crossing file would be a different one.
    std::snprintf(name, sizeof name, "src/m%04zu.js", i);
    write_file(root / name, kRiskySource);
  }
  write_file(root / ".env.production", "AWS_ACCESS_KEY_ID=" + fake_aws_key() + "\n");

  const BaselineScan scan = run_baseline_scan(root);

  // A whole multiple of per_file shows that the crossing file was not cut short at the cap, and
  // the file count below shows that nothing after it was read.
  EXPECT_EQ(scan.findings.size(), (crossing + 1) * per_file);
  EXPECT_EQ(scan.files_scanned, crossing + 1);
  char last[32];
  std::snprintf(last, sizeof last, "src/m%04zu.js", crossing);
  EXPECT_EQ(scan.findings.back().file, last);
  const auto files = files_of(scan.findings);
  EXPECT_EQ(std::count(files.begin(), files.end(), ".env.production"), 0) << "the configuration pass must not run";
  EXPECT_EQ(baseline_scan_result(scan).findings, scan.findings.size());

  // Writing must not trim the list either: the overshoot past the cap has to come back from disk
  // in full.
  write_sast_findings(root, scan.findings);
  EXPECT_EQ(json::read_document<std::vector<SastFinding>>(read_file(sast_findings_path(root))).size(),
            scan.findings.size());
}

TEST(SastBaseline, ConfigurationSecretsAreFoundOutsideDependencyAndHiddenDirectories) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  const std::string secret = "AWS_ACCESS_KEY_ID=" + fake_aws_key() + "\n";
  // A dot file in the root is read, while the same content under a dot directory, node_modules or
  // build is not. The rule therefore concerns the names of directories, not of files.
  write_file(root / ".env", secret);
  write_file(root / "deploy/Dockerfile.prod", "FROM node:20\nENV AWS_ACCESS_KEY_ID=" + fake_aws_key() + "\n");
  write_file(root / "node_modules/pkg/.env", secret);
  write_file(root / ".secrets/.env", secret);
  write_file(root / "build/.env", secret);

  const auto files = files_of(run_baseline_scan(root).findings);
  // Comparing whole vectors also fixes the order and allows just one finding for each of the two
  // files.
  EXPECT_EQ(files, (std::vector<std::string>{".env", "deploy/Dockerfile.prod"}));
}

TEST(SastBaseline, ConfigWalkReadsInByteOrderSkipsLinksAndStopsBelowLevelEight) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_file(root / "b.yml", "a: 1\n");
  // In byte order upper case precedes lower case (B is 0x42, a is 0x61), so B.toml must come
  // before a.json. A locale-aware or case-blind sort would fail here.
  write_file(root / "B.toml", "a = 1\n");
  write_file(root / "a.json", "{}\n");
  write_file(root / "notes.txt", "plain\n");
  fs::create_symlink(root / "a.json", root / "link.json");
  // This link points back at the root, so following it would list the same files again under
  // loop/.
  fs::create_directory_symlink(root, root / "loop");
  fs::path deep = root;
  // Builds one nested chain, d1/d2/.../d9, with a file at each level. The root is level 0, so the
  // file in d8 is the last one expected and the one in d9 must be absent.
  for (int level = 1; level <= 9; ++level) {
    deep /= "d" + std::to_string(level);
    write_file(deep / "c.ini", "k=v\n");
  }

  std::vector<fs::path> found;
  walk_config_files(root, found, 0);
  std::vector<std::string> labels;
  for (const auto& p : found) labels.push_back(scan_relative_path(root, p));
  EXPECT_EQ(labels, (std::vector<std::string>{"B.toml", "a.json", "b.yml", "d1/c.ini", "d1/d2/c.ini", "d1/d2/d3/c.ini",
                                              "d1/d2/d3/d4/c.ini", "d1/d2/d3/d4/d5/c.ini", "d1/d2/d3/d4/d5/d6/c.ini",
                                              "d1/d2/d3/d4/d5/d6/d7/c.ini", "d1/d2/d3/d4/d5/d6/d7/d8/c.ini"}));
}

TEST(SastBaseline, ConfigWalkEntersNoDirectoryOnceFourHundredAreListed) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  // Starting at 1000 keeps the names equally long, a1000.json to a1404.json. They all sort before
  // "z", so the limit is already passed when that directory's turn comes.
  for (int i = 0; i < 405; ++i) write_file(root / ("a" + std::to_string(1000 + i) + ".json"), "{}");
  write_file(root / "z/late.json", "{}");
  std::vector<fs::path> found;
  walk_config_files(root, found, 0);
  // The root is listed to its end; the directory after the limit is not entered.
  EXPECT_EQ(found.size(), 405u);
}

TEST(SastBaseline, RelativeLabels) {
  // A trailing slash on the root makes no difference, and a path outside the root comes back
  // whole. Backslashes turn into slashes, and a byte that is not valid UTF-8, such as a lone e9,
  // is replaced by U+FFFD (ef bf bd).
  const struct {
    fs::path root, path;
    std::string label;
  } cases[] = {
      {"/w/p", "/w/p/src/a.js", "src/a.js"},
      {"/w/p/", "/w/p/src/a.js", "src/a.js"},
      {"/w/p", "/w/pq/a.js", "/w/pq/a.js"},  // a sibling sharing a prefix is not under the root
      {"/w/p", "/elsewhere/a.js", "/elsewhere/a.js"},
      {"/w/p", "/w/p/dir\\name.js", "dir/name.js"},
      {"/w/p", fs::path("/w/p/caf\xe9.js"), "caf\xef\xbf\xbd.js"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_relative_path(c.root, c.path), c.label) << c.path;
}

TEST(SastBaseline, SeverityIsByExactClause) {
  EXPECT_EQ(sast_severity("QK-SEC-003"), SastSeverity::High);
  EXPECT_EQ(sast_severity("QK-ARCH-026"), SastSeverity::High);
  EXPECT_EQ(sast_severity("QK-SEC-009"), SastSeverity::Medium);
  EXPECT_EQ(sast_severity("QK-ARCH-024"), SastSeverity::Low);
  // Medium is the answer for a clause that matches no entry. The wrong case and the extra digit
  // both land there, whereas a prefix match would rate QK-SEC-0030 like QK-SEC-003.
  EXPECT_EQ(sast_severity("qk-sec-003"), SastSeverity::Medium);
  EXPECT_EQ(sast_severity("QK-SEC-0030"), SastSeverity::Medium);
}

TEST(SastBaseline, AnUnwritableAuditDirectoryDoesNotStopTheScan) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_file(root / "src/page.js", kRiskySource);
  // A plain file occupies the name, so the directory for the findings file cannot be created and
  // the write fails. The findings must still reach the result in memory.
  write_file(root / ".tolvar", "a file where the directory should be");
  const records::SecurityScan scan = run_security_scan(root, no_scanners(tmp));
  EXPECT_FALSE(fs::exists(sast_findings_path(root)));
  EXPECT_EQ(scan.results.at(0).status, ScanStatus::Findings);
}

TEST(SecurityScan, ResultsBeginWithTheBaselineAndGitleaksThenTheDependencyScanners) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  // Each of these three files calls up one dependency scanner: package.json brings npm-audit,
  // Cargo.lock cargo-audit and requirements.txt pip-audit.
  write_file(root / "package.json", "{\"name\": \"demo\"}\n");
  write_file(root / "Cargo.lock", "# lock\n");
  write_file(root / "requirements.txt", "requests==2.31.0\n");
  FakeScanners fakes(tmp.path() / "bin");
  fakes.add("gitleaks");
  // As npm answers a clean audit it asked the registry about (`--loglevel http`).
  fakes.add("npm", R"({"metadata": {"vulnerabilities": {"total": 0}, "dependencies": {"total": 1}}})",
            "npm http fetch POST 200 https://registry.npmjs.org/-/npm/v1/security/advisories/bulk 93ms\n");
  fakes.add("cargo", R"({"vulnerabilities": {"found": false, "count": 0, "list": []}})");
  fakes.add("pip-audit", R"({"dependencies": [{"name": "requests", "version": "2.31.0", "vulns": []}]})");
  ScanLimits limits;
  limits.search_path = fakes.search_path();

  const records::SecurityScan scan = run_security_scan(root, limits);

  std::vector<std::string> tools;
  for (const auto& r : scan.results) tools.push_back(r.tool);
  EXPECT_EQ(tools, (std::vector<std::string>{"tolvar-sast", "gitleaks", "npm-audit", "cargo-audit", "pip-audit"}));
  // Starts at 1 because entry 0 is the baseline, which runs no outside program. The detail is
  // printed on failure to show why a scanner was not counted as clean.
  for (std::size_t i = 1; i < scan.results.size(); ++i)
    EXPECT_EQ(scan.results[i].status, ScanStatus::Clean) << scan.results[i].tool << ": " << scan.results[i].detail;
  EXPECT_TRUE(timefmt::parse_utc_timestamp(scan.timestamp).has_value()) << scan.timestamp;
  // The findings file was in place before the outside scanners ran.
  EXPECT_TRUE(fs::exists(sast_findings_path(root)));
}

TEST(SecurityScan, WithoutManifestsOnlyGitleaksFollowsTheBaseline) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_file(root / "main.py", "print('hello')\n");
  fs::create_directories(root / "package.json");  // a directory is not a manifest
  const records::SecurityScan scan = run_security_scan(root, no_scanners(tmp));
  // Has to be an ASSERT, as results[1] is read below. The exact size also shows that the directory
  // named package.json did not bring in npm-audit.
  ASSERT_EQ(scan.results.size(), 2u);
  EXPECT_EQ(scan.results[0].tool, "tolvar-sast");
  EXPECT_EQ(scan.results[1].tool, "gitleaks");
  EXPECT_EQ(scan.results[1].status, ScanStatus::Skipped);
  EXPECT_EQ(scan.results[1].detail, "gitleaks not installed");
}

}  // namespace
}  // namespace tolvar::agent::verify
