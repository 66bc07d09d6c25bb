/*
 * Decides how to show or deploy the project, and carries out the deploy on a background thread.
 * The slash handlers inspect the project, post messages and return an action with the command to
 * start. When approval is needed a deploy takes two calls: the first shows the command, the second
 * brings a confirmation word and gets the action. run_deploy_task has no access to App, so it
 * receives the command, root and language as arguments and reports through the event sink.
 */
#include "tui/commands/ship_commands.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "agent/adopt/dev_server.hpp"
#include "agent/proof/deploy.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/regular_file.hpp"
#include "core/slug.hpp"
#include "i18n/catalog.hpp"
#include "platform/program_lookup.hpp"
#include "tui/app/build_card.hpp"
#include "tui/app/delivery_lines.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/link_open.hpp"

namespace tolvar::tui {

namespace {

namespace fs = std::filesystem;
namespace proof = agent::proof;
namespace st = agent::state;
using Platform = proof::DeployTarget::Platform;

// The tool looked for first for a detected target.
std::string_view target_tool(Platform platform) {
  switch (platform) {
    case Platform::Vercel: return "vercel";
    case Platform::Netlify: return "netlify";
    case Platform::Fly: return "flyctl";
    case Platform::CloudflarePages: return "wrangler";
    case Platform::Docker: return "docker";
    case Platform::StaticHost: return "npx";
    case Platform::None: break;
  }
  // Reached for None. tool_on_path takes the empty name as not found, so the search goes on to the
  // common tools.
  return "";
}

bool tool_on_path(std::string_view tool) { return !tool.empty() && platform::find_on_path(tool).has_value(); }

// The target's own tool first, then the common ones in turn.
bool deploy_tool_found(Platform platform) {
  // The answer only picks which message slash_deploy shows; a missing tool does not stop the
  // deploy.
  if (tool_on_path(target_tool(platform))) return true;
  constexpr std::array<std::string_view, 5> kTools = {"vercel", "netlify", "wrangler", "flyctl", "docker"};
  return std::ranges::any_of(kTools, tool_on_path);
}

// The match is exact and case-sensitive: "yes" confirms, while "Yes" or "go now" does not.
bool is_confirmation(std::string_view word) {
  constexpr std::array<std::string_view, 6> kWords = {"y", "go", "yes", "confirm", "确认", "確認"};
  return std::ranges::find(kWords, word) != kWords.end();
}

// The "## Deploy command" the delivery notes recorded, if any.
std::optional<std::string> recorded_deploy_command(const App& app) {
  // The slug is sanitized to form the file name. If the notes cannot be read, slash_deploy falls
  // back to the command for the detected target.
  const fs::path notes = app.project_root / "output" / (sanitize_slug(app.slug) + "-delivery-notes.md");
  const std::optional<std::string> text = files::read_regular_text(notes);
  if (!text) return std::nullopt;
  return notes_section_value(*text, "Deploy command");
}

// The callback may be unset, which counts as no preview running.
bool preview_running(const App& app) { return app.preview_is_running && app.preview_is_running(); }

// Whether the project's run went all the way through delivery: its phases
// ran, so a missing preview or deploy target is what the project is, not a
// phase still to come.
bool run_delivered(const App& app) {
  const auto state = st::read_workflow_state(app.project_root);
  // A project without a readable workflow state counts as not delivered.
  return state && state->phase == st::phase_name(st::Phase::Delivery);
}

// The result is dropped because both callers also post the address, so the user can still open it
// by hand.
void open_quietly(const std::string& url) { (void)open_with_default_program(url); }

}  // namespace

// Tries the cheapest answer first: a running server, then a detected frontend, then a known
// address with a recorded run command, and last the address alone. The middle two return an action
// that starts a server; the others open the address directly.
Action slash_preview(App& app) {
  if (preview_running(app)) {
    if (const std::optional<std::string> url = preview_url(app)) {
      open_quietly(*url);
      say(app, ChatRole::System, "preview.already_running", {*url});
    }
    return none();
  }
  const std::optional<agent::adopt::DevServer> detected = agent::adopt::detect_frontend_dir(app.project_root);
  const std::optional<std::string> url = preview_url(app);
  if (detected) {
    // An address from preview_url wins over the detected server's own one.
    const std::string address = url.value_or(detected->url);
    say(app, ChatRole::Tolvar, "preview.detected", {detected->label, detected->start_command, address});
    return Action{Action::Preview{address, detected->start_command}};
  }
  // A stale record is treated as no command, so a known address is then opened without starting
  // anything.
  const std::optional<std::string> run_command = recorded_run_is_stale(app) ? std::nullopt : recorded_run_command(app);
  if (!url) {
    say(app, ChatRole::System, run_delivered(app) ? "preview.nothing_built" : "preview.none_yet");
    return none();
  }
  if (run_command) {
    say(app, ChatRole::Tolvar, "preview.starting", {*url, *run_command});
    return Action{Action::Preview{*url, *run_command}};
  }
  open_quietly(*url);
  say(app, ChatRole::System, "preview.opened", {*url});
  return none();
}

Action slash_deploy(App& app, std::string_view args) {
  const proof::DeployTarget target = proof::detect_deploy_target(app.project_root);
  const bool has_target = target.platform != Platform::None;
  say(app, ChatRole::System, deploy_tool_found(target.platform) ? "deploy.cli_ready" : "deploy.cli_missing");
  if (has_target) say(app, ChatRole::System, "deploy.detected", {proof::deploy_target_display_name(target.platform)});

  // The command in the delivery notes comes before the one derived from the target, so a project
  // with no detected target can still be deployed.
  std::optional<std::string> command = recorded_deploy_command(app);
  if (!command) command = proof::deploy_command(target);
  if (!command) {
    if (proof::generated_dockerfile_present(app.project_root))
      say(app, ChatRole::System, "deploy.generated_dockerfile");
    say(app, ChatRole::System, run_delivered(app) ? "deploy.none_in_project" : "deploy.no_command");
    return none();
  }
  // A deploy is a network action: it is confirmed under every tier.
  const st::TrustMode tier = effective_trust_tier(app);
  // The prefix is there for the check alone; the bare `*command` is what gets shown, remembered
  // and run. No project root is passed, unlike in the check after a confirmation.
  const bool needs_approval = st::requires_approval(tier, "git push (deploy) " + *command, "", std::nullopt);
  const bool confirmed = is_confirmation(args);
  if (!confirmed && needs_approval) {
    say(app, ChatRole::Tolvar, "deploy.confirm_preflight", {*command});
    return none();
  }
  if (confirmed) {
    const bool remembered = st::remember_project_approval(app.project_root, *command, "");
    // The running session sees a harmless shell rule at once.
    if (!st::requires_approval(st::TrustMode::Auto, *command, "", app.project_root) &&
        st::classify_action(*command, "") == st::ActionKind::Shell) {
      // The rule is added only for a command that is classed as Shell and passes the Auto tier
      // without approval; otherwise the ledger stays as it was.
      app.trust_ledger.allow_rules.insert("shell");
    }
    if (remembered) say(app, ChatRole::System, "trust.approval_remembered");
  }
  say(app, ChatRole::Tolvar, "deploy.starting", {*command});
  return Action{Action::Deploy{*command}};
}

void run_deploy_task(const std::string& command, const fs::path& project_root, const agent::events::EventSink& events,
                     i18n::Lang lang) {
  namespace ev = agent::events;
  events.emit(ev::Log{i18n::t_args_in(lang, "deploy.running", {command})});
  const std::string login_hint(i18n::t_in(lang, "deploy.login_hint"));
  const proof::DeployProof result = proof::run_deploy(project_root, command);
  if (result.status.deployed) {
    const std::string url = result.url ? *result.url : std::string(i18n::t_in(lang, "deploy.done_no_url"));
    events.emit(ev::Log{i18n::t_args_in(lang, "deploy.done", {url})});
  } else {
    // A result may carry no exit code, and a dash then takes its place in the message.
    const std::string code = result.exit_code ? std::to_string(*result.exit_code) : std::string("-");
    events.emit(ev::Log{i18n::t_args_in(lang, "deploy.failed", {code, result.status.reason, login_hint})});
  }
  try {
    // The proof is written for failed deploys as well as successful ones, and after the outcome
    // was logged, so an error here cannot hide that outcome.
    const fs::path written = proof::write_deploy_proof(project_root, result);
    events.emit(ev::Log{i18n::t_args_in(lang, "deploy.proof_written", {written.string()})});
  } catch (const std::exception&) {
    // The outcome was reported; a proof that cannot be written says nothing more.
  }
}

BackgroundTask start_deploy_task(std::string command, fs::path project_root, agent::events::EventSink events,
                                 i18n::Lang lang, std::function<void()> on_end) {
  // The task owns its command, root and sink by move, because the thread may still run after this
  // function's arguments are gone. The body ignores the stop token, so a deploy that has begun
  // runs until run_deploy returns.
  return BackgroundTask::start(
      [command = std::move(command), root = std::move(project_root), events = std::move(events), lang](std::stop_token) {
        run_deploy_task(command, root, events, lang);
      },
      std::move(on_end));
}

}  // namespace tolvar::tui
