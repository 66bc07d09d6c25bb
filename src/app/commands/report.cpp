/*
 * Turns the evidence in a workspace into either a compliance mapping with a health block or a
 * review of the work before a pull request. `run_report` resolves the root and the slug, then
 * takes one of the two paths and does not mix them. The health path writes the mapping first and
 * then prints debt, lessons and pitfalls from files it only reads. The review path scans, stores
 * the scan, writes the report and turns its verdict into a normal return or an `Error`. The
 * comparison and text helpers for debt and lessons take their data as arguments and touch no
 * files.
 */
#include "app/commands/report.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <ostream>
#include <set>

#include <fmt/format.h>
#include <sys/stat.h>

#include "agent/learning/learned_notes.hpp"
#include "agent/learning/pitfalls.hpp"
#include "agent/quality/gate_details.hpp"
#include "agent/quality/judged_scan.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/verify/pull_request.hpp"
#include "agent/verify/review_report.hpp"
#include "agent/verify/security_scan.hpp"
#include "app/commands/command_helpers.hpp"
#include "app/commands/verify.hpp"
#include "core/error.hpp"
#include "core/records/security_scan.hpp"
#include "core/regular_file.hpp"
#include "governance/audit_log.hpp"
#include "governance/compliance_map.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
using agent::quality::DebtItem;
using agent::quality::DebtKind;

namespace {

// Limit on note names printed: with 7 notes, 5 are considered for naming and the closing line
// speaks of 2 more.
constexpr std::size_t kNamedLessons = 5;

std::uint32_t debt_weight(DebtKind kind) {
  switch (kind) {
    case DebtKind::Todo: return 2;
    case DebtKind::TodoCell: return 3;
    case DebtKind::Placeholder: return 3;
    case DebtKind::FillerText: return 5;
    case DebtKind::UnfilledAcceptance: return 4;
  }
  return 0;
}

// Converts an unsigned count to a signed one without wrapping: anything above the signed maximum
// becomes that maximum. Since both operands in `compare_debt` then lie between 0 and the maximum,
// their difference cannot overflow.
std::int64_t capped(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(value, kMax));
}

// The separator is added once the result holds text, so the list has none at its end, and an empty
// first part does not leave one at the front.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The slug given, else the recorded run's (a run started with `--slug` names
// its files by it), else the workspace directory's name.
std::string report_slug(const std::optional<std::string>& given, const fs::path& root) {
  // An empty slug counts as not given, both here and in the recorded state, so the search moves on
  // to the next source.
  if (given && !given->empty()) return *given;
  if (const auto state = agent::state::read_workflow_state(root); state && !state->slug.empty()) return state->slug;
  return default_slug(root);
}

// Having no mapping is an ordinary result: a line says so and the caller goes on to the health
// block. A mapping that could not be written throws instead, which ends the report before that
// block.
void print_compliance_mapping(std::ostream& out, const fs::path& root, const std::string& slug) {
  const auto mapping = governance::write_compliance_map(root, slug);
  if (!mapping) {
    out << i18n::t("report.no_mapping") << "\n";
    return;
  }
  if (mapping->write_error) {
    throw Error(i18n::t_args("report.mapping_write_failed", {mapping->path.string()}), {*mapping->write_error});
  }
  out << i18n::t_args("report.mapping_written", {mapping->path.string(), std::to_string(mapping->map.clauses.size())})
      << "\n"
      << i18n::t_args("report.frameworks", {join(mapping->map.summary.frameworks, ", ")}) << "\n";
  // The rows the mapping counted, and how many of them are not tolvar's.
  const fs::path log = governance::tool_call_log_path(root);
  std::error_code ec;
  // `symlink_status` looks at the entry itself, so a log that is a symbolic link gets no seal
  // line, and neither does an absent one. The error code overload keeps a failed lookup from
  // throwing.
  if (fs::is_regular_file(fs::symlink_status(log, ec))) out << audit_seal_line(log) << "\n";
}

