#include "app/commands/deploy.hpp"

#include <fstream>
#include <ostream>

#include <fmt/format.h>

#include "agent/state/trust_mode.hpp"
#include "app/commands/command_helpers.hpp"
#include "app/confirm.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/time.hpp"
#include "governance/audit_log.hpp"
#include "i18n/catalog.hpp"
#include "i18n/lang.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDeployNotBuilt = "deploying is not part of this build yet: nothing was run";

json::Value optional_text(const std::optional<std::string>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

DeployServices default_deploy_services() {
  DeployServices services;
  // Target detection and the deploy run come with their own subsystem; until
  // then nothing is detected and nothing is deployed (or claimed).
  services.detect = [](const fs::path&) { return DetectedDeploy{}; };
  services.run_deploy = [](const fs::path&, const std::optional<std::string>& command) {
    DeployProof proof;
    proof.timestamp = timefmt::utc_now();
    proof.status.deployed = false;
    proof.status.reason = std::string(kDeployNotBuilt);
    proof.command = command;
    return proof;
  };
  services.write_proof = [](const fs::path& root, const DeployProof& proof) { return write_deploy_proof(root, proof); };
  services.confirm = [](std::string_view question) { return confirm_yes_no(question); };
  return services;
}

std::string render_deploy_proof(const DeployProof& proof) {
  json::Value doc = json::Value::object();
  doc["timestamp"] = proof.timestamp;
  doc["platform"] = json::Codec<DeployPlatform>::write(proof.platform);
  doc["status"] = json::Codec<DeployStatus>::write(proof.status);
  doc["command"] = optional_text(proof.command);
  doc["exit_code"] = proof.exit_code ? json::Value(*proof.exit_code) : json::Value(nullptr);
  doc["url"] = optional_text(proof.url);
  doc["duration_ms"] = proof.duration_ms ? json::Value(*proof.duration_ms) : json::Value(nullptr);
  doc["log_tail"] = proof.log_tail;
  return json::dump_pretty(doc);
}

fs::path write_deploy_proof(const fs::path& root, const DeployProof& proof) {
  const fs::path dir = root / ".tolvar" / "audit";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Error(fmt::format("create {}", dir.string()), {ec.message()});
  const fs::path path = dir / "deploy-proof.json";
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string text = render_deploy_proof(proof);
  file << text;
  file.close();
  if (!file) throw Error(fmt::format("write {}", path.string()), {"the file could not be written"});
  return path;
}

int run_deploy_command(const cmd::Deploy& args, CommandStreams io, const DeployServices& services) {
  const fs::path root = workspace_root(args.project_root);
  const i18n::Lang lang = i18n::current_lang();
  auto say = [&](std::string_view key, std::initializer_list<std::string_view> values) {
    io.out << i18n::t_args_in(lang, key, values) << "\n";
  };

  io.out << fmt::format("workspace: {}\n", root.string());
  const DetectedDeploy detected = services.detect(root);
  if (detected.target == DeployTargetKind::None && !args.command) {
    say("deploy.no_target", {});
    io.out.flush();
    return kExitSuccess;
  }
  say("deploy.detected", {deploy_target_display_name(detected.target)});
  const std::string command = args.command ? *args.command : detected.command;
  if (!command.empty()) say("deploy.confirm_preflight", {command});
  if (!args.run) {
    io.out.flush();
    return kExitSuccess;
  }

  // A deploy is a network action that cannot be undone: it needs approval
  // under every tier, and only `--yes` answers for the user.
  const std::string risk = fmt::format("git push (deploy) {}", command);
  const bool needs_approval = agent::state::requires_approval(agent::state::TrustMode::Auto, risk, "", std::nullopt);
  if (needs_approval && !args.yes) {
    io.out.flush();
    const bool confirmed = services.confirm(fmt::format(
        "About to run an IRREVERSIBLE network deploy:\n  {}\nProceed? 即将执行不可逆的网络部署,确认继续?", command));
    if (!confirmed) {
      io.out << "Deploy cancelled. 已取消部署。\n";
      (void)governance::append_tool_call_audit(root, "tolvar/cli.deploy", "", "block", "QK-FLOW-008",
                                               fmt::format("user declined irreversible deploy: {}", command), "");
      io.out.flush();
      return kExitSuccess;
    }
  }
  (void)governance::append_tool_call_audit(root, "tolvar/cli.deploy", "", "audit", "QK-FLOW-008",
                                           fmt::format("running irreversible deploy command: {}", command), "");

  say("deploy.running", {command});
  io.out.flush();
  const DeployProof proof = services.run_deploy(root, args.command);
  if (!proof.status.deployed) {
    const std::string code = proof.exit_code ? std::to_string(*proof.exit_code) : std::string("-");
    say("deploy.failed", {code, proof.status.reason, i18n::t_in(lang, "deploy.login_hint")});
  } else {
    say("deploy.done", {proof.url ? std::string_view(*proof.url) : i18n::t_in(lang, "deploy.done_no_url")});
  }
  try {
    const fs::path written = services.write_proof(root, proof);
    say("deploy.proof_written", {written.string()});
  } catch (const std::exception& error) {
    say("deploy.exec_failed", {command, error.what()});
  }
  io.out.flush();
  return kExitSuccess;
}

}  // namespace tolvar::app::commands
