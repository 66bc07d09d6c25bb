#pragma once

// Our own baseline static analysis, the first result of the security scan:
// the security rule checks of governance run over every real source file,
// then the secret check over the configuration and key files. Each file
// keeps at most one finding per clause; the pass stops once 500 findings are
// held, so a hostile tree cannot make the list (or the report) unbounded.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json/codec.hpp"
#include "core/records/evidence.hpp"

namespace tolvar::agent::quality {

enum class SastSeverity { High, Medium, Low };
constexpr auto json_enum_names(SastSeverity) {
  using S = SastSeverity;
  using P = std::pair<S, std::string_view>;
  return std::array{P{S::High, "high"}, P{S::Medium, "medium"}, P{S::Low, "low"}};
}

// One element of `.tolvar/audit/sast-findings.json`.
struct SastFinding {
  std::string file;    // relative to the project root, forward slashes
  std::string clause;  // e.g. "QK-SEC-011"
  SastSeverity severity = SastSeverity::Medium;
  std::string message;  // the first sentence of the check's message

  static constexpr std::string_view json_name = "SastFinding";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(
        field("file", &SastFinding::file, kRequired), field("clause", &SastFinding::clause, kRequired),
        field("severity", &SastFinding::severity, kRequired), field("message", &SastFinding::message, kRequired));
  }
  bool operator==(const SastFinding&) const = default;
};

// Once the list holds this many findings no further file is scanned.
inline constexpr std::size_t kSastFindingsCap = 500;

// The severity of a clause id (exact, case-sensitive): the injection, secret,
// crypto and session clauses are high, a few style-level ones low, the rest medium.
SastSeverity sast_severity(std::string_view clause);

// The label of a scanned file: `path` with `root` taken off its front
// (component by component; whole when it does not lie under the root), as
// UTF-8 (invalid bytes become U+FFFD) with every backslash a forward slash.
std::string scan_relative_path(const std::filesystem::path& root, const std::filesystem::path& path);

// Appends the configuration and key files under `dir` (callers pass depth 0)
// to `out`: entries in byte order of their names, symbolic links passed over,
// hidden, build and dependency directories not entered. No directory deeper
// than 8 levels is read, and none once `out` holds 400 paths. Never fails.
void walk_config_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out, std::size_t depth);

struct BaselineScan {
  std::vector<SastFinding> findings;  // in scan order, never cut
  std::size_t files_scanned = 0;      // files read by either pass
};

// Both passes over the workspace at `root`; writes nothing.
BaselineScan run_baseline_scan(const std::filesystem::path& root);

std::filesystem::path sast_findings_path(const std::filesystem::path& root);

// The findings `write_sast_findings` left; none when the file is missing or
// does not parse.
std::vector<SastFinding> read_sast_findings(const std::filesystem::path& root);

// Writes the whole list to `.tolvar/audit/sast-findings.json` (pretty, `[]`
// when empty), straight over an earlier file. A failure only means the file
// is missing or stale; the scan goes on, so nothing is reported.
void write_sast_findings(const std::filesystem::path& root, const std::vector<SastFinding>& findings) noexcept;

// The `tolvar-sast` result: skipped when no file could be read (never
// "clean" for a tree we did not look at), clean, or the findings with a detail
// that counts the high ones and names the first three clauses.
records::ScanResult baseline_scan_result(const BaselineScan& scan);

}  // namespace tolvar::agent::quality
