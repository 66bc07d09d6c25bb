#pragma once

// The API contract the gate judges a run against. An adopted repository has
// one already: the routes its backend serves, stored as
// `.tolvar/contracts/openapi.json` by the adoption; only the architecture
// table of the run is added to it, never endpoints guessed from the
// requirement. A new project's contract is its architecture table with the
// endpoints the requirement implies.

#include <string_view>
#include <vector>

#include "agent/quality/gate_checks.hpp"
#include "contract/model.hpp"

namespace tolvar::agent::quality {

struct GateContract {
  std::vector<contract::ApiEndpoint> endpoints;
  bool adopted = false;  // the endpoints are the served routes of an adopted repository
};

GateContract gate_contract(const GateInputs& inputs, std::string_view architecture);

}  // namespace tolvar::agent::quality
