#include "agent/proof/tree_proof.hpp"

#include <algorithm>
#include <utility>

#include "agent/proof/proof_server.hpp"
#include "agent/quality/verify_tree.hpp"
#include "platform/sha256.hpp"

namespace tolvar::agent::proof {

namespace fs = std::filesystem;

namespace {

// Every route the proof would ask, as "METHOD probed-path", once each, in
// order: the same route spelled "{id}" or ":id" is one probe.
std::vector<std::string> asked_routes(const fs::path& root, const ProbeLimits& probes) {
  std::vector<std::string> asked;
  auto add = [&](const ContractOperation& operation) {
    asked.push_back(operation.method + " " + probe_route(operation.path, operation.method));
  };
  for (const ContractOperation& operation : proof_operations(root)) add(operation);
  for (const ContractOperation& operation : probes.also_probe) add(operation);
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  return asked;
}

// A proof another check may stand on: verified, on a server it started
// (a ready time of 0 is a server that was already running).
bool may_be_taken_again(const RuntimeProof& proof) {
  return proof.verified && proof.ready_ms && *proof.ready_ms > 0;
}

}  // namespace

std::optional<std::string> proof_inputs_key(const fs::path& root, const RuntimeProofOptions& options) {
  const std::optional<std::string> tree = quality::tree_state_key(root);
  if (!tree) return std::nullopt;
  std::string inputs = *tree + "\n";
  if (const std::optional<adopt::DevServer> server = options.detect ? options.detect(root) : std::nullopt)
    inputs += "server " + server->label + "\n" + server->start_command + "\n";
  for (const std::string& route : asked_routes(root, options.probes)) inputs += route + "\n";
  return "sha256:" + platform::sha256_hex(inputs);
}

TreeProof prove_tree(const fs::path& root, const RuntimeProofOptions& options, ProofReuse reuse) {
  const std::optional<std::string> before = proof_inputs_key(root, options);
  if (before && reuse == ProofReuse::SameTree) {
    std::optional<RuntimeProof> stored = read_runtime_proof(root);
    if (stored && stored->inputs == before && may_be_taken_again(*stored)) return TreeProof{std::move(*stored), true};
  }
  TreeProof fresh{run_runtime_proof(root, options), false};
  if (before && may_be_taken_again(fresh.proof) && proof_inputs_key(root, options) == before)
    fresh.proof.inputs = before;
  return fresh;
}

}  // namespace tolvar::agent::proof
