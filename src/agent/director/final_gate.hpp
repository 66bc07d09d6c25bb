#pragma once

// The director's settling loop after a build: the QC read of what is on
// disk, and while findings remain, a fix turn that hands them back to the
// base, then another read. Bounded to three reads (so two fix turns) and by
// the run deadline; what is still wrong when it gives up is left to the
// objective hard gate downstream.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "agent/phases/route_plan.hpp"
#include "agent/session/consult.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

// QC reads of one final gate; fix turns happen only between reads.
inline constexpr std::size_t MAX_QC_ROUNDS = 3;

struct FinalGateOutcome {
  std::string reply;   // the reply of the last fix turn that succeeded; empty when none did
  bool clean = false;  // a QC read came out without findings
  std::vector<std::string> findings;  // what the last read found, when it was not clean
};

// `reply` and `verification_observed` are the build turn's; each successful
// fix turn replaces both for the next read. `heading` opens every fix
// request (left out when blank). The last read's findings come back with a
// gate that is not clean, so a withheld delivery can name them. Never
// fails: a fix turn that fails ends the gate not clean. The first read's
// review takes its forks from `seats_ahead` first; none of them is left by
// the time a fix turn runs.
FinalGateOutcome run_final_gate(const session::SessionRun& run, std::string reply, std::string_view heading,
                                const std::optional<phases::RoutePlan>& route, bool verification_observed,
                                session::EarlyForks seats_ahead = {});

}  // namespace tolvar::agent::director
