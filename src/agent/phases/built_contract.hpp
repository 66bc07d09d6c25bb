#pragma once

// The API contract of what a run built, `.tolvar/contracts/openapi.{json,yaml}`:
// the architecture document's endpoint table when it names routes, else the
// routes the project's backend really serves. The runtime proof probes every
// route it lists, so it is written at the end of every delivering run.

#include <filesystem>
#include <optional>

#include "agent/state/run_context.hpp"
#include "contract/model.hpp"

namespace tolvar::agent::phases {

// The contract for the run's workspace; no endpoints when neither the
// documents nor the served routes name one.
contract::ApiSpec built_contract(const state::RunContext& run);

// Writes both files (replaced whole, never through a link) and returns the
// JSON path; none when there is no endpoint to write or a write failed.
std::optional<std::filesystem::path> write_built_contract(const state::RunContext& run);

}  // namespace tolvar::agent::phases
