#include "agent/proof/tree_proof.hpp"

#include <algorithm>
#include <utility>

#include "agent/proof/proof_server.hpp"
#include "agent/quality/verify_tree.hpp"
#include "platform/sha256.hpp"

namespace tolvar::agent::proof {

namespace fs = std::filesystem;

namespace {

// Every route the proof would ask: the project's own and the caller's.
std::vector<ContractOperation> asked_routes(const fs::path& root, const ProbeLimits& probes) {
  std::vector<ContractOperation> asked = proof_operations(root);
  asked.insert(asked.end(), probes.also_probe.begin(), probes.also_probe.end());
  return asked;
}

// Whether the stored proof asked every route this one would, with its
// method on the same probed path, and each answered: a proof that asked
// more (a step's routes beside the contract's) stands for one that asks less.
bool answers_every_route(const RuntimeProof& stored, const std::vector<ContractOperation>& asked) {
  return std::all_of(asked.begin(), asked.end(), [&](const ContractOperation& operation) {
    const std::string path = probe_route(operation.path, operation.method);
    return std::any_of(stored.routes.begin(), stored.routes.end(), [&](const RouteProbe& probe) {
      return probe.ok && probe.method == operation.method && probe.path == path;
    });
  });
}

// A proof another check may stand on: verified, on a server it started
// (a ready time of 0 is a server that was already running).
bool may_be_taken_again(const RuntimeProof& proof) {
  return proof.verified && proof.ready_ms && *proof.ready_ms > 0;
}

}  // namespace

std::optional<std::string> proof_inputs_key(const fs::path& root, const RuntimeProofOptions& options) {
  const std::optional<adopt::DevServer> server = options.detect ? options.detect(root) : std::nullopt;
  // What the started app may read: the delivery's deployment descriptors,
  // written after a step's proof, leave that proof standing. A server that
  // starts through docker reads them, and is keyed on the whole tree.
  const bool through_docker = server && server->start_command.find("docker") != std::string::npos;
  const std::optional<std::string> tree =
      through_docker ? quality::tree_state_key(root) : quality::app_inputs_key(root);
  if (!tree) return std::nullopt;
  std::string inputs = *tree + "\n";
  if (server) inputs += "server " + server->label + "\n" + server->start_command + "\n";
  return "sha256:" + platform::sha256_hex(inputs);
}

TreeProof prove_tree(const fs::path& root, const RuntimeProofOptions& options, ProofReuse reuse) {
  const std::optional<std::string> before = proof_inputs_key(root, options);
  if (before && reuse == ProofReuse::SameTree) {
    std::optional<RuntimeProof> stored = read_runtime_proof(root);
    if (stored && stored->inputs == before && may_be_taken_again(*stored) &&
        answers_every_route(*stored, asked_routes(root, options.probes)))
      return TreeProof{std::move(*stored), true};
  }
  TreeProof fresh{run_runtime_proof(root, options), false};
  if (before && may_be_taken_again(fresh.proof) && proof_inputs_key(root, options) == before)
    fresh.proof.inputs = before;
  return fresh;
}

}  // namespace tolvar::agent::proof
