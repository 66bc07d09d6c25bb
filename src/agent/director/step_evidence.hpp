#pragma once

// Whether a plan step showed what it promised. The director trusts nothing the
// base says about its work: each declared piece of evidence is judged on the
// disk and against the project's own build, contract and running app, as
// pass, skip (its producer could not run: neutral) or a gap the next fix
// round can act on. The slow producers run at most once per call, and only
// when an entry needs them.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/director/producer_check.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/plan/plan.hpp"
#include "agent/proof/runtime_proof_record.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::director {

// One deterministic acceptance check ("build-test", "source-present",
// "contract", "design-tokens-present"), announced on the sink as
// "team · verify <kind>". `details` are its lines; an unknown kind did not run.
ProducerCheck verify_step_acceptance(const state::RunContext& run, const events::EventSink& sink,
                                     std::string_view kind);

struct EvidenceVerdict {
  std::vector<std::string> gaps;  // in the order of the declared entries
  bool complete = true;           // no gap
  bool proven = false;            // something passed, or the source gate did
  bool operator==(const EvidenceVerdict&) const = default;
};

// The checks the verdict draws on; the real ones unless a caller (a test)
// names others.
struct EvidenceProducers {
  std::function<ProducerCheck(const state::RunContext&, const events::EventSink&, std::string_view kind)> acceptance =
      verify_step_acceptance;
  std::function<proof::RuntimeProof(const std::filesystem::path& root)> runtime_proof;  // run_runtime_proof when empty
  std::function<std::vector<std::filesystem::path>(const std::filesystem::path& root)> list_sources;  // real sources
};

// `build_step`: the step builds (its kind is "build"); an engineering seat's
// build step in a project without real source fails on that alone.
EvidenceVerdict verify_step_evidence(const state::RunContext& run, const events::EventSink& sink,
                                     const plan::PlanStep& step, bool build_step,
                                     const EvidenceProducers& producers = {});

}  // namespace tolvar::agent::director
