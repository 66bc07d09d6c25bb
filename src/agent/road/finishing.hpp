#pragma once

// What every delivering road does last, whichever driver built the code:
// the project's own build and tests run once more and recorded in
// `.tolvar/audit/verify.jsonl`, the quality gate scores what is on disk and
// writes its report, the API contract of what was built is written, the
// built app is started and every contract route probed (the runtime proof,
// `.tolvar/audit/runtime-proof.json`), and only a build that settled clean,
// passed the gate and whose runtime proof is verified gets its delivery files
// (compliance map, security scan, review report, proof pack and scorecard)
// and has the driver's success recipe recorded.
// Nothing here calls the base. Progress goes to the runner's sink.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/phases/route_plan.hpp"
#include "agent/proof/runtime_proof_record.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/quality/gate_verdict.hpp"
#include "agent/quality/verify_outcome.hpp"
#include "agent/team/recipes.hpp"

namespace tolvar::agent::road {

struct FinishRequest {
  // The driver's own judgement: every step done and its checks clean. A
  // build that did not settle is judged and recorded, never delivered.
  bool settled_clean = true;
  std::string withheld_reason;  // why it did not settle, for the record
  // A lean build's code is its deliverable: judged, but no proof pack.
  bool writes_pack = true;
  // The director's route: its delivery step also reports the core
  // documents it left and keeps a fast build free of document ceremony.
  std::optional<phases::RoutePlan> route;
  std::uint8_t requirement_class = 7;  // 7: derived from the requirement
  // The success recipe the driver drew up: recorded (and its learned line
  // told) only once the build is delivered; a withheld build keeps none.
  std::optional<team::Recipe> recipe;
};

struct FinishResult {
  std::vector<quality::VerifyOutcome> checks;  // the build/test steps run, as recorded
  bool gate_ran = false;                       // a gate report was written and read back
  quality::GateVerdict gate;
  std::optional<std::filesystem::path> contract;
  // The runtime proof, when the app had routes or a server to prove; one
  // that is not verified withholds the delivery, for the reason given.
  std::optional<proof::RuntimeProof> runtime;
  std::vector<std::string> failed_routes;  // "GET /api/notes → 500", in probe order
  std::optional<std::string> runtime_withheld;
  std::vector<std::string> artifacts;  // the delivery files written, project-relative
  bool pack_written = false;
  std::string pack_failure;  // why a pack that was due could not be written
};

FinishResult finish_delivery(const pipeline::AgentRunner& run, const FinishRequest& request);

// Whether `path` names a proof pack archive (`proof-pack-….zip`).
bool is_proof_pack_path(const std::filesystem::path& path);
bool is_proof_pack_name(std::string_view path);

}  // namespace tolvar::agent::road
