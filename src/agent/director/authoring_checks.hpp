#pragma once

// The checks of the steps that come before the code: the contract the
// architect writes and the tests QA writes from it. Neither asks whether
// the code is there yet — that is for the code steps and the final gate.

#include <filesystem>

#include "agent/state/acceptance_check.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::director {

// The contract is written when the architecture document is on disk, its API
// table names at least one route, and `.tolvar/contracts/openapi.json` was
// written from that table. One line names the routes, or each gap.
state::AcceptanceCheck contract_written_check(const state::RunContext& context);

// The tests are written when the project holds test files and each of them
// loads: JavaScript parsed by `node --check`, Python compiled, TypeScript
// transpiled by the project's own `typescript`; none is run. A file of a
// language that cannot be loaded here is present but not checked; with no
// file checked the check did not run.
state::AcceptanceCheck tests_load_check(const std::filesystem::path& root);

}  // namespace tolvar::agent::director
