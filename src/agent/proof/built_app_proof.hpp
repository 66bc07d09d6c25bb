#pragma once

// The runtime proof a delivery rests on: the built app started on its own
// and every route of the contract on disk probed with its method. Only a
// contract says what must answer, so without one nothing is probed. A tree
// proven already (a step's proof) is not proven again (tree_proof.hpp). The
// record is written to `.tolvar/audit/runtime-proof.json`, where the review
// report and the proof pack read it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/proof/runtime_proof_record.hpp"

namespace tolvar::agent::proof {

struct BuiltAppProof {
  std::optional<RuntimeProof> proof;       // none: nothing to prove, or the proof could not run
  std::vector<std::string> failed_routes;  // "GET /api/notes → 500", in probe order
  std::string error;                       // why the proof could not run or be recorded
  // Why the delivery is held back: the app has a server to start and the
  // proof was not verified (it did not start, a route failed, it could not
  // run). None when verified, or when there is no server to start (a
  // library, a command-line tool, a build of documents only).
  std::optional<std::string> withheld;
  // The stored record of an earlier proof of the same tree, not a fresh one.
  bool recalled = false;
};

// Long enough for a small server to bind; a server that never does is a
// proof not verified, and holds nobody for a minute.
inline constexpr std::chrono::seconds kDeliveryBootWait{20};

BuiltAppProof prove_built_app(const std::filesystem::path& root,
                              std::chrono::milliseconds boot_wait = kDeliveryBootWait);

// The line that tells the user how the proof went: the routes that answered,
// or why the app was not verified; empty when there was nothing to probe.
std::string built_app_proof_line(const BuiltAppProof& built);

// The probed routes of a proof that are missing or fail, as "METHOD /path → status".
std::vector<std::string> failed_routes(const RuntimeProof& proof);

}  // namespace tolvar::agent::proof
