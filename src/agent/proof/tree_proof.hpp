#pragma once

// The runtime proof once per tree, as the build/test run is: a proof is
// recorded with the key of what it was taken on (the tree's state and the
// server the proof starts), and a later proof of the very same inputs whose
// every route the record asked and saw answered takes the stored record
// instead of starting the app again, and says so. Only a verified proof of a server the proof started
// itself is taken again: a proof that failed may have failed on the machine
// (a busy port, a slow start), and a server that was already running may
// run an older build. A proof is keyed only when the tree was the same
// before and after it, so a file written while it ran (by the app or by
// anyone) leaves it unkeyed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/proof/runtime_proof.hpp"

namespace tolvar::agent::proof {

enum class ProofReuse {
  SameTree,  // take the stored record when it was taken on these very inputs
  Never,     // always prove (an explicit `tolvar verify --runtime`), still keyed for later proofs
};

struct TreeProof {
  RuntimeProof proof;
  bool recalled = false;  // the stored record, not a fresh proof
};

// "sha256:" and 64 hexadecimal characters over the key of what the app may
// read (`quality::app_inputs_key`: the tree less deployment descriptors no
// start of it reads) and the
// server `options.detect` finds; none when the tree has no key.
std::optional<std::string> proof_inputs_key(const std::filesystem::path& root, const RuntimeProofOptions& options);

// The stored record when `reuse` allows it, it was a verified proof of a
// started server on these very inputs, and it asked every route this proof
// would (the project's own and `options.probes.also_probe`, each with its
// method on its probed path) and saw each answer; else a fresh `run_runtime_proof`,
// carrying the inputs' key when nothing changed while it ran. Writes no
// file: the caller records the proof.
TreeProof prove_tree(const std::filesystem::path& root, const RuntimeProofOptions& options = {},
                     ProofReuse reuse = ProofReuse::SameTree);

}  // namespace tolvar::agent::proof
