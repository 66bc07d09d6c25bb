#pragma once

// `tolvar deploy`: finds where the built app would be deployed, shows the
// command it would run with the pre-deploy checklist and, only with `--run`,
// runs it after an explicit confirmation (skipped by `--yes`), reports the
// outcome and writes the deploy proof. Each run or decline is audited.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/proof/deploy.hpp"
#include "app/command.hpp"
#include "app/commands/run_support.hpp"
#include "app/commands/verify.hpp"

namespace tolvar::app::commands {

struct DeployServices {
  // The target found in the workspace and its default command (empty for none).
  std::function<DetectedDeploy(const std::filesystem::path& root)> detect;
  // Deploys (with the given command, or one it chooses); never fails: every
  // problem is a not-deployed proof.
  std::function<DeployProof(const std::filesystem::path& root, const std::optional<std::string>& command)> run_deploy;
  // Writes `.tolvar/audit/deploy-proof.json`; the path, or throws `Error`.
  std::function<std::filesystem::path(const std::filesystem::path& root, const DeployProof& proof)> write_proof;
  // Asks a yes/no question; only an explicit yes confirms.
  std::function<bool(std::string_view question)> confirm;
};
DeployServices default_deploy_services();

using agent::proof::render_deploy_proof;
using agent::proof::write_deploy_proof;

int run_deploy_command(const cmd::Deploy& args, CommandStreams io,
                       const DeployServices& services = default_deploy_services());

}  // namespace tolvar::app::commands
