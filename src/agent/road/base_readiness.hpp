#pragma once

// The user's words for a base that cannot answer yet: what the base itself
// said, and the fix. `run` stops on them before the first turn and `doctor`
// shows them, so both say the same thing.

#include <chrono>
#include <string>

#include "host/driver.hpp"
#include "host/readiness.hpp"

namespace tolvar::agent::road {

// Whether the outcome stops a run.
bool blocks_run(const host::ReadinessOutcome& outcome) noexcept;

// "<base> cannot answer a call yet. It says: …" or "<base> gave no answer
// within N s …", then the base's fix on its own line. Only for an outcome
// that blocks a run.
std::string not_ready_text(const host::HostDriver& driver, const host::ReadinessOutcome& outcome,
                           std::chrono::seconds bound);

}  // namespace tolvar::agent::road
