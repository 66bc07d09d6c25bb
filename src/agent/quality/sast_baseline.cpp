/*
 * Scans a project tree for security defects in two passes, source files first and then
 * configuration files, and turns the outcome into a stored list and a summary record. Both passes
 * append to one BaselineScan, and the second depends on the first: it looks up earlier findings to
 * avoid repeats and is skipped when the list is already full. Each file is named by its
 * root-relative label before it is checked, so checks, findings and duplicate tests all use the
 * same name. Scanning does not store anything; writing the list and building the record are
 * separate steps for the caller.
 */
#include "agent/quality/sast_baseline.hpp"
#include "core/atomic_write.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "agent/quality/source_walk.hpp"
#include "core/foreign_code_dirs.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/frontend_checks.hpp"
#include "governance/injection_checks.hpp"
#include "governance/language_checks.hpp"
#include "governance/rules.hpp"
#include "governance/secrets.hpp"
#include "governance/server_checks.hpp"
#include "governance/style_checks.hpp"
#include "governance/transport_checks.hpp"

namespace tolvar::agent::quality {
namespace fs = std::filesystem;

namespace {

// The security checks run on every real source file, in this order; when two
// share a clause, the earlier one's finding is the one kept.
constexpr std::array<governance::CheckFn, 22> kSourceChecks{
    governance::check_hardcoded_secret,
    governance::check_sql_injection,
    governance::check_xpath_injection,
    governance::check_xxe,
    governance::check_command_injection,
    governance::check_template_injection,
    governance::check_eval_usage,
    governance::check_route_auth_guard,
    governance::check_unsafe_deserialization,
    governance::check_ssrf,
    governance::check_broken_crypto,
    governance::check_jwt_none_alg,
    governance::check_cors_wildcard,
    governance::check_session_cookie,
    governance::check_password_handling,
    governance::check_path_traversal,
    governance::check_open_redirect,
    governance::check_client_redirect,
    governance::check_php_shell_exec,
    governance::check_ruby_dynamic_eval,
    governance::check_insecure_random,
    governance::check_db_driver_in_frontend,
};

// The starting directory is depth 0, so a directory eight levels below it is still read and its
// subdirectories are not.
constexpr std::size_t kConfigWalkDeepest = 8;
// Tested only on entering a directory. One entered with 399 paths in the list adds all its
// matching files, so the list can end above 400.
constexpr std::size_t kConfigWalkListLimit = 400;
constexpr std::size_t kClausesQuoted = 3;

// Uses >= because a source file adds its findings as a group and can step over the cap. With 499
// held and at most one finding from each of the 22 checks, the list can reach 521.
bool cap_reached(const std::vector<SastFinding>& findings) { return findings.size() >= kSastFindingsCap; }

// The first sentence of a check's message: up to the first ". ", trimmed.
std::string first_sentence(std::string_view message) {
  // "Secret in code. Move it out." is cut at index 14 and gives "Secret in code", without the full
  // stop. A message with no ". " is kept whole, final full stop included, and a dot inside "v1.2"
  // does not cut.
  const std::size_t cut = message.find(". ");
  return std::string(text::trim(cut == std::string_view::npos ? message : message.substr(0, cut)));
}

SastFinding make_finding(std::string label, const governance::Decision& decision) {
  return SastFinding{std::move(label), decision.clause, sast_severity(decision.clause),
                     first_sentence(decision.message)};
}

// The file's text when it is a readable regular file holding UTF-8.
std::optional<std::string> read_sast_text(const fs::path& path) {
  // Links are refused and the size is limited. Any outcome other than a full read gives nullopt,
  // and the callers then leave the file out of files_scanned.
  auto read = files::read_regular_file(path, files::LinkPolicy::Refuse, files::kScanFileLimit);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // text would be copied.
  return std::move(read.bytes);
}

// A path's components without the empty marker of a trailing separator and
// without "." steps, so "/w/p/" and "/w/p/./a.js" line up.
std::vector<fs::path> plain_components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    const auto& s = part.native();
    // Only "." and empty parts are dropped. A ".." step stays, so "/w/x/../p" does not line up
    // with "/w/p".
    if (s.empty() || s == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

// Applies to directories only. A file whose name starts with a dot is still offered to
// is_secret_prone_file.
bool is_skipped_config_dir(const fs::path& dir, std::string_view name) {
  return name.starts_with('.') || files::is_foreign_code_dir(dir, name);
}

void scan_source_files(const fs::path& root, BaselineScan& scan) {
  for (const fs::path& path : quality::real_source_files(root)) {
    const auto content = read_sast_text(path);
    if (!content) continue;
    // Counted before the checks run, so a file without defects still shows that something was
    // examined.
    ++scan.files_scanned;
    const std::string label = scan_relative_path(root, path);
    // Collected per file, so a clause is dropped as a repeat only within the same file; two files
    // breaking the same clause give two findings.
    std::vector<SastFinding> found;
    for (governance::CheckFn check : kSourceChecks) {
      const governance::Decision decision = governance::run_check_guarded(check, label, *content);
      if (!decision.fired) continue;
      const bool clause_taken =
          std::any_of(found.begin(), found.end(), [&](const SastFinding& f) { return f.clause == decision.clause; });
      if (!clause_taken) found.push_back(make_finding(label, decision));
    }
    scan.findings.insert(scan.findings.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
    // Tested after the file's findings are all in, so a file's results are never stored in part.
    if (cap_reached(scan.findings)) return;
  }
}

void scan_config_files(const fs::path& root, BaselineScan& scan) {
  std::vector<fs::path> paths;
  walk_config_files(root, paths, 0);
  for (const fs::path& path : paths) {
    const auto content = read_sast_text(path);
    if (!content) continue;
    ++scan.files_scanned;
    std::string label = scan_relative_path(root, path);
    const governance::Decision decision =
        governance::run_check_guarded(governance::check_hardcoded_secret, label, *content);
    if (decision.fired) {
      // The source pass runs the same secret check, so a file it has already reported for this
      // clause is not listed again. The label is moved away only after this lookup has finished
      // with it.
      const bool known = std::any_of(scan.findings.begin(), scan.findings.end(), [&](const SastFinding& f) {
        return f.file == label && f.clause == decision.clause;
      });
      if (!known) scan.findings.push_back(make_finding(std::move(label), decision));
    }
    if (cap_reached(scan.findings)) return;
  }
}

}  // namespace

// A clause in neither list is Medium, so a new high or low clause has to be added here to be
// graded as such.
SastSeverity sast_severity(std::string_view clause) {
  for (std::string_view high :
       {"QK-SEC-003", "QK-SEC-007", "QK-SEC-008", "QK-SEC-011", "QK-SEC-012", "QK-SEC-013", "QK-SEC-014", "QK-SEC-015",
        "QK-SEC-018", "QK-SEC-020", "QK-ARCH-023", "QK-ARCH-025", "QK-ARCH-026"})
    if (clause == high) return SastSeverity::High;
  for (std::string_view low : {"QK-ARCH-013", "QK-ARCH-016", "QK-ARCH-019", "QK-ARCH-022", "QK-ARCH-024"})
    if (clause == low) return SastSeverity::Low;
  return SastSeverity::Medium;
}

std::string scan_relative_path(const fs::path& root, const fs::path& path) {
  const auto root_parts = plain_components(root);
  const auto path_parts = plain_components(path);
  fs::path shown = path;
  // The size test must come first, because std::equal reads as many path parts as the root has.
  // Root "/w/p/" and path "/w/p/./src/a.js" give "src/a.js", while "/w/pq/a.js" is outside the
  // root since whole components are compared.
  if (path_parts.size() >= root_parts.size() && std::equal(root_parts.begin(), root_parts.end(), path_parts.begin())) {
    shown.clear();
    for (auto it = path_parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()); it != path_parts.end(); ++it)
      shown /= *it;
  }
  std::string label = text::decode_utf8_lossy(shown.native());
  // Backslashes are replaced on every platform, so a file literally named "a\b.js" on Linux is
  // shown as "a/b.js".
  std::replace(label.begin(), label.end(), '\\', '/');
  return label;
}

void walk_config_files(const fs::path& dir, std::vector<fs::path>& out, std::size_t depth) {
  if (depth > kConfigWalkDeepest || out.size() >= kConfigWalkListLimit) return;
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  // An unreadable directory yields no entries and the walk goes on with its siblings. An error
  // part way through keeps the entries gathered so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  // Byte order of names, so the walk and its limit are the same on every file system.
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  for (const fs::directory_entry& entry : entries) {
    std::error_code status_ec;
    // symlink_status looks at the link itself, not its target. Passing over links keeps the walk
    // inside the tree and free of cycles.
    const fs::file_status status = entry.symlink_status(status_ec);
    if (status_ec || fs::is_symlink(status)) continue;
    const std::string name = entry.path().filename().native();
    if (fs::is_directory(status)) {
      // A name that is not text cannot be one of the skipped names.
      if (!text::is_valid_utf8(name) || !is_skipped_config_dir(entry.path(), name))
        walk_config_files(entry.path(), out, depth + 1);
    } else if (fs::is_regular_file(status) && text::is_valid_utf8(name) && governance::is_secret_prone_file(name)) {
      out.push_back(entry.path());
    }
  }
}

BaselineScan run_baseline_scan(const fs::path& root) {
  BaselineScan scan;
  scan_source_files(root, scan);
  // The source pass has to come first, because the configuration pass compares against its
  // findings.
  if (!cap_reached(scan.findings)) scan_config_files(root, scan);
  return scan;
}

// The directory name starts with a dot, so a configuration walk from the root does not enter it
// and never scans this stored list.
fs::path sast_findings_path(const fs::path& root) { return root / ".tolvar" / "audit" / "sast-findings.json"; }

std::vector<SastFinding> read_sast_findings(const fs::path& root) {
  const auto text = files::read_regular_text(sast_findings_path(root));
  // A missing file, a broken one and a stored empty list all come back as an empty vector, so the
  // caller cannot tell them apart.
  if (!text) return {};
  try {
    return json::read_document<std::vector<SastFinding>>(*text);
  } catch (const std::exception&) {
    return {};
  }
}

void write_sast_findings(const fs::path& root, const std::vector<SastFinding>& findings) noexcept {
  try {
    const fs::path path = sast_findings_path(root);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Only the error code is tested: create_directories also returns false when the directory
    // already exists, which is fine here.
    if (ec) return;
    // The JSON is built before write_atomic starts, so a failure to serialise leaves the earlier
    // file untouched. The catch-all is needed because an exception leaving a noexcept function
    // ends the program.
    write_atomic(path, json::write_pretty(findings));
  } catch (...) {
    // A failed write (or no memory to serialise) keeps the last findings whole;
    // the findings stay in the record's count.
  }
}

records::ScanResult baseline_scan_result(const BaselineScan& scan) {
  // Starts as Skipped with zero findings, so Clean is set only after at least one file was read.
  records::ScanResult result{"tolvar-sast", "sast", records::ScanStatus::Skipped, 0, {}};
  if (scan.files_scanned == 0) {
    result.detail =
        "no source or config files to scan — Tolvar baseline SAST examined 0 files (unreadable tree / all "
        "skipped); reported as not-run, never clean";
    return result;
  }
  if (scan.findings.empty()) {
    result.status = records::ScanStatus::Clean;
    result.detail = "no security defects in source (Tolvar baseline SAST)";
    return result;
  }
  const std::size_t high =
      static_cast<std::size_t>(std::count_if(scan.findings.begin(), scan.findings.end(),
                                             [](const SastFinding& f) { return f.severity == SastSeverity::High; }));
  // The views point into the findings of `scan`, which outlives this function, so no text is
  // copied.
  std::vector<std::string_view> clauses;
  for (const SastFinding& finding : scan.findings) {
    // Collects distinct clauses in scan order. Findings QK-SEC-003, QK-SEC-003, QK-SEC-011,
    // QK-ARCH-013 and QK-SEC-007 quote the first three different ones, while the counts still
    // cover everything: 5 defects, 4 high.
    if (clauses.size() == kClausesQuoted) break;
    if (std::find(clauses.begin(), clauses.end(), finding.clause) == clauses.end()) clauses.push_back(finding.clause);
  }
  result.status = records::ScanStatus::Findings;
  // Clamped because a plain cast would wrap round, turning 2^32 findings into 0.
  result.findings = static_cast<std::uint32_t>(
      std::min<std::size_t>(scan.findings.size(), std::numeric_limits<std::uint32_t>::max()));
  // The text points to sast-findings.json, which this function does not write; the caller has to
  // store the same list with write_sast_findings for the pointer to hold.
  result.detail = fmt::format("{} security defect(s) ({} high) — e.g. {} (see sast-findings.json)", result.findings,
                              high, fmt::join(clauses, ", "));
  return result;
}

}  // namespace tolvar::agent::quality
