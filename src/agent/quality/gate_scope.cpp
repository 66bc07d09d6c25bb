/*
 * Works out which artefacts a run is held to and which of them the project itself rules out. A
 * scope starts from either a lane of phases or a plan, and both ways ask for authentication and
 * frontend calls. Reading the architecture text may then add ruled-out artefacts, each with a
 * reason key, and the clauses to set aside are looked up from those. So rule_out_by_project has to
 * run on a scope before set_aside_clauses, which otherwise finds nothing to set aside. A separate
 * table ties check names to the artefacts they judge.
 */
#include "agent/quality/gate_scope.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "contract/model.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace {

// One row of the lookup behind judged_artefacts. The name must equal the one the check is made
// with, byte for byte; a renamed check without a matching row here gets an empty list.
struct JudgedBy {
  std::string_view check;
  std::vector<Asked> artefacts;
};

const std::vector<JudgedBy>& judged_table() {
  // The literals holding the arrow are split after \x94 because a hex escape swallows every hex
  // digit that follows, and both the "A" of "Architecture" and the "c" of "contract" are hex
  // digits.
  static const std::vector<JudgedBy> table = {
      {"Research content", {Asked::ResearchBrief}},
      {"Discovery section", {Asked::ResearchBrief}},
      {"PRD content", {Asked::Prd}},
      {"Acceptance criteria depth", {Asked::Prd}},
      {"Architecture content", {Asked::Architecture}},
      {"UI/UX content", {Asked::UiuxSpec}},
      {"Dark mode support", {Asked::UiuxSpec}},
      {"Design system completeness", {Asked::UiuxSpec}},
      {"Execution plan", {Asked::ExecutionPlan}},
      {"API audit log", {Asked::FrontendCallLog}},
      {"PRD\xE2\x86\x94" "Architecture alignment", {Asked::Prd, Asked::Architecture}},
      {"PRD routes\xE2\x86\x94" "contract coverage", {Asked::Prd}},
      {"Pagination strategy", {Asked::Architecture, Asked::Pagination}},
      {"Error handling convention", {Asked::Architecture}},
      {"API URL consistency", {Asked::Architecture, Asked::FrontendApiCalls}},
      {"Auth coverage", {Asked::Authentication}},
  };
  return table;
}

// Runs parallel to kDocumentAsks: the same index must mean the same document in both, so add or
// reorder entries in the two arrays together.
constexpr std::string_view kDocumentKinds[] = {"research", "prd", "architecture", "uiux", "execution-plan"};
constexpr Asked kDocumentAsks[] = {Asked::ResearchBrief, Asked::Prd, Asked::Architecture, Asked::UiuxSpec,
                                   Asked::ExecutionPlan};

// The document a path names, when it is one of the run's.
void add_named_document(std::string_view path, const std::string& slug, std::set<Asked>& asked) {
  // Only the exact relative path counts once outer blanks are trimmed: with slug "shop",
  // "output/shop-prd.md" asks for the PRD, while "./output/shop-prd.md" adds nothing. The slug
  // must already be sanitized.
  const std::string_view trimmed = text::trim(path);
  for (std::size_t i = 0; i < std::size(kDocumentKinds); ++i)
    if (trimmed == "output/" + slug + "-" + std::string(kDocumentKinds[i]) + ".md") asked.insert(kDocumentAsks[i]);
}

bool names_pagination(std::string_view text) {
  // Lowering first lets the stem "paginat" catch "Pagination", "paginate" and "paginated"; "page"
  // alone does not count.
  const std::string lowered = text::to_lower_ascii(text);
  return lowered.find("paginat") != std::string::npos || lowered.find("\xE5\x88\x86\xE9\xA1\xB5") != std::string::npos ||
         lowered.find("\xE5\x88\x86\xE9\xA0\x81") != std::string::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != text.npos; });
}

bool is_table_row(std::string_view line) { return text::trim(line).starts_with('|'); }

