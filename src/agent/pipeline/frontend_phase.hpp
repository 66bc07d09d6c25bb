#pragma once

// The frontend build (the base writes the real frontend code from the
// approved documents) and the design review (a strict product designer
// judges the delivered UI against the UI/UX design contract and, when it is
// not of commercial grade, sends the base back for one fix turn). Both need a
// base; neither can stop the run or change its gate.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/team/verdicts.hpp"

namespace tolvar::agent::pipeline {

// The approved documents the build binds to, as read back for the build.
struct ApprovedDocs {
  std::string uiux;
  std::string architecture;
  std::string prd;
};

// A planning document fitted into `limit` characters for a prompt, keeping
// whole sections where it can (the expert-guidance excerpt).
std::string doc_excerpt(std::string_view text, std::size_t limit);

// One worker call of the `frontend` phase: the step-started event, the build
// request (design tokens, API surface and acceptance excerpts, expert
// references of the frontend lead and the designer), and the step-finished
// event once the call has finished (none when `stop` cut it off). The reply,
// or none when the base gave nothing.
std::optional<std::string> run_frontend_build(const AgentRunner& runner, std::string_view slug,
                                              const ApprovedDocs& docs, std::stop_token stop = {});

// The designer's verdict in a reply: its first balanced JSON object, or, when
// the reply holds no object, its first balanced array (`[issues, commercial_grade]`).
std::optional<team::DesignVerdict> read_design_verdict_reply(std::string_view reply);

// The first balanced JSON array of a text (brackets counted outside strings,
// escapes honoured), or none.
std::optional<std::string> extract_json_array(std::string_view text);

// The issues worth sending back: trimmed, blank ones dropped, order kept.
std::vector<std::string> usable_design_issues(const std::vector<std::string>& issues);

// The design review with at most one fix turn, inside the announced wait
// heartbeat. Quiet without real source code, offline, or without a readable
// verdict; a verdict writes one ledger row (`senior-designer`, phase frontend).
void run_design_review(const AgentRunner& runner, std::string_view slug, std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
