#pragma once

// What the road that ran asked to be written, which decides which of the
// gate's checks apply: a check of something no step or phase of the road was
// asked to produce is set aside as not applicable, never failed; a check of
// what the road did ask for counts, and fails when it is missing. A phase
// road asks what its lane's phases write (a lean lane writes no documents);
// the director asks what its plan's steps write. Whatever the road asked,
// the project itself may rule a check out: an architecture that declares no
// authentication on purpose, or a tree in which no frontend calls the API.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan/plan.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::quality {

// The things some checks judge, each written only when a road asks for it.
enum class Asked : unsigned char {
  ResearchBrief,    // output/<slug>-research.md, with its Discovery section
  Prd,              // output/<slug>-prd.md
  Architecture,     // output/<slug>-architecture.md
  UiuxSpec,         // output/<slug>-uiux.md
  ExecutionPlan,    // output/<slug>-execution-plan.md
  Pagination,       // a pagination strategy in the architecture
  FrontendCallLog,  // .tolvar/audit/frontend-api-calls.jsonl
  Authentication,   // an auth scheme on the API's state-changing routes
  FrontendApiCalls, // a frontend whose calls to the API can be judged
};

struct GateScope {
  std::set<Asked> asked;
  // The text a check set aside is given (its former details follow).
  std::string_view reason_key;
  // What the project rules out, each with the text of its reason: a check
  // of one of these is set aside with that text, whatever the road asked.
  std::map<Asked, std::string_view> ruled_out;
};

// What the project's own facts rule out of `scope`: authentication when the
// architecture declares none on purpose (its API table has an auth column
// that marks every route open, and a sentence outside the table says no
// auth is wanted), the frontend's API calls when no frontend calls the API.
void rule_out_by_project(GateScope& scope, std::string_view architecture, bool frontend_calls_api);

// Whether a Markdown table header of the document names an auth column
// (the header row is the one right above a "|---" separator row).
bool has_auth_column(std::string_view architecture);

// Clauses of our own scan's findings, each with the catalog key of the scan
// detail that says why it is set aside.
using SetAsideClauses = std::map<std::string, std::string>;

// The clauses of our own scan's findings that `scope` sets aside: the
// missing-auth-guard rule when the architecture declares no authentication.
SetAsideClauses set_aside_clauses(const GateScope& scope);

// Every clause the gate can set aside, with its reason's key.
SetAsideClauses known_set_aside_clauses();

// A lane with the documents phase asks for all of them; a lean lane only for
// the frontend's call log. Every road asks for authentication and for the
// frontend's calls to match the API.
GateScope lane_scope(const std::vector<state::Phase>& lane);

// The plan's steps: a product manager's asks for the PRD, the architect's
// for the PRD and the architecture, the designer's for the UI/UX spec; a
// step whose evidence names one of the documents asks for it; pagination is
// asked when the requirement or a step names it. A plan never asks for the
// research brief, the execution plan or the call log unless a step's
// evidence names the file.
GateScope plan_scope(const plan::Plan& plan, std::string_view slug, std::string_view requirement);

// What a check judges, all of which the road must have asked for it to
// apply; empty for the checks every road answers to (source, build and
// tests, secrets …).
std::vector<Asked> judged_artefacts(std::string_view check_name);

}  // namespace tolvar::agent::quality