// A line outside the tables that says the API takes no authentication.
bool says_no_auth(std::string_view line) {
  // Both word groups must hit the same line: "Authentication: none" counts, but a heading
  // "Authentication" with "None" on the next line does not. "Unauthenticated" satisfies both
  // groups by itself.
  const std::string lowered = text::to_lower_ascii(line);
  const bool names_auth = contains_any(lowered, {"auth", "login", "\xE9\x89\xB4\xE6\x9D\x83" /* 鉴权 */,
                                                 "\xE8\xAE\xA4\xE8\xAF\x81" /* 认证 */,
                                                 "\xE8\xAA\x8D\xE8\xAD\x89" /* 認證 */,
                                                 "\xE7\x99\xBB\xE5\xBD\x95" /* 登录 */,
                                                 "\xE7\x99\xBB\xE5\x85\xA5" /* 登入 */});
  return names_auth && contains_any(lowered, {"none", "no auth", "no login", "not required", "without",
                                              "unauthenticated", "\xE6\x97\xA0" /* 无 */, "\xE7\x84\xA1" /* 無 */,
                                              "\xE4\xB8\x8D\xE9\x9C\x80" /* 不需 */});
}

// The architecture declares no authentication on purpose: its API table has
// an auth column marking every route open, and it says so in words. A column
// alone may be a gap the architect left; the sentence is the choice.
bool declares_no_auth(std::string_view architecture) {
  if (!has_auth_column(architecture)) return false;
  const contract::ApiSpec table = contract::extract_endpoints_from_table(architecture, "");
  // all_of is true for an empty range, so without this exit a table with no extracted endpoints
  // would pass as one whose routes are all open.
  if (table.endpoints.empty()) return false;
  if (!std::all_of(table.endpoints.begin(), table.endpoints.end(),
                   [](const contract::ApiEndpoint& e) { return e.auth == contract::AuthScheme::None; }))
    return false;
  // Table rows are passed over below, so an auth cell reading "none" can't stand in for the
  // sentence.
  bool said = false;
  text::for_each_line(architecture, [&](std::string_view line) {
    if (!is_table_row(line) && says_no_auth(line)) said = true;
  });
  return said;
}

// What every road asks for: an API's state-changing routes guarded as its
// design says, and a frontend's calls matching the API.
void ask_everywhere(GateScope& scope) { scope.asked.insert({Asked::Authentication, Asked::FrontendApiCalls}); }

}  // namespace

bool has_auth_column(std::string_view architecture) {
  // Keeps a view of the line before, not a copy, so it relies on for_each_line handing out pieces
  // of the text itself.
  std::string_view previous;
  bool found = false;
  text::for_each_line(architecture, [&](std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    // A separator holds nothing but pipes, dashes, colons and spaces, with three dashes in a row
    // somewhere. "| Path | Auth |" followed by "|---|:---:|" makes the first line a header and
    // finds "auth"; a blank line between the two breaks the pairing.
    const bool separator = trimmed.starts_with('|') && trimmed.find("---") != std::string_view::npos &&
                           trimmed.find_first_not_of("|-: ") == std::string_view::npos;
    if (separator && is_table_row(previous)) {
      const std::string header = text::to_lower_ascii(previous);
      if (contains_any(header, {"auth", "protected", "security", "\xE9\x89\xB4\xE6\x9D\x83"})) found = true;
    }
    previous = line;
  });
  return found;
}

// Leaves the asked set as it is: a ruled-out artefact stays asked for and gains a reason key
// beside it.
void rule_out_by_project(GateScope& scope, std::string_view architecture, bool frontend_calls_api) {
  if (declares_no_auth(architecture)) scope.ruled_out.emplace(Asked::Authentication, "gate_detail.na_no_auth");
  if (!frontend_calls_api) scope.ruled_out.emplace(Asked::FrontendApiCalls, "gate_detail.na_no_frontend_calls");
}

