/*
 * Pins the stored form of a security scan, the strictness of its parser and the one-line summary
 * built from its results. A scan is written below a project directory, then read back both from
 * the text and from the directory, and must compare equal each time. The two readers differ on bad
 * input: parse_security_scan throws JsonError, while read_security_scan returns an empty optional.
 * The summary test needs no file and works on result lists alone.
 */
#include "core/records/security_scan.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

namespace tolvar::records {
namespace {

ScanResult result(std::string tool, std::string category, ScanStatus status, std::uint32_t findings,
                  std::string detail) {
  return ScanResult{std::move(tool), std::move(category), status, findings, std::move(detail)};
}

TEST(SecurityScanRecord, WrittenRecordReadsBackEqualInItsPrettyForm) {
  test_support::TempDir dir;
  const SecurityScan scan{"2026-12-17T08:00:00Z",
                          {result("tolvar-sast", "sast", ScanStatus::Findings, 3, "3 security defect(s)"),
                           result("gitleaks", "secrets", ScanStatus::Skipped, 0, "gitleaks not installed")}};
  const auto path = write_security_scan(dir.path(), scan);
  EXPECT_EQ(path, dir.path() / ".tolvar" / "audit" / "security-scan.json");
  const std::string text = test_support::read_file(path);
  // The first 52 characters run from the opening brace to the closing quote of the results key,
  // which fixes the two-space indent and puts the timestamp first.
  EXPECT_EQ(text.substr(0, 52), "{\n  \"timestamp\": \"2026-12-17T08:00:00Z\",\n  \"results\"");
  EXPECT_NE(text.find("\"tool\": \"tolvar-sast\",\n      \"category\": \"sast\",\n      \"status\": \"findings\""),
            std::string::npos);
  EXPECT_EQ(parse_security_scan(text), scan);
  EXPECT_EQ(read_security_scan(dir.path()), scan);
}

TEST(SecurityScanRecord, StrictReaderRejectsEveryDeviation) {
  // This baseline has to parse, so that a rejected text below fails for its own change and not for
  // something all of them share.
  const std::string good_result = R"({"tool":"t","category":"sast","status":"clean","findings":0,"detail":"d"})";
  const auto with_result = [](const std::string& r) { return R"({"timestamp":"x","results":[)" + r + "]}"; };
  EXPECT_NO_THROW(parse_security_scan(with_result(good_result)));
  // Structs are also accepted as arrays in field order, and a status as an object with one null
  // member.
  EXPECT_NO_THROW(parse_security_scan(R"(["x", [["t","sast",{"clean":null},0,"d"]]])"));
  // An unknown key is ignored, whatever its value holds.
  EXPECT_NO_THROW(parse_security_scan(R"({"timestamp":"x","results":[],"extra":{"a":[1]}})"));
  // The number cases sit just outside an unsigned 32-bit count: -1 is below zero, and 4294967296
  // is one more than the largest value, 4294967295. The others change the case of a status, leave
  // out a field, repeat a key, append a second document or give no text.
  const std::string rejected[] = {
      with_result(R"({"tool":"t","category":"sast","status":"Clean","findings":0,"detail":"d"})"),
      with_result(R"({"tool":"t","category":"sast","status":"clean","findings":-1,"detail":"d"})"),
      with_result(R"({"tool":"t","category":"sast","status":"clean","findings":4294967296,"detail":"d"})"),
      with_result(R"({"tool":"t","category":"sast","status":"clean","findings":0})"),
      with_result(R"({"tool":"t","tool":"t","category":"sast","status":"clean","findings":0,"detail":"d"})"),
      R"({"timestamp":"x"})",
      R"({"timestamp":"x","results":[]} {})",
      "",
  };
  for (const auto& text : rejected) EXPECT_THROW(parse_security_scan(text), json::JsonError) << text;
}

TEST(SecurityScanRecord, ABlankOrBrokenFileIsNoRecord) {
  test_support::TempDir dir;
  EXPECT_FALSE(read_security_scan(dir.path()));
  test_support::write_file(security_scan_path(dir.path()), "  \n");
  EXPECT_FALSE(read_security_scan(dir.path()));
  // This is well-formed JSON that lacks the timestamp, so a record of the wrong shape counts as
  // none, just like a missing or blank file.
  test_support::write_file(security_scan_path(dir.path()), "{\"results\":[]}");
  EXPECT_FALSE(read_security_scan(dir.path()));
}

TEST(SecurityScanRecord, SummaryCountsRanSkippedAndFindings) {
  using S = ScanStatus;
  // Clean and Findings count as ran, and Skipped has its own count. Error enters neither count,
  // yet its tool is still listed as not checked: one Error and one Clean give 1 ran and 0 skipped.
  // With nothing ran the line is fixed, even if a scanner failed.
  const struct {
    std::vector<ScanResult> results;
    std::string line;
  } cases[] = {
      {{}, "security scan: no scanners available (all skipped)"},
      {{result("gitleaks", "secrets", S::Error, 0, "")}, "security scan: no scanners available (all skipped)"},
      {{result("tolvar-sast", "sast", S::Clean, 0, ""), result("gitleaks", "secrets", S::Skipped, 0, "")},
       "security scan: 1 scanner(s) ran, no findings (1 skipped); not checked: gitleaks"},
      {{result("tolvar-sast", "sast", S::Findings, 3, ""), result("gitleaks", "secrets", S::Clean, 0, ""),
        result("npm-audit", "dependencies", S::Skipped, 0, "")},
       "security scan: 3 finding(s) across 2 scanner(s) (1 skipped); not checked: npm-audit"},
      {{result("gitleaks", "secrets", S::Error, 0, ""), result("tolvar-sast", "sast", S::Clean, 0, "")},
       "security scan: 1 scanner(s) ran, no findings (0 skipped); not checked: gitleaks"},
      // An audit the registry refused, offline: it ran and checked nothing.
      {{result("tolvar-sast", "sast", S::Findings, 1, ""),
        result("npm-audit", "dependencies", S::Error, 0, "npm audit output was not JSON (no lockfile, or npm error)")},
       "security scan: 1 finding(s) across 1 scanner(s) (0 skipped); not checked: npm-audit"},
      {{result("tolvar-sast", "sast", S::Clean, 0, ""), result("npm-audit", "dependencies", S::Clean, 0, "")},
       "security scan: 2 scanner(s) ran, no findings (0 skipped)"},
  };
  for (const auto& c : cases) EXPECT_EQ(security_scan_summary(c.results), c.line);
}

}  // namespace
}  // namespace tolvar::records
