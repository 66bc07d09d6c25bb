#pragma once

// Deterministic readers of what the user typed: phase names, whether a
// request asks only for a document, the lean fast track, and whether a phase
// list leaves out delivery.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/state/phase.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::phases {

// Trimmed, ASCII lower-cased, "-" and " " turned into "_", then matched
// against the accepted spellings ("fe" → frontend, "quality gate" → quality …).
std::optional<state::Phase> parse_phase(std::string_view typed);

// The nine wire names in phase order.
std::vector<std::string_view> phase_names();

// "unknown phase `{typed}`. Valid phases: research, docs, …".
std::string unknown_phase_message(std::string_view typed);

// Words that name a document file (readme, changelog, 使用说明 …).
std::span<const std::string_view> document_file_words();
std::span<const std::string_view> document_deliverable_words();
std::span<const std::string_view> document_veto_words();

// True when the request (Unicode lower-cased) names a document and none of
// the words that mark a real product build.
bool is_document_task(std::string_view request);

struct LeanFlowPlan {
  std::vector<state::Phase> phases;
  std::string note;
  team::TaskKind kind = team::TaskKind::Light;
};
LeanFlowPlan lean_flow_plan();

// `delivery` alone when `phases` lacks it, else empty.
std::vector<state::Phase> delivery_if_absent(std::span<const state::Phase> phases);

}  // namespace tolvar::agent::phases