namespace {

// The scan clauses a ruled-out artefact sets aside, with the reason's key.
struct ClauseSetAside {
  Asked ruled_out;
  std::string_view clause;
  std::string_view reason_key;
};
constexpr ClauseSetAside kClausesSetAside[] = {
    {Asked::Authentication, "QK-ARCH-026", "gate_detail.scan_no_auth"},
};

}  // namespace

// Empty when nothing was ruled out. With authentication ruled out, it maps QK-ARCH-026 to the
// reason gate_detail.scan_no_auth.
SetAsideClauses set_aside_clauses(const GateScope& scope) {
  SetAsideClauses clauses;
  for (const ClauseSetAside& row : kClausesSetAside)
    if (scope.ruled_out.contains(row.ruled_out)) clauses.emplace(row.clause, row.reason_key);
  return clauses;
}

// Takes every row whatever the scope, so a row added to the table shows up here and in
// set_aside_clauses alike.
SetAsideClauses known_set_aside_clauses() {
  SetAsideClauses clauses;
  for (const ClauseSetAside& row : kClausesSetAside) clauses.emplace(row.clause, row.reason_key);
  return clauses;
}

GateScope lane_scope(const std::vector<state::Phase>& lane) {
  // The frontend call log is asked for on every lane, with or without the Docs phase; plan_scope
  // never asks for it.
  GateScope scope{{Asked::FrontendCallLog}, "gate_detail.na_lean", {}};
  ask_everywhere(scope);
  if (std::find(lane.begin(), lane.end(), state::Phase::Docs) != lane.end())
    scope.asked.insert({Asked::ResearchBrief, Asked::Prd, Asked::Architecture, Asked::UiuxSpec, Asked::ExecutionPlan,
                        Asked::Pagination});
  return scope;
}

GateScope plan_scope(const plan::Plan& plan, std::string_view slug, std::string_view requirement) {
  GateScope scope{{}, "gate_detail.na_not_asked", {}};
  ask_everywhere(scope);
  // Evidence paths are compared with file names built from the sanitized slug, so the raw one must
  // not be passed on.
  const std::string safe = sanitize_slug(slug);
  bool pagination = names_pagination(requirement);
  for (const plan::PlanStep& step : plan.steps) {
    if (names_pagination(step.title)) pagination = true;
    // A seat counts only on a Build step, whereas evidence and titles are read on steps of every
    // kind.
    if (step.kind == plan::StepKind::Build) {
      if (step.seat == plan::Seat::ProductManager) scope.asked.insert(Asked::Prd);
      // Asks for the PRD too, so a plan with only an Architect build step still covers both
      // artefacts listed for the alignment check.
      if (step.seat == plan::Seat::Architect) scope.asked.insert({Asked::Prd, Asked::Architecture});
      if (step.seat == plan::Seat::UiuxDesigner) scope.asked.insert(Asked::UiuxSpec);
    }
    for (const plan::EvidenceContract& entry : step.evidence) {
      // get_if gives null when the entry holds another alternative, so other kinds of evidence add
      // nothing.
      if (const auto* exists = std::get_if<plan::FileExists>(&entry)) add_named_document(exists->path, safe, scope.asked);
      if (const auto* contains = std::get_if<plan::FileContains>(&entry)) {
        add_named_document(contains->path, safe, scope.asked);
        // The text a file must contain can ask for pagination even if neither the requirement nor
        // a step title mentions it.
        if (names_pagination(contains->needle)) pagination = true;
      }
    }
  }
  if (pagination) scope.asked.insert(Asked::Pagination);
  return scope;
}

// The match is exact and case-sensitive. An empty result means the check has no row, not that its
// artefacts went unasked; comparing the list with a scope is left to the caller.
std::vector<Asked> judged_artefacts(std::string_view check_name) {
  for (const JudgedBy& row : judged_table())
    if (row.check == check_name) return row.artefacts;
  return {};
}

}  // namespace tolvar::agent::quality
