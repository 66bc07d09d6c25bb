#pragma once

// Lenient reading of the evidence entries the base proposes for a step: one
// badly written entry never costs the step or the plan.

#include <optional>
#include <vector>

#include "agent/plan/plan.hpp"
#include "core/json/reader.hpp"

namespace tolvar::agent::plan {

// One entry: a bare kind word or an object with a `kind` (or `type`) and the
// kind's fields. None when the entry is dropped (unknown kind, wrong JSON type);
// `Malformed` when the kind is known but a required field is missing.
std::optional<EvidenceContract> parse_evidence_contract(const json::Value& entry);

// A step's evidence list: every entry read in order, equal contracts once.
std::vector<EvidenceContract> gather_evidence(const std::vector<json::Value>& entries);

}  // namespace tolvar::agent::plan