// A ledger that is absent or cannot be read counts as empty. The comparison then sees the
// identities found now as fresh and nothing as resolved.
std::vector<DebtItem> read_ledger(const fs::path& root) {
  const auto read = files::read_regular_file(root / ".tolvar" / "tech-debt.jsonl", files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return {};
  return agent::quality::parse_debt_ledger(read.bytes);
}

void print_pitfalls(std::ostream& out, const fs::path& root) {
  const auto counts = agent::learning::read_dev_errors(root);
  if (counts.total == 0) return;
  out << i18n::t_args("report.pitfalls", {std::to_string(counts.total), std::to_string(counts.validated),
                                          std::to_string(counts.recurring), std::to_string(counts.active)})
      << "\n";
  if (counts.recurring > 0) out << i18n::t_args("report.pitfalls_recurred", {std::to_string(counts.recurring)}) << "\n";
}

// The pre-PR security scan, stored, then the review report written and its
// claims listed; a blocking claim fails the command.
void run_review(const fs::path& root, const std::string& slug, std::ostream& out) {
  out << i18n::t("review.scanning") << "\n";
  // The scan must run and be stored before the report is written, because the report takes the
  // scan from storage and not from this variable.
  const records::SecurityScan scan = agent::verify::run_security_scan(root);
  try {
    (void)records::write_security_scan(root, scan);
  } catch (const std::exception&) {
    // The report below reads what is stored; an unstored scan shows as missing there.
  }
  // The judged summary is for display here; whether the command fails is decided further down by
  // the verdict on the report's claims.
  const auto judged = agent::quality::judge_scan(root, scan.results, agent::quality::recorded_set_aside(root, slug));
  out << "  " << agent::quality::shown_gate_detail(judged.summary) << "\n";
  fs::path written;
  try {
    written = agent::verify::write_review_report(root, slug);
  } catch (const std::exception& error) {
    out << i18n::t_args("review.write_failed", {error.what()}) << "\n";
    return;
  }
  // Writing the report gives back a path, so the report is built here as a value for the claim
  // list and the verdict. The claims are printed before the verdict is acted on, which leaves them
  // visible when an `Error` follows.
  const auto report = agent::verify::build_review_report(root, slug);
  out << i18n::t_args("review.written", {written.string()}) << "\n";
  out << agent::verify::review_claim_lines(report);
  // The same verdict `pr` acts on: a report with a claim nothing checked is
  // "not checked", never ready, and fails the command like a blocking one.
  switch (agent::verify::pr_review_verdict(report)) {
    case agent::verify::PrReviewVerdict::Blocked:
      out << i18n::t("review.blocked") << "\n";
      throw Error(std::string(i18n::t("cmd_error.review_blocking")));
    case agent::verify::PrReviewVerdict::NotChecked:
      out << i18n::t_args("review.not_checked", {std::to_string(agent::verify::unchecked_claims(report)),
                                                  std::to_string(report.claims.size()),
                                                  agent::state::shell_command(agent::state::NextStep::Verify),
                                                  agent::state::shell_command(agent::state::NextStep::Review)})
          << "\n";
      throw Error(std::string(i18n::t("cmd_error.review_not_checked")));
    case agent::verify::PrReviewVerdict::Ready: out << i18n::t("review.mergeable") << "\n"; break;
  }
}

}  // namespace


// Compares by identity, while `open` counts raw findings. With current findings A, A, B and a
// ledger of B, C, D, `open` is 3, `fresh` is 1 (A), `resolved` is 2 (C and D) and `net` is -1.
DebtComparison compare_debt(const std::vector<DebtItem>& current, const std::vector<DebtItem>& ledger) {
  const auto now = agent::quality::debt_key_set(current);
  const auto before = agent::quality::debt_key_set(ledger);
  DebtComparison c;
  c.open = current.size();
  c.fresh = agent::quality::count_keys_missing_from(now, before);
  c.resolved = agent::quality::count_keys_missing_from(before, now);
  c.net = capped(c.fresh) - capped(c.resolved);
  return c;
}

// The "none" line needs both sides empty. With no findings left but a filled ledger, the
// comparison line is still printed, so resolved debt shows up.
std::string tech_debt_lines(const std::vector<DebtItem>& current, const std::vector<DebtItem>& ledger) {
  if (current.empty() && ledger.empty()) return std::string(i18n::t("report.debt_none")) + "\n";
  const DebtComparison c = compare_debt(current, ledger);
  // The `{:+}` format gives the net change an explicit sign: +2, -1, and +0 when nothing moved.
  std::string out = i18n::t_args("report.debt", {std::to_string(c.open), std::to_string(c.fresh),
                                                 std::to_string(c.resolved), fmt::format("{:+}", c.net)}) +
                    "\n";
  // The breakdown and severity below describe current findings, so they are left out when there
  // are none.
  if (current.empty()) return out;
  // An ordered map lists the kinds by name, so the line does not depend on the order in which
  // findings were scanned.
  std::map<std::string, std::uint64_t> by_kind;
  std::uint64_t severity = 0;
  for (const DebtItem& item : current) {
    ++by_kind[std::string(agent::quality::debt_kind_name(item.kind))];
    severity += debt_weight(item.kind);
  }
  std::vector<std::string> entries;
  for (const auto& [kind, count] : by_kind) entries.push_back(fmt::format("{}: {}", kind, count));
  out += i18n::t_args("report.debt_by_kind", {join(entries, ", ")}) + "\n";
  out += i18n::t_args("report.debt_severity", {std::to_string(severity)}) + "\n";
  return out;
}

std::string learned_lessons_lines(const std::vector<fs::path>& notes) {
  if (notes.empty()) return std::string(i18n::t("report.lessons_none")) + "\n";
  std::string out = i18n::t_args("report.lessons", {std::to_string(notes.size())}) + "\n";
  for (std::size_t i = 0; i < notes.size() && i < kNamedLessons; ++i) {
    const fs::path name = notes[i].filename();
    // A path that ends in a separator has an empty file name. It prints no bullet but still uses
    // up one of the five places.
    if (!name.empty()) out += fmt::format("  • {}\n", name.string());
  }
  if (notes.size() > kNamedLessons)
    out += "\n" + i18n::t_args("report.lessons_more", {std::to_string(notes.size() - kNamedLessons)}) + "\n";
  return out;
}

void run_report(const ReportOptions& options, std::ostream& out) {
  const fs::path root = workspace_root(options.project_root);
  const std::string slug = report_slug(options.slug, root);
  if (options.review) {
    run_review(root, slug, out);
    return;
  }
  print_compliance_mapping(out, root, slug);
  out << "\n" << i18n::t("report.health") << "\n";
  // Debt is searched for under `output` alone and compared with the ledger in `.tolvar`; the
  // ledger is not updated here, so a second report on an unchanged workspace shows the same
  // figures.
  out << tech_debt_lines(agent::quality::scan_placeholder_debt(root / "output"), read_ledger(root));
  out << learned_lessons_lines(agent::learning::learned_note_files(root));
  print_pitfalls(out, root);
}

}  // namespace tolvar::app::commands
