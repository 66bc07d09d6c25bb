/*
 * Builds a reviewer's report for one slug by turning records and documents under the project root
 * into a list of claims, each with a title, a detail and a status. build_review_report sanitizes
 * the slug once and hands it to one helper per claim, and the helpers share no state beyond the
 * root and that slug. The headline, the checklist and the plain claim lines are then derived from
 * the claim list alone. write_review_report chains building, rendering and saving, while
 * find_proof_pack stands apart and walks a directory listing that its caller owns.
 */
#include "agent/verify/review_report.hpp"
#include "agent/state/next_step.hpp"
#include "core/atomic_write.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "agent/proof/runtime_proof.hpp"
#include "agent/proof/runtime_proof_record.hpp"
#include "agent/quality/coverage.hpp"
#include "agent/quality/gate_details.hpp"
#include "agent/quality/judged_scan.hpp"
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
#include "i18n/catalog.hpp"

namespace tolvar::agent::verify {
namespace fs = std::filesystem;

namespace {

// Given to join_list for contract mismatches and planned-endpoint gaps. The number printed beside
// each list comes from the whole vector, so 9 gaps are still reported as 9.
constexpr std::size_t kListedGaps = 4;

// A document's text; none when it is missing, unreadable, not UTF-8 or blank.
std::optional<std::string> read_document(const fs::path& path) {
  // Every kind of failure ends in the same empty result, so a claim can say that there was nothing
  // to check but not why.
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  if (!text::is_valid_utf8(read.bytes) || text::trim(read.bytes).empty()) return std::nullopt;
  // The move is needed because `bytes` is a member of a local, which a plain return would copy.
  return std::move(read.bytes);
}

// `title_key` names the claim's title; the report is written for people, in
// the current language.
ReviewClaim claim(std::string_view title_key, ClaimStatus status, std::string detail) {
  // The aggregate takes the detail before the status, the reverse of this helper's parameters; a
  // change in ReviewClaim's member order must be followed here.
  return ReviewClaim{std::string(i18n::t(title_key)), std::move(detail), status};
}

// `slug` goes straight into a file path, so it must already be sanitized, as build_review_report
// does. The same holds for the other claims that take a slug.
ReviewClaim api_contract_claim(const fs::path& root, const std::string& slug) {
  constexpr std::string_view kTitleKey = "review_claim.t_api";
  const std::string doc = fmt::format("output/{}-architecture.md", slug);
  const auto text = read_document(root / doc);
  if (!text)
    return claim(kTitleKey, ClaimStatus::NotChecked, std::string(i18n::t("review_claim.api_no_doc")));
  // An architecture document whose table yields no endpoints does not end the claim here: the
  // calls found are then compared with an empty list.
  const contract::ApiSpec spec = contract::extract_endpoints_from_table(*text, slug);
  const std::vector<contract::FrontendCall> calls = contract::extract_frontend_calls(root);
  // With no frontend calling the API the comparison does not apply, as the
  // gate rules it out: context, not a claim left unchecked.
  if (calls.empty())
    return claim(kTitleKey, ClaimStatus::Context,
                 i18n::t_args("review_claim.api_no_calls", {std::to_string(spec.endpoints.size()), doc}));
  const std::vector<contract::ContractIssue> issues = contract::validate_frontend_vs_contract(calls, spec.endpoints);
  if (issues.empty())
    return claim(kTitleKey, ClaimStatus::Verified,
                 i18n::t_args("review_claim.api_ok", {std::to_string(calls.size()), std::to_string(spec.endpoints.size()), doc}));
  // Only mismatches reach this point, and they give a caveat, so a contract that disagrees with
  // the frontend does not block by itself.
  std::vector<std::string> messages;
  // The contract writes its mismatches in English; the report shows them in the reader's language.
  for (const contract::ContractIssue& issue : issues) messages.push_back(quality::shown_gate_detail(issue.detail));
  return claim(kTitleKey, ClaimStatus::Caveat,
               i18n::t_args("review_claim.api_mismatch",
                            {std::to_string(issues.size()), i18n::join_list(messages, i18n::ListKind::Clauses, kListedGaps)}));
}

ReviewClaim acceptance_claim(const fs::path& root, const std::string& slug) {
  constexpr std::string_view kTitleKey = "review_claim.t_acceptance";
  const std::string doc = fmt::format("output/{}-architecture.md", slug);
  const auto architecture = read_document(root / doc);
  // The document is read here only to learn whether any endpoint is planned. Without this test, an
  // empty gap list for a plan with no endpoints could pass as verified. The null check must come
  // first, since the second half dereferences the text.
  if (!architecture || contract::extract_endpoints_from_table(*architecture, slug).endpoints.empty())
    return claim(kTitleKey, ClaimStatus::NotChecked,
                 i18n::t_args("review_claim.acc_none", {doc}));
  const std::vector<std::string> gaps = quality::planned_endpoint_status(root, slug);
  if (gaps.empty())
    return claim(kTitleKey, ClaimStatus::Verified,
                 std::string(i18n::t("review_claim.acc_ok")));
  return claim(kTitleKey, ClaimStatus::Caveat,
               i18n::t_args("review_claim.acc_gaps", {std::to_string(gaps.size()), i18n::join_list(gaps, i18n::ListKind::Clauses, kListedGaps)}));
}

ReviewClaim coverage_claim(const fs::path& root, const std::string& slug) {
  constexpr std::string_view kTitleKey = "review_claim.t_coverage";
  const std::string doc = fmt::format("output/{}-prd.md", slug);
  const auto prd = read_document(root / doc);
  // Same guard as for acceptance: with no requirement ids in the document there is nothing to
  // cover, and an empty orphan list would prove nothing.
  if (!prd || quality::extract_fr_ids(*prd).empty())
    return claim(kTitleKey, ClaimStatus::NotChecked,
                 i18n::t_args("review_claim.cov_none", {doc}));
  const std::vector<std::string> orphans = quality::requirement_coverage(root, slug);
  if (orphans.empty())
    return claim(kTitleKey, ClaimStatus::Verified,
                 std::string(i18n::t("review_claim.cov_ok")));
  // No limit is passed for this list, unlike the gap lists above.
  return claim(kTitleKey, ClaimStatus::Caveat,
               i18n::t_args("review_claim.cov_orphans",
                            {std::to_string(orphans.size()), i18n::join_list(orphans, i18n::ListKind::Items)}));
}

// Where a verification run came from, for people.
std::string verify_source(const quality::VerifyRecord& row) {
  // The phase "verify" stands for the user's own command and is shown literally, outside the
  // catalog; any other non-empty phase is named inside a translated phrase.
  if (row.phase == "verify") return "`tolvar verify`";
  if (row.phase.empty()) return std::string(i18n::t("review_claim.src_run"));
  return i18n::t_args("review_claim.src_phase", {row.phase});
}

// Used for failed steps only, where the reader needs the command and exit code. A row without a
// step name falls back to the word "step", and one without a command uses the shorter message.
std::string step_outcome(const quality::VerifyRecord& row) {
  const std::string step = row.step.empty() ? std::string("step") : row.step;
  const std::string exit_code = std::to_string(row.exit_code);
  if (row.command.empty()) return i18n::t_args("review_claim.step_exit", {step, exit_code});
  return i18n::t_args("review_claim.step_command_exit", {step, row.command, exit_code});
}

// The worst outcome decides: any failed step blocks, then a run with no passed step counts as not
// checked, then a mix of passed and unchecked steps is a caveat. For example, build passed, test
// failed and lint not checked gives Blocking, and the detail lists only test.
ReviewClaim verification_claim(const fs::path& root) {
  constexpr std::string_view kTitleKey = "review_claim.t_verification";
  const std::vector<quality::VerifyRecord> run = quality::latest_verify_run(root);
  if (run.empty())
    return claim(kTitleKey, ClaimStatus::NotChecked,
                 i18n::t_args("review_claim.ver_none", {state::shell_command(state::NextStep::Verify)}));
  // The first row speaks for the source and time of the whole run; front() is valid only because
  // the empty run has returned above.
  const std::string when = fmt::format("{}, {}", verify_source(run.front()), run.front().timestamp);
  std::vector<std::string> failed;
  std::vector<std::string> passed;
  std::vector<std::string> not_checked;
  for (const quality::VerifyRecord& row : run) {
    switch (row.status()) {
      case quality::StepStatus::Failed: failed.push_back(step_outcome(row)); break;
      case quality::StepStatus::Passed: passed.push_back(fmt::format("`{}`", row.step)); break;
      case quality::StepStatus::NotChecked: not_checked.push_back(fmt::format("`{}`", row.step)); break;
    }
  }
  if (!failed.empty())
    return claim(kTitleKey, ClaimStatus::Blocking,
                 i18n::t_args("review_claim.ver_failed", {when, i18n::join_list(failed, i18n::ListKind::Clauses),
                                                         state::shell_command(state::NextStep::Verify)}));
  // The run has rows and none failed, so here every one of them was left unchecked.
  if (passed.empty())
    return claim(kTitleKey, ClaimStatus::NotChecked,
                 i18n::t_args("review_claim.ver_skipped", {when}));
  // A step that did not run is named as not checked: the run is no full pass.
  if (!not_checked.empty())
    return claim(kTitleKey, ClaimStatus::Caveat,
                 i18n::t_args("review_claim.ver_ok_unchecked", {when, i18n::join_list(passed, i18n::ListKind::Items),
                                                                i18n::join_list(not_checked, i18n::ListKind::Items)}));
  return claim(kTitleKey, ClaimStatus::Verified,
               i18n::t_args("review_claim.ver_ok", {when, i18n::join_list(passed, i18n::ListKind::Items)}));
}

ReviewClaim quality_gate_claim(const fs::path& root, const std::string& slug) {
  constexpr std::string_view kTitleKey = "review_claim.t_quality";
  const std::string file = fmt::format("output/{}-quality-gate.json", slug);
  std::optional<quality::QualityReport> report;
  // The gate is not run again: the claim repeats the verdict stored in its file. If that file
  // gives no usable text, the report stays empty and the claim is not checked.
  if (const auto text = read_document(root / file)) report = quality::parse_quality_report(*text);
  if (!report) return claim(kTitleKey, ClaimStatus::NotChecked, std::string(i18n::t("review_claim.q_none")));
  std::vector<std::string> failed;
  for (const quality::QualityCheck& check : report->checks)
    if (check.status == quality::CheckStatus::Failed) failed.emplace_back(quality::shown_check_name(check.name));
  const std::string names = i18n::join_list(failed, i18n::ListKind::Items);
  const std::string score = std::to_string(report->total_score);
  // The stored `passed` flag decides about blocking, not the list of failed checks. A report that
  // did not pass blocks even with no failed check to name, and one that passed with one failed
  // check is a caveat.
  if (!report->passed)
    return claim(kTitleKey, ClaimStatus::Blocking,
                 i18n::t_args("review_claim.q_blocked",
                              {score, failed.empty() ? i18n::t("review_claim.q_none_failing") : names}));
  if (failed.empty())
    return claim(kTitleKey, ClaimStatus::Verified,
                 i18n::t_args("review_claim.q_ok", {score, std::to_string(report->checks.size()), file}));
  return claim(kTitleKey, ClaimStatus::Caveat,
               i18n::t_args("review_claim.q_caveat", {score, names}));
}

// The scan as the gate judged it: what the gate set aside for this project
// is shown with its reason and is no caveat.
ReviewClaim security_scan_claim(const fs::path& root, const std::string& slug) {
  constexpr std::string_view kTitleKey = "review_claim.t_security";
  const auto scan = records::read_security_scan(root);
  if (!scan) return claim(kTitleKey, ClaimStatus::NotChecked, std::string(i18n::t("review_claim.sec_none")));
  const quality::JudgedScan judged = quality::judge_scan(root, scan->results, quality::recorded_set_aside(root, slug));
  const std::string summary = quality::shown_gate_detail(judged.summary);
  const auto& results = judged.results;
  // At least one scanner must have reached a result, clean or with findings. Otherwise the absence
  // of findings would read as a good scan.
  const bool ran = std::any_of(results.begin(), results.end(), [](const records::ScanResult& r) {
    return r.status == records::ScanStatus::Clean || r.status == records::ScanStatus::Findings;
  });
  if (!ran)
    return claim(kTitleKey, ClaimStatus::NotChecked,
                 i18n::t_args("review_claim.sec_no_tools", {summary}));
  // A hard-coded secret blocks, whichever scanner found it.
  const quality::LeakedSecrets secrets = quality::leaked_secrets(root, *scan);
  if (secrets.any())
    return claim(kTitleKey, ClaimStatus::Blocking,
                 i18n::t_args("review_claim.sec_secret", {quality::describe_leaked_secrets(secrets), summary}));
  const auto has_findings = [](const records::ScanResult& r) { return r.status == records::ScanStatus::Findings; };
  const bool any_findings = std::any_of(results.begin(), results.end(), has_findings);
  // A scanner that did not run leaves the scan short of a clean bill.
  const bool any_unchecked = std::any_of(results.begin(), results.end(), [](const records::ScanResult& r) {
    return r.status == records::ScanStatus::Skipped || r.status == records::ScanStatus::Error;
  });
  // One clean scanner beside one skipped scanner gives Caveat; Verified needs a result with
  // neither findings, skips nor errors.
  const ClaimStatus status = any_findings || any_unchecked ? ClaimStatus::Caveat : ClaimStatus::Verified;
  return claim(kTitleKey, status, i18n::t_args("review_claim.sec_summary", {summary}));
}

// The stored proof in a sentence of the current language; the record's own
// summary stays English for the findings the base reads.
// The route checks of a stored proof that answered.
std::size_t answered_routes(const proof::RuntimeProof& stored) {
  // count_if returns a signed difference, hence the cast to match the size it is shown against.
  return static_cast<std::size_t>(
      std::count_if(stored.routes.begin(), stored.routes.end(), [](const proof::RouteProbe& r) { return r.ok; }));
}

std::string shown_runtime_summary(const proof::RuntimeProof& stored) {
  if (!stored.verified)
    return i18n::t_args("review_claim.rt_summary_not", {proof::shown_runtime_reason(stored.reason)});
  // With 3 of 4 stored routes marked ok, the arguments are the base URL, "3" and "4". A proof
  // without a URL still gets a sentence.
  return i18n::t_args("review_claim.rt_summary_ok",
                      {stored.base_url ? std::string_view(*stored.base_url) : std::string_view("(unknown)"),
                       std::to_string(answered_routes(stored)), std::to_string(stored.routes.size())});
}

ReviewClaim runtime_claim(const fs::path& root) {
  constexpr std::string_view kTitleKey = "review_claim.t_runtime";
  const auto stored = proof::read_runtime_proof(root);
  if (!stored)
    return claim(kTitleKey, ClaimStatus::NotChecked,
                 i18n::t_args("review_claim.rt_none", {state::shell_command(state::NextStep::VerifyRuntime)}));
  const std::string summary = shown_runtime_summary(*stored);
  // A proof that did not verify counts as not checked, so it withholds the ready headline without
  // blocking. The status follows the stored flag alone; route counts are only shown.
  if (!stored->verified) return claim(kTitleKey, ClaimStatus::NotChecked, i18n::t_args("review_claim.rt_not", {summary}));
  return claim(kTitleKey, ClaimStatus::Verified,
               i18n::t_args("review_claim.rt_ok",
                            {summary, std::to_string(answered_routes(*stored)), std::to_string(stored->routes.size())}));
}

ReviewClaim rollback_claim(const fs::path& root, const std::string& slug) {
  std::error_code ec;
  // The error-code overload does not throw on a file system error: it returns false, and the plain
  // advice is shown. Either way the claim is context and does not affect the headline.
  const bool checkpoints = fs::exists(root / ".tolvar" / "checkpoints.git" / "HEAD", ec);
  return claim("review_claim.t_rollback", ClaimStatus::Context,
               i18n::t_args(checkpoints ? "review_claim.rb_checkpoints" : "review_claim.rb_plain", {slug}));
}

std::string_view marker(ClaimStatus status) {
  // There is no default case, so a compiler can warn when a new status lacks a marker; the return
  // after the switch covers values outside the enumeration.
  switch (status) {
    case ClaimStatus::Verified: return "[x]";
    case ClaimStatus::Caveat: return "[!]";
    case ClaimStatus::Blocking: return "[ ]";
    case ClaimStatus::NotChecked: return "[i]";
    case ClaimStatus::Context: return "[i]";
  }
  return "[i]";
}

// The text after the last "." of a file name; none for a leading dot only or "..".
std::optional<std::string_view> extension(std::string_view name) {
  // "a.tar.gz" gives "gz", ".zip" gives none, and "name." gives an empty but present extension.
  // The result is a view into `name`, which must outlive it.
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_proof_pack(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto ext = extension(name);
  // The extension matches in any letter case but the prefix must match exactly: "proof-pack-a.ZIP"
  // is accepted, "Proof-Pack-a.zip" is not.
  return ext && text::to_lower_ascii(*ext) == "zip" && text::is_valid_utf8(name) && name.starts_with("proof-pack-");
}

}  // namespace

bool is_blocking(const ReviewReport& report) {
  return std::any_of(report.claims.begin(), report.claims.end(),
                     [](const ReviewClaim& c) { return c.status == ClaimStatus::Blocking; });
}

std::size_t unchecked_claims(const ReviewReport& report) {
  return static_cast<std::size_t>(std::count_if(report.claims.begin(), report.claims.end(),
                                                [](const ReviewClaim& c) { return c.status == ClaimStatus::NotChecked; }));
}

std::string review_headline(const ReviewReport& report) {
  // Blocking is tested first, so one blocking and two unchecked claims give the blocking headline
  // without a count. Caveats do not change the headline; they show only in the claim lines.
  if (is_blocking(report)) return std::string(i18n::t("review_report.blocking"));
  if (const std::size_t unchecked = unchecked_claims(report); unchecked > 0)
    return i18n::t_args("review_report.unchecked", {std::to_string(unchecked)});
  return std::string(i18n::t("review_report.ready"));
}

ReviewReport build_review_report(const fs::path& root, std::string_view slug) {
  ReviewReport report;
  report.title = sanitize_slug(slug);
  // A reference into the report, not a copy, so the title must stay unchanged while the claims are
  // built.
  const std::string& safe = report.title;
  // The order of these calls is the order of the lines in both renderings.
  report.claims.push_back(check_ci_integrity(root));
  report.claims.push_back(api_contract_claim(root, safe));
  report.claims.push_back(acceptance_claim(root, safe));
  report.claims.push_back(coverage_claim(root, safe));
  report.claims.push_back(verification_claim(root));
  report.claims.push_back(quality_gate_claim(root, safe));
  report.claims.push_back(security_scan_claim(root, safe));
  report.claims.push_back(runtime_claim(root));
  report.claims.push_back(rollback_claim(root, safe));
  return report;
}

std::string reviewer_checklist(const ReviewReport& report) {
  std::string out;
  out += fmt::format("# {}\n\n", i18n::t_args("review_report.title", {report.title}));
  out += fmt::format("> {}\n\n", review_headline(report));
  out += fmt::format("{}\n\n", i18n::t("review_report.intro"));
  out += fmt::format("## {}\n\n", i18n::t("review_report.h_checklist"));
  // Titles and details are passed as arguments, so braces in them are printed as they are and not
  // read as format fields.
  for (const ReviewClaim& c : report.claims)
    out += fmt::format("- {} **{}** — {}\n", marker(c.status), c.title, c.detail);
  out += fmt::format("\n## {}\n\n- {}\n", i18n::t("review_report.h_legend"), i18n::t("review_report.legend"));
  return out;
}

std::string review_claim_lines(const ReviewReport& report) {
  std::string out;
  for (const ReviewClaim& c : report.claims) {
    // The default tag stands for both NotChecked and Context, which look alike here as they do in
    // the checklist.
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
  // The raw slug is sanitized again here, which gives the same name as the report's title.
  const fs::path path = root / "output" / fmt::format("{}-review-report.md", sanitize_slug(slug));
  std::error_code ec;
  // A directory that already exists is no error; a real failure is thrown with the system's
  // message before anything is written.
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw Error(fmt::format("cannot create {}", path.parent_path().string()), {ec.message()});
  // Rebuilt whole by every caller; the last writer wins.
  write_atomic(path, text);
  return path;
}

// Call it repeatedly with the same iterator to get one matching name at a time. The iterator is
// left past the returned entry, so the next call resumes there; once the listing ends, further
// calls keep returning nothing.
std::optional<fs::path> find_proof_pack(fs::directory_iterator& listing) {
  std::error_code ec;
  while (listing != fs::directory_iterator()) {
    // The path is copied before advancing, because the increment invalidates the current entry.
    const fs::path path = listing->path();
    // A listing that cannot advance past an entry has nothing further to give.
    listing.increment(ec);
    // Setting the end iterator stops the loop after a failed advance, yet the entry already copied
    // is still tested below.
    if (ec) listing = fs::directory_iterator();
    if (is_proof_pack(path)) return path;
  }
  return std::nullopt;
}

}  // namespace tolvar::agent::verify
