#pragma once

// The director's deterministic acceptance checks: read from the disk and the
// project's own build, never from what the base said. Each run announces
// itself on the sink as "team · verify <label>".

#include <string_view>

#include "agent/events/event_sink.hpp"
#include "agent/state/acceptance_check.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::director {

using state::AcceptanceCheck;

enum class VerifyKind { BuildTest, Contract, SourcePresent, DesignTokensPresent, ContractWritten, TestsLoad };

// "build-test", "contract", "source-present", "design-tokens-present",
// "contract-written", "tests-load".
std::string_view verify_kind_label(VerifyKind kind);

// Runs one check:
// - build-test: the project's install/lint/test/build steps, recorded in the
//   verification log under "verify"; one line per step that was not skipped
//   ("<step>: ok", or "<step>: FAILED (exit <code>)" with the failing tests
//   it printed, else its last line). Tests that did not run (no runner, a
//   failed install) fail the check as "test: NOT VERIFIED — <why>". A
//   project with no step to run did not run the check (the single line "no
//   project manifest — build/test skipped"); nor did one whose steps passed
//   with no test command among them (its lines, then "test: not checked —
//   the project has no test command").
// - contract: the run's deterministic gap report, one line per gap.
// - source-present: the number of real source files (or, for a document
//   goal with none, the document-task line).
// - design-tokens-present: the design-token files, or the request for them.
// - contract-written, tests-load: the contract and the tests written before
//   the code (authoring_checks.hpp).
AcceptanceCheck director_verify(const state::RunContext& context, const events::EventSink& sink, VerifyKind kind);

}  // namespace tolvar::agent::director
