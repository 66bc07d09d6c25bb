#include "agent/verify/review_report.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "agent/proof/runtime_proof_record.hpp"
#include "agent/quality/coverage.hpp"
#include "agent/quality/leaked_secrets.hpp"
#include "agent/quality/planned_endpoints.hpp"
#include "agent/quality/quality_gate.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/verify/ci_integrity.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/model.hpp"
#include "contract/validate.hpp"
#include "core/error.hpp"
#include "core/records/security_scan.hpp"
#include "core/regular_file.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"

namespace tolvar::agent::verify {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kListedGaps = 4;

// A document's text; none when it is missing, unreadable, not UTF-8 or blank.
std::optional<std::string> read_document(const fs::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  if (!text::is_valid_utf8(read.bytes) || text::trim(read.bytes).empty()) return std::nullopt;
  return std::move(read.bytes);
}

std::string join_first(const std::vector<std::string>& items, std::size_t limit, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

ReviewClaim claim(std::string_view title, ClaimStatus status, std::string detail) {
  return ReviewClaim{std::string(title), std::move(detail), status};
}

ReviewClaim api_contract_claim(const fs::path& root, const std::string& slug) {
  constexpr std::string_view kTitle = "API contract";
  const std::string doc = fmt::format("output/{}-architecture.md", slug);
  const auto text = read_document(root / doc);
  if (!text)
    return claim(kTitle, ClaimStatus::Context, "No architecture doc to derive a contract from (docs-only stage).");
  const contract::ApiSpec spec = contract::extract_endpoints_from_table(*text, slug);
  const std::vector<contract::FrontendCall> calls = contract::extract_frontend_calls(root);
  // No call to compare is no agreement: nothing was checked.
  if (calls.empty())
    return claim(kTitle, ClaimStatus::Context,
                 fmt::format("Not checked — no frontend call found to compare with the {} endpoint(s) in `{}`.",
                             spec.endpoints.size(), doc));
  const std::vector<contract::ContractIssue> issues = contract::validate_frontend_vs_contract(calls, spec.endpoints);
  if (issues.empty())
    return claim(kTitle, ClaimStatus::Verified,
                 fmt::format("All {} extracted frontend call(s) align with the {} endpoint(s) in `{}` (QK-CODE-003).",
                             calls.size(), spec.endpoints.size(), doc));
  std::vector<std::string> messages;
  for (const contract::ContractIssue& issue : issues) messages.push_back(issue.detail);
  return claim(kTitle, ClaimStatus::Caveat,
               fmt::format("{} frontend↔contract mismatch(es): {}.", issues.size(),
                           join_first(messages, kListedGaps, "; ")));
}

ReviewClaim acceptance_claim(const fs::path& root, const std::string& slug) {
  constexpr std::string_view kTitle = "Acceptance";
  const std::string doc = fmt::format("output/{}-architecture.md", slug);
  const auto architecture = read_document(root / doc);
  if (!architecture || contract::extract_endpoints_from_table(*architecture, slug).endpoints.empty())
    return claim(kTitle, ClaimStatus::Context,
                 fmt::format("Not checked — no planned endpoint: `{}` holds no API table to check the "
                             "implementation against.",
                             doc));
  const std::vector<std::string> gaps = quality::planned_endpoint_status(root, slug);
  if (gaps.empty())
    return claim(kTitle, ClaimStatus::Verified,
                 "Every endpoint planned in the architecture API table has implementation evidence in the source "
                 "tree (no acceptance gaps).");
  return claim(kTitle, ClaimStatus::Caveat,
               fmt::format("{} planned endpoint(s) have NO implementation found: {}.", gaps.size(),
                           join_first(gaps, kListedGaps, "; ")));
}

ReviewClaim coverage_claim(const fs::path& root, const std::string& slug) {
  constexpr std::string_view kTitle = "Requirement coverage";
  const std::string doc = fmt::format("output/{}-prd.md", slug);
  const auto prd = read_document(root / doc);
  if (!prd || quality::extract_fr_ids(*prd).empty())
    return claim(kTitle, ClaimStatus::Context,
                 fmt::format("Not checked — no functional requirement (FR-NNN) in `{}` to trace to the plan or a "
                             "task.",
                             doc));
  const std::vector<std::string> orphans = quality::requirement_coverage(root, slug);
  if (orphans.empty())
    return claim(kTitle, ClaimStatus::Verified,
                 "Every PRD functional requirement (FR-NNN) is cited by the execution plan or a task (no orphaned "
                 "requirements).");
  return claim(kTitle, ClaimStatus::Caveat,
               fmt::format("{} PRD requirement(s) cited by no task: {}.", orphans.size(),
                           join_first(orphans, orphans.size(), ", ")));
}

// Where a verification run came from, for people.
std::string verify_source(const quality::VerifyRecord& row) {
  if (row.phase == "verify") return "`tolvar verify`";
  if (row.phase.empty()) return "a verification run";
  return fmt::format("the `{}` phase", row.phase);
}

std::string step_outcome(const quality::VerifyRecord& row) {
  const std::string step = row.step.empty() ? std::string("step") : row.step;
  if (row.command.empty()) return fmt::format("`{}` (exit {})", step, row.exit_code);
  return fmt::format("`{}` (`{}`, exit {})", step, row.command, row.exit_code);
}

ReviewClaim verification_claim(const fs::path& root) {
  constexpr std::string_view kTitle = "Build & test verification";
  const std::vector<quality::VerifyRecord> run = quality::latest_verify_run(root);
  if (run.empty())
    return claim(kTitle, ClaimStatus::Context,
                 "Not checked — no build/test verification recorded (run `tolvar verify`).");
  const std::string when = fmt::format("{}, {}", verify_source(run.front()), run.front().timestamp);
  std::vector<std::string> failed;
  std::vector<std::string> passed;
  for (const quality::VerifyRecord& row : run) {
    if (row.failed()) failed.push_back(step_outcome(row));
    else if (!row.skipped) passed.push_back(fmt::format("`{}`", row.step));
  }
  if (!failed.empty())
    return claim(kTitle, ClaimStatus::Blocking,
                 fmt::format("The latest verification run ({}) FAILED: {}. Fix it and re-run `tolvar verify` "
                             "(see `.tolvar/audit/verify.jsonl`).",
                             when, join_first(failed, failed.size(), "; ")));
  if (passed.empty())
    return claim(kTitle, ClaimStatus::Context,
                 fmt::format("Not checked — every step of the latest verification run ({}) was skipped.", when));
  return claim(kTitle, ClaimStatus::Verified,
               fmt::format("The latest verification run ({}) passed: {} (see `.tolvar/audit/verify.jsonl`).", when,
                           join_first(passed, passed.size(), ", ")));
}

ReviewClaim quality_gate_claim(const fs::path& root, const std::string& slug) {
  constexpr std::string_view kTitle = "Quality gate";
  const std::string file = fmt::format("output/{}-quality-gate.json", slug);
  std::optional<quality::QualityReport> report;
  if (const auto text = read_document(root / file)) report = quality::parse_quality_report(*text);
  if (!report) return claim(kTitle, ClaimStatus::Context, "No quality gate report yet (runs at the `quality` phase).");
  std::vector<std::string> failed;
  for (const quality::QualityCheck& check : report->checks)
    if (check.status == "failed") failed.emplace_back(quality::shown_check_name(check.name));
  const std::string names = join_first(failed, failed.size(), ", ");
  if (!report->passed)
    return claim(kTitle, ClaimStatus::Blocking,
                 fmt::format("Quality gate at {}/100 (BELOW threshold); failing check(s): {}.", report->total_score,
                             failed.empty() ? std::string("none (sub-threshold weighted score)") : names));
  if (failed.empty())
    return claim(kTitle, ClaimStatus::Verified,
                 fmt::format("Quality gate PASSED at {}/100 across {} checks (see `{}`).", report->total_score,
                             report->checks.size(), file));
  return claim(kTitle, ClaimStatus::Caveat,
               fmt::format("Quality gate at {}/100 (passed with warnings); failing check(s): {}.", report->total_score,
                           names));
}

ReviewClaim security_scan_claim(const fs::path& root) {
  constexpr std::string_view kTitle = "Security scan";
  const auto scan = records::read_security_scan(root);
  if (!scan) return claim(kTitle, ClaimStatus::Context, "No security scan recorded yet (runs at the `delivery` phase).");
  const std::string summary = records::security_scan_summary(scan->results);
  const auto& results = scan->results;
  const bool ran = std::any_of(results.begin(), results.end(), [](const records::ScanResult& r) {
    return r.status == records::ScanStatus::Clean || r.status == records::ScanStatus::Findings;
  });
  if (!ran)
    return claim(kTitle, ClaimStatus::Context,
                 fmt::format("No security scanners available on this machine — {} (install gitleaks / npm-audit / "
                             "cargo-audit / pip-audit to enable).",
                             summary));
  // A hard-coded secret blocks, whichever scanner found it.
  const quality::LeakedSecrets secrets = quality::leaked_secrets(root, *scan);
  if (secrets.any())
    return claim(kTitle, ClaimStatus::Blocking,
                 fmt::format("{} — remove it from the code and the history and rotate it; {} (see "
                             "`.tolvar/audit/security-scan.json`).",
                             quality::describe_leaked_secrets(secrets), summary));
  const auto has_findings = [](const records::ScanResult& r) { return r.status == records::ScanStatus::Findings; };
  const bool any_findings = std::any_of(results.begin(), results.end(), has_findings);
  const ClaimStatus status = any_findings ? ClaimStatus::Caveat : ClaimStatus::Verified;
  return claim(kTitle, status, fmt::format("{} (see `.tolvar/audit/security-scan.json`).", summary));
}

ReviewClaim runtime_claim(const fs::path& root) {
  constexpr std::string_view kTitle = "Runtime evidence";
  const auto stored = proof::read_runtime_proof(root);
  if (!stored)
    return claim(kTitle, ClaimStatus::Context, "No runtime proof recorded (`tolvar verify --runtime` not run).");
  const std::string summary = proof::runtime_proof_summary(*stored);
  if (!stored->verified) return claim(kTitle, ClaimStatus::Context, fmt::format("Runtime not exercised: {}.", summary));
  const auto ok = std::count_if(stored->routes.begin(), stored->routes.end(), [](const proof::RouteProbe& r) { return r.ok; });
  return claim(kTitle, ClaimStatus::Verified,
               fmt::format("App booted and answered: {} (route checks {}/{} OK; see `.tolvar/audit/runtime-proof.json`).",
                           summary, ok, stored->routes.size()));
}

ReviewClaim rollback_claim(const fs::path& root, const std::string& slug) {
  std::error_code ec;
  const bool checkpoints = fs::exists(root / ".tolvar" / "checkpoints.git" / "HEAD", ec);
  return claim("Rollback", ClaimStatus::Context,
               fmt::format("To revert: `git revert <merge-commit>` (or reset the feature branch).{} The full evidence "
                           "bundle is in `release/proof-pack-{}-*.zip` for post-merge audit.",
                           checkpoints ? " Tolvar checkpoints exist — `tolvar rollback` rewinds files to a pre-phase "
                                         "snapshot."
                                       : "",
                           slug));
}

std::string_view marker(ClaimStatus status) {
  switch (status) {
    case ClaimStatus::Verified: return "[x]";
    case ClaimStatus::Caveat: return "[!]";
    case ClaimStatus::Blocking: return "[ ]";
    case ClaimStatus::Context: return "[i]";
  }
  return "[i]";
}

// The text after the last "." of a file name; none for a leading dot only or "..".
std::optional<std::string_view> extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_proof_pack(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto ext = extension(name);
  return ext && text::to_lower_ascii(*ext) == "zip" && text::is_valid_utf8(name) && name.starts_with("proof-pack-");
}

}  // namespace

bool is_blocking(const ReviewReport& report) {
  return std::any_of(report.claims.begin(), report.claims.end(),
                     [](const ReviewClaim& c) { return c.status == ClaimStatus::Blocking; });
}

ReviewReport build_review_report(const fs::path& root, std::string_view slug) {
  ReviewReport report;
  report.title = sanitize_slug(slug);
  const std::string& safe = report.title;
  report.claims.push_back(check_ci_integrity(root));
  report.claims.push_back(api_contract_claim(root, safe));
  report.claims.push_back(acceptance_claim(root, safe));
  report.claims.push_back(coverage_claim(root, safe));
  report.claims.push_back(verification_claim(root));
  report.claims.push_back(quality_gate_claim(root, safe));
  report.claims.push_back(security_scan_claim(root));
  report.claims.push_back(runtime_claim(root));
  report.claims.push_back(rollback_claim(root, safe));
  return report;
}

std::string reviewer_checklist(const ReviewReport& report) {
  std::string out;
  out += fmt::format("# Review report — {}\n\n", report.title);
  out += fmt::format("> {}\n\n", is_blocking(report)
                                     ? "Blocking issue(s) detected — resolve the failing claim(s) before merge."
                                     : "No blocking issues from automated checks — ready for human review.");
  out +=
      "Generated by Tolvar from the run's own evidence. Each claim cites the file or number it is derived from; "
      "nothing here is asserted without a source.\n\n";
  out += "## Reviewer checklist\n\n";
  for (const ReviewClaim& c : report.claims)
    out += fmt::format("- {} **{}** — {}\n", marker(c.status), c.title, c.detail);
  out += "\n## Legend\n\n";
  out += "- `[x]` verified · `[!]` verified with a caveat · `[ ]` blocking, must resolve · `[i]` context, not "
         "checked or not applicable\n";
  return out;
}

std::string review_claim_lines(const ReviewReport& report) {
  std::string out;
  for (const ReviewClaim& c : report.claims) {
    std::string_view tag = "--";
    if (c.status == ClaimStatus::Verified) tag = "ok";
    else if (c.status == ClaimStatus::Caveat) tag = "!!";
    else if (c.status == ClaimStatus::Blocking) tag = "XX";
    out += fmt::format("  [{}] {} — {}\n", tag, c.title, c.detail);
  }
  return out;
}

fs::path write_review_report(const fs::path& root, std::string_view slug) {
  const std::string text = reviewer_checklist(build_review_report(root, slug));
  const fs::path path = root / "output" / fmt::format("{}-review-report.md", sanitize_slug(slug));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw Error(fmt::format("cannot create {}", path.parent_path().string()), {ec.message()});
  // Replaced in place: the report is rebuilt whole by every caller, and the
  // last writer wins.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file || !file.write(text.data(), static_cast<std::streamsize>(text.size())) || !file.flush())
    throw Error(fmt::format("cannot write {}", path.string()), {std::strerror(errno)});
  return path;
}

std::optional<fs::path> find_proof_pack(fs::directory_iterator& listing) {
  std::error_code ec;
  while (listing != fs::directory_iterator()) {
    const fs::path path = listing->path();
    // A listing that cannot advance past an entry has nothing further to give.
    listing.increment(ec);
    if (ec) listing = fs::directory_iterator();
    if (is_proof_pack(path)) return path;
  }
  return std::nullopt;
}

}  // namespace tolvar::agent::verify
