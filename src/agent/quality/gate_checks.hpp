#pragma once

// The quality gate's checks, grouped as the report lists them. Each group
// reads the workspace alone (documents under `output/`, evidence under
// `.tolvar/audit/`, the project's sources) and never fails: a missing or
// unreadable input is an empty input, which the check reports in its own
// status and details.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/quality/quality_gate.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::quality {

// What every check may know of the run.
struct GateInputs {
  std::filesystem::path root;
  std::string slug;
  std::string requirement;
  std::vector<state::Phase> lane;  // the phases a request of this class goes through
  bool static_frontend = false;    // the project needs no server of its own
  // Clauses of the recorded security scan set aside for this project, each
  // with the catalog key of its reason (gate_scope's `set_aside_clauses`).
  SetAsideClauses set_aside_clauses = {};
};

// The API paths the frontend calls: the calls found in its sources and the
// `urls` of the frontend's call log, each once, query and fragment cut.
std::vector<std::string> frontend_api_paths(const std::filesystem::path& root);

// Checks 1–13: documents and evidence, the recorded build and test runs last.
std::vector<QualityCheck> artefact_evidence_checks(const GateInputs& inputs);
// Checks 14–18: output, design and API surface.
std::vector<QualityCheck> output_surface_checks(const GateInputs& inputs);
// Checks 19–27: design system and contract.
std::vector<QualityCheck> design_contract_checks(const GateInputs& inputs);
// Check 28: generates the operations files where the project has none, then judges them.
QualityCheck ops_artifacts_check(const GateInputs& inputs);
// Checks 29–30: leaked secrets and ("Pre-PR security scan") the recorded scan when it parses.
std::vector<QualityCheck> compliance_checks(const GateInputs& inputs);

}  // namespace tolvar::agent::quality
