#include "agent/proof/built_app_proof.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/proof/proof_server.hpp"
#include "agent/proof/runtime_proof.hpp"
#include "agent/proof/tree_proof.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::proof {

namespace fs = std::filesystem;

std::vector<std::string> failed_routes(const RuntimeProof& proof) {
  std::vector<std::string> failed;
  for (const RouteProbe& route : proof.routes) {
    if (route.ok) continue;
    const std::string status = route.status == 0 ? std::string("no answer") : std::to_string(route.status);
    failed.push_back(fmt::format("{} {} → {}", route.method, route.path, status));
  }
  return failed;
}

std::string built_app_proof_line(const BuiltAppProof& built) {
  if (!built.error.empty()) return i18n::t_args("road.runtime_failed_to_run", {built.error});
  if (!built.proof) return {};
  // Nothing to start holds nothing back, and says only that it was not checked.
  if (!built.proof->verified && !built.withheld) return std::string(i18n::t("road.runtime_no_server"));
  if (!built.proof->verified) return i18n::t_args("road.runtime_not_verified", {built.proof->reason});
  const std::size_t answered = built.proof->routes.size() - built.failed_routes.size();
  if (built.recalled)
    return i18n::t_args("road.runtime_reused_same_tree",
                        {built.proof->timestamp, std::to_string(answered), std::to_string(built.proof->routes.size())});
  return i18n::t_args("road.runtime_verified",
                      {std::to_string(answered), std::to_string(built.proof->routes.size())});
}

BuiltAppProof prove_built_app(const fs::path& root, std::chrono::milliseconds boot_wait) {
  BuiltAppProof built;
  // Something to prove: a server the project starts. Routes declared with
  // no server to start them (a documents-only build) are recorded as not
  // verified, and hold nothing back: there is no app to have failed.
  const bool startable = detect_proof_server(root).has_value();
  const bool declared = !proof_operations(root).empty();
  if (!startable) {
    if (!declared) return built;
    built.proof = not_verified_proof("no dev server detected");
    try {
      write_runtime_proof(root, *built.proof);
    } catch (const std::exception& error) {
      built.error = error.what();
    }
    return built;
  }
  RuntimeProofOptions options;
  options.boot.ready_timeout = boot_wait;
  options.fresh_port = true;
  try {
    TreeProof proven = prove_tree(root, options);
    built.proof = std::move(proven.proof);
    built.recalled = proven.recalled;
  } catch (const std::exception& error) {
    built.error = error.what();
    built.withheld = fmt::format("the runtime proof could not run: {}", built.error);
    return built;
  }
  built.failed_routes = failed_routes(*built.proof);
  if (!built.proof->verified) built.withheld = built.proof->reason;
  if (built.recalled) return built;  // its record is the one on disk
  try {
    write_runtime_proof(root, *built.proof);
  } catch (const std::exception& error) {
    built.error = error.what();
  }
  return built;
}

}  // namespace tolvar::agent::proof
