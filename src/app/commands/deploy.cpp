/*
 * Shows what a deploy would do and, with `--run`, carries it out after approval.
 * `run_deploy_command` works through a `DeployServices` table, so detection, the deploy itself,
 * the proof file and the question can each be replaced. Control leaves early when no target and no
 * override exist, when `--run` is absent, and when the user declines. The outcome of a deploy is
 * told in the printed text and the proof, while the command itself returns success.
 */
#include "app/commands/deploy.hpp"

#include <ostream>

#include <fmt/format.h>

#include "agent/proof/deploy.hpp"
#include "agent/state/trust_mode.hpp"
#include "app/commands/command_helpers.hpp"
#include "app/confirm.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "i18n/catalog.hpp"
#include "i18n/lang.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;

// The lambdas adapt the real functions to the signatures of the table; they capture nothing, so
// the table may outlive this call.
DeployServices default_deploy_services() {
  DeployServices services;
  services.detect = detect_deploy;
  services.run_deploy = [](const fs::path& root, const std::optional<std::string>& command) {
    return agent::proof::run_deploy(root, command);
  };
  services.write_proof = [](const fs::path& root, const DeployProof& proof) { return write_deploy_proof(root, proof); };
  services.confirm = [](std::string_view question) { return confirm_yes_no(question); };
  return services;
}

int run_deploy_command(const cmd::Deploy& args, CommandStreams io, const DeployServices& services) {
  const fs::path root = workspace_root(args.project_root);
  const i18n::Lang lang = i18n::current_lang();
  // Uses the language read once above, so the lines printed through it agree with each other for
  // the whole command.
  auto say = [&](std::string_view key, std::initializer_list<std::string_view> values) {
    io.out << i18n::t_args_in(lang, key, values) << "\n";
  };

  say("verify.workspace_line", {root.string()});
  // An override of white space only is no override: the detected default runs.
  std::optional<std::string> override_command;
  // "  vercel --prod " is stored as "vercel --prod", while "   " leaves the override empty.
  if (args.command && !text::trim(*args.command).empty()) override_command = std::string(text::trim(*args.command));
  const DetectedDeploy detected = services.detect(root);
  // An override is enough to go on without a detected target; `detected.command` is then not used.
  if (detected.target == DeployTargetKind::None && !override_command) {
    say("deploy.no_target", {});
    if (agent::proof::generated_dockerfile_present(root)) say("deploy.generated_dockerfile", {});
    if (args.run) {
      // Asked to deploy: what happened (nothing, and why) is recorded as
      // the deploy's proof like any other outcome.
      const DeployProof proof = services.run_deploy(root, std::nullopt);
      // A proof that cannot be written is reported as a line of output and does not turn the
      // command into an error. There is no command to name here, hence the "-".
      try {
        say("deploy.proof_written", {services.write_proof(root, proof).string()});
      } catch (const std::exception& error) {
        say("deploy.exec_failed", {"-", error.what()});
      }
    }
    io.out.flush();
    return kExitSuccess;
  }
  say("deploy.detected", {deploy_target_display_name(detected.target)});
  const std::string command = override_command ? *override_command : detected.command;
  if (!command.empty()) say("deploy.cli_confirm_preflight", {command});
  if (!args.run) {
    io.out.flush();
    return kExitSuccess;
  }

  // A deploy is a network action that cannot be undone: it needs approval
  // under every tier, and only `--yes` answers for the user.
  const std::string risk = fmt::format("git push (deploy) {}", command);
  // The text in `risk` is only classified, not executed; the deploy below gets the override or
  // nothing.
  const bool needs_approval = agent::state::requires_approval(agent::state::TrustMode::Auto, risk, "", std::nullopt);
  if (needs_approval && !args.yes) {
    // Flushed before the question, so that the command and checklist are on the screen when the
    // user has to decide.
    io.out.flush();
    const bool confirmed = services.confirm(i18n::t_args("deploy.confirm_irreversible", {command}));
    if (!confirmed) {
      io.out << i18n::t("deploy.cancelled") << "\n";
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
  // Passes the override and not `command`: with nullopt the service picks its own default.
  const DeployProof proof = services.run_deploy(root, override_command);
  if (!proof.status.deployed) {
    // A deploy may end without an exit code, which is shown as "-".
    const std::string code = proof.exit_code ? std::to_string(*proof.exit_code) : std::string("-");
    say("deploy.failed", {code, proof.status.reason, i18n::t_in(lang, "deploy.cli_login_hint")});
  } else {
    say("deploy.done", {proof.url ? std::string_view(*proof.url) : i18n::t_in(lang, "deploy.done_no_url")});
  }
  // The deploy has already happened at this point, so a failure to write its proof is printed and
  // must not hide the outcome reported above.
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
