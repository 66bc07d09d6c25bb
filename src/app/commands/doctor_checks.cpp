#include "app/commands/doctor_checks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "agent/state/manifest.hpp"
#include "agent/state/user_config.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/commands/claude_hooks.hpp"
#include "app/commands/spec.hpp"
#include "app/user_locale.hpp"
#include "core/env.hpp"
#include "core/json/reader.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "host/base_floor.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "platform/parallel_for.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;
using agent::state::kSpecVersion;

namespace {

constexpr std::string_view kBaseIds[] = {"claude-code", "codex", "opencode"};
constexpr std::string_view kDeployClis[] = {"vercel", "netlify", "wrangler"};
constexpr const char* kClaudeCredentialVariables[] = {"CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_API_KEY",
                                                      "ANTHROPIC_AUTH_TOKEN",    "CLAUDE_CODE_USE_BEDROCK",
                                                      "CLAUDE_CODE_USE_VERTEX",  "CLAUDE_CODE_USE_FOUNDRY"};
constexpr std::string_view kHookSuffixes[] = {"hook pre-write", "hook pre-bash", "hook tool-audit"};
constexpr std::size_t kProbeGroupSize = 5;

DoctorCheck pass(std::string_view name, std::string detail) {
  return {std::string(name), std::move(detail), kCheckPass};
}
DoctorCheck warn(std::string_view name, std::string detail) {
  return {std::string(name), std::move(detail), kCheckWarn};
}

std::string doctor_shown(const fs::path& path) { return path.string(); }

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

// The document, or the reader's error text ("… at line L column C").
std::variant<json::Value, std::string> parse_json(std::string_view text) {
  try {
    json::JsonReader reader(text);
    json::Value value = reader.read_any();
    reader.finish();
    return value;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

using json::member;

// The number of members of the object `name` of `document`; 0 otherwise.
std::size_t object_member_count(const json::Value& document, std::string_view name) {
  const json::Value* found = member(document, name);
  return found && found->is_object() ? found->size() : 0;
}

bool is_regular_file_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_directory_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string system_error_text(int error) { return std::generic_category().message(error); }

// Creates or truncates the probe, writes "ok", flushes it to disk and
// deletes it; the error text of the first step that fails. A link in the
// probe's place is refused rather than followed, so the check never
// truncates a file elsewhere, and a FIFO there cannot block the open.
std::optional<std::string> write_and_delete_probe(const fs::path& probe) {
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return system_error_text(errno);
  std::optional<std::string> failure;
  constexpr std::string_view kContent = "ok";
  std::size_t written = 0;
  while (!failure && written < kContent.size()) {
    const ssize_t n = ::write(fd, kContent.data() + written, kContent.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure = system_error_text(n < 0 ? errno : EIO);
    else written += static_cast<std::size_t>(n);
  }
  if (!failure && ::fsync(fd) != 0) failure = system_error_text(errno);
  if (::close(fd) != 0 && !failure) failure = system_error_text(errno);
  if (failure) return failure;
  if (::unlink(probe.c_str()) != 0) return system_error_text(errno);
  return std::nullopt;
}

host::ProbeOutcome probe_guarded(const host::HostDriver& driver) {
  try {
    return driver.probe();
  } catch (const std::exception& e) {
    return {host::ProbeOutcome::Failed{e.what()}};
  } catch (...) {
    return {host::ProbeOutcome::Failed{"unknown failure"}};
  }
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  return fmt::format("{}", fmt::join(items, separator));
}

// The program part of a hook command: the trimmed command without the
// trailing "hook <check>" and the white space before it. No quotes are removed.
std::string_view hook_program(std::string_view command) {
  const std::string_view trimmed = text::trim(command);
  for (std::string_view suffix : kHookSuffixes)
    if (trimmed.ends_with(suffix)) return text::trim_end(trimmed.substr(0, trimmed.size() - suffix.size()));
  return trimmed;
}

bool hook_program_resolves(std::string_view program) {
  if (program.empty()) return false;
  const fs::path path{std::string(program)};
  if (program.find('\\') != std::string_view::npos || path.is_absolute()) return is_regular_file_followed(path);
  return exe_on_path(program);
}

// The first command of `hooks.PreToolUse[*].hooks[*].command`, in document
// order, that is one of the system's hook commands.
std::optional<std::string> registered_hook_command(const json::Value& settings) {
  const json::Value* hooks = member(settings, "hooks");
  const json::Value* pre = hooks ? member(*hooks, "PreToolUse") : nullptr;
  if (!pre || !pre->is_array()) return std::nullopt;
  for (const json::Value& group : *pre) {
    const json::Value* inner = member(group, "hooks");
    if (!inner || !inner->is_array()) continue;
    for (const json::Value& hook : *inner) {
      const json::Value* command = member(hook, "command");
      if (!command || !command->is_string()) continue;
      const auto& text = command->get_ref<const std::string&>();
      if (is_tolvar_hook_command(text, std::nullopt)) return text;
    }
  }
  return std::nullopt;
}

// The first entry of `dir`, in listing order, whose valid UTF-8 name
// contains "delivery-notes".
std::optional<fs::path> find_delivery_notes(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (text::is_valid_utf8(name) && name.find("delivery-notes") != std::string::npos) return it->path();
  }
  return std::nullopt;
}

std::size_t count_directories(const fs::path& dir) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (is_directory_followed(it->path())) ++count;
  return count;
}

}  // namespace

bool exe_on_path(std::string_view name) { return platform::find_on_path(name).has_value(); }

DoctorCheck check_binary_identity() {
  return pass("binary identity", fmt::format("tolvar {}, conformant to {}", kVersion, kSpecVersion));
}

DoctorCheck check_embedded_spec(std::string_view document) {
  constexpr std::string_view kName = "embedded spec markdown";
  if (document.find(kSpecVersion) != std::string_view::npos)
    return pass(kName, fmt::format("{} bytes, carries SPEC_VERSION marker", document.size()));
  return warn(kName, fmt::format("embedded spec lacks the SPEC_VERSION marker ({} bytes)", document.size()));
}

DoctorCheck check_workspace_writable(const fs::path& root) {
  constexpr std::string_view kName = "workspace writable";
  if (const auto failure = write_and_delete_probe(root / kDoctorProbeFile))
    return {std::string(kName), fmt::format("{} ({})", *failure, doctor_shown(root)), kCheckFail};
  return pass(kName, fmt::format("write + delete OK at {}", doctor_shown(root)));
}

DoctorCheck check_manifest(const fs::path& root) {
  constexpr std::string_view kName = "spec manifest (QK-META-001)";
  const auto manifest = agent::state::load_manifest(root);
  if (!manifest) return warn(kName, "no tolvar.yaml \xE2\x80\x94 run `tolvar init` to declare conformance");
  if (manifest->version == kSpecVersion)
    return pass(kName, fmt::format("tolvar.yaml present: level {}, profile {}",
                                   agent::state::spec_level_name(manifest->level),
                                   agent::state::spec_profile_name(manifest->profile)));
  return warn(kName, fmt::format("tolvar.yaml declares spec `{}` but this binary speaks `{}`", manifest->version,
                                 kSpecVersion));
}

std::vector<BaseProbe> probe_bases(const std::vector<const host::HostDriver*>& drivers) {
  std::vector<BaseProbe> probes(drivers.size());
  for (std::size_t start = 0; start < drivers.size(); start += kProbeGroupSize) {
    const std::size_t count = std::min(kProbeGroupSize, drivers.size() - start);
    platform::parallel_for(count, count, [&](std::size_t i) {
      const host::HostDriver& driver = *drivers[start + i];
      probes[start + i] = {driver.id(), probe_guarded(driver)};
    });
  }
  return probes;
}

DoctorCheck summarize_bases(const std::vector<BaseProbe>& probes) {
  constexpr std::string_view kName = "AI host backends";
  std::vector<std::string> detected, unhealthy;
  for (const auto& [id, outcome] : probes) {
    if (std::holds_alternative<host::ProbeOutcome::Installed>(outcome.value)) detected.push_back(id);
    else if (std::holds_alternative<host::ProbeOutcome::Failed>(outcome.value)) unhealthy.push_back(id);
  }
  if (!detected.empty()) {
    std::string detail = fmt::format(
        "{} backend(s) detected: {}. Use --backend {} for real AI generation. (Login is verified when a run starts "
        "\xE2\x80\x94 make sure you've logged into the CLI.)",
        detected.size(), joined(detected, ", "), detected.front());
    if (!unhealthy.empty()) detail += fmt::format(" Also found but unhealthy: {}.", joined(unhealthy, ", "));
    return pass(kName, std::move(detail));
  }
  std::string detail =
      "No base CLI (claude / codex / opencode) detected. Install one and log in \xE2\x80\x94 it brings its OWN model "
      "(your login or your own API). Without a base, Tolvar falls back to offline templates.";
  if (!unhealthy.empty())
    detail += fmt::format(
        " Found but not responding to --version: {} (reinstall / check PATH, or set TOLVAR_<NAME>_BIN).",
        joined(unhealthy, ", "));
  return warn(kName, std::move(detail));
}

DoctorCheck check_ai_backends() {
  std::vector<std::unique_ptr<host::HostDriver>> owned;
  for (std::string_view id : kBaseIds)
    if (auto driver = host::driver_for(id)) owned.push_back(std::move(driver));
  std::vector<const host::HostDriver*> drivers;
  for (const auto& driver : owned) drivers.push_back(driver.get());
  return summarize_bases(probe_bases(drivers));
}

DoctorCheck check_claude_noninteractive_auth() {
  constexpr std::string_view kName = "Claude non-interactive auth";
  const agent::state::UserConfig config = agent::state::load_user_config();
  if (!config.backend) return pass(kName, "not applicable \xE2\x80\x94 no backend selected yet");
  if (*config.backend != "claude-code")
    return pass(kName, fmt::format("not applicable \xE2\x80\x94 selected backend is `{}`", *config.backend));
  for (const char* variable : kClaudeCredentialVariables) {
    // Only the presence of a credential is tested; its value is never shown.
    const auto value = env::get(variable);
    if (value && !is_blank(*value))
      return pass(kName, fmt::format("{} is set \xE2\x80\x94 Tolvar's non-interactive `claude` calls can "
                                     "authenticate.",
                                     variable));
  }
  return warn(kName,
              "CLAUDE_CODE_OAUTH_TOKEN is not set. Tolvar drives `claude` NON-INTERACTIVELY (`claude --print "
              "\xE2\x80\xA6`), which needs a long-lived token \xE2\x80\x94 an interactive `claude login` alone can "
              "still return `401 Invalid authentication credentials` on Tolvar's background calls. Fix: run `claude "
              "setup-token` to mint a long-lived token, then export CLAUDE_CODE_OAUTH_TOKEN=<token> (add it to your "
              "shell rc, e.g. ~/.zshrc / ~/.bashrc, so it persists across sessions).");
}

DoctorCheck check_git() {
  constexpr std::string_view kName = "git (file checkpoints)";
  if (exe_on_path("git")) return pass(kName, "found \xE2\x80\x94 /checkpoint and /rewind are available");
  return warn(kName,
              "git not on PATH \xE2\x80\x94 phase-level file checkpoints (/checkpoint, /rewind) are disabled. Install "
              "git to enable them.");
}

DoctorCheck check_user_config() {
  constexpr std::string_view kName = "user config";
  const fs::path path = agent::state::user_config_path();
  const auto read = agent::state::read_user_config_strict(path);
  if (const auto* error = std::get_if<std::string>(&read))
    return warn(kName, fmt::format("config.toml is corrupt ({}) \xE2\x80\x94 Tolvar would reset to defaults and lose "
                                   "your backend / model. Fix or delete {}.",
                                   *error, doctor_shown(path)));
  if (is_regular_file_followed(path)) return pass(kName, fmt::format("valid: {}", doctor_shown(path)));
  return pass(kName, "none yet \xE2\x80\x94 the first run will create it");
}

DoctorCheck check_interface_language() {
  constexpr std::string_view kName = "language";
  const i18n::LocaleChoice choice = resolve_user_locale();
  const std::string code(i18n::code(i18n::current_lang()));
  switch (choice.source) {
    case i18n::LocaleSource::Config:
      return pass(kName, i18n::t_args("doctor.lang_config", {code, choice.detail, doctor_shown(agent::state::user_config_path())}));
    case i18n::LocaleSource::Environment:
      return pass(kName, i18n::t_args("doctor.lang_env", {code, choice.detail}));
    case i18n::LocaleSource::Default:
      break;
  }
  const std::string why = choice.detail.empty() ? std::string(i18n::t("doctor.lang_no_locale"))
                                                : i18n::t_args("doctor.lang_unknown_locale", {choice.detail});
  return pass(kName, i18n::t_args("doctor.lang_default", {code, why}));
}

DoctorCheck check_claude_hook(const fs::path& root) {
  constexpr std::string_view kName = "Claude Code hook";
  const fs::path settings = root / ".claude" / "settings.json";
  if (!is_regular_file_followed(settings))
    return pass(kName, "no .claude/settings.json (real-time governance off; quality-gate hard block still active)");
  const auto content = files::read_regular_text(settings);
  if (!content) return warn(kName, ".claude/settings.json exists but is unreadable");
  const auto parsed = parse_json(*content);
  const auto* document = std::get_if<json::Value>(&parsed);
  if (!document)
    return warn(kName,
                ".claude/settings.json exists but is not valid JSON \xE2\x80\x94 the PreToolUse hook cannot be "
                "confirmed. Fix the JSON, then run `tolvar install --host claude-code`.");
  const auto command = registered_hook_command(*document);
  if (!command)
    return warn(kName,
                ".claude/settings.json exists but the Tolvar PreToolUse hook is not registered. Run `tolvar install "
                "--host claude-code` for real-time emoji/color/slop interception.");
  if (hook_program_resolves(hook_program(*command)))
    return pass(kName, "PreToolUse governance hook registered (QK-CODE-001/002/005 enforced at write time)");
  return warn(kName,
              ".claude/settings.json registers the Tolvar PreToolUse hook but its command does not resolve to an "
              "existing binary (stale path after an upgrade/move). Run `tolvar install --host claude-code` to repair "
              "it.");
}

DoctorCheck check_base_floor() {
  constexpr std::string_view kName = "base floor";
  const host::BaseFloorStatus status = host::base_floor_status();
  if (status.kernel)
    return pass(kName,
                "kernel floor \xE2\x80\x94 governance files (.tolvar/rules.toml, .tolvar/trust.json, .tolvarrc, "
                ".claude/settings*.json, .git/hooks) are read-only to every base and what it starts (user + mount "
                "namespaces); the watch also puts back audit rows after each call");
  return warn(kName, fmt::format("checking only ({}) \xE2\x80\x94 a base's changes to governance files and audit "
                                 "rows are put back after each tool call and turn, not refused as they happen",
                                 status.reason));
}

bool has_concrete_deploy_command(std::string_view notes) {
  constexpr std::string_view kHeading = "## Deploy command";
  const std::size_t first = notes.find(kHeading);
  if (first == std::string_view::npos) return false;
  std::string_view section = notes.substr(first + kHeading.size());
  if (const std::size_t second = section.find(kHeading); second != std::string_view::npos)
    section = section.substr(0, second);
  std::size_t pos = 0;
  while (const auto line = text::next_line(section, pos)) {
    const std::string_view trimmed = text::trim(*line);
    if (trimmed.starts_with("## ")) break;
    // Placeholder lines such as "_(exact command …)_" are not a command.
    if (!trimmed.empty() && !trimmed.starts_with('_')) return true;
  }
  return false;
}

DoctorCheck check_deploy_readiness(const fs::path& root) {
  constexpr std::string_view kName = "Deployment readiness";
  const fs::path output = root / "output";
  if (!is_directory_followed(output))
    return pass(kName, "no run yet (run `tolvar` and enter a requirement to start)");
  const auto notes_path = find_delivery_notes(output);
  if (!notes_path) return pass(kName, "pipeline has not reached delivery phase yet");
  const bool has_command = has_concrete_deploy_command(files::read_regular_text(*notes_path).value_or(std::string()));
  std::optional<std::string_view> cli;
  for (std::string_view candidate : kDeployClis) {
    if (exe_on_path(candidate)) {
      cli = candidate;
      break;
    }
  }
  std::string detail = has_command ? "delivery notes have a deploy command; "
                                   : "delivery notes missing a concrete deploy command; ";
  detail += cli ? fmt::format("`{}` on PATH (run /deploy to ship)", *cli)
                : std::string("no deploy CLI (vercel/netlify/wrangler) on PATH \xE2\x80\x94 install one to /deploy, or "
                              "run the recorded command manually");
  return has_command && cli ? pass(kName, std::move(detail)) : warn(kName, std::move(detail));
}

DoctorCheck check_ecosystem(const fs::path& root) {
  constexpr std::string_view kName = "Ecosystem (MCP/Skill/Knowledge)";
  std::vector<std::string> working, problems;

  if (const auto mcp = files::read_regular_text(root / ".mcp.json"); mcp && !is_blank(*mcp)) {
    const auto parsed = parse_json(*mcp);
    if (const auto* error = std::get_if<std::string>(&parsed))
      problems.push_back(fmt::format(
          ".mcp.json exists but isn't valid JSON ({}) \xE2\x80\x94 the host will load NO MCP servers from it; fix or "
          "remove it",
          *error));
    else if (const std::size_t n = object_member_count(std::get<json::Value>(parsed), "mcpServers"); n > 0)
      working.push_back(fmt::format("{} MCP server(s) configured (.mcp.json)", n));
  }

  if (const std::size_t n = count_directories(root / ".tolvar" / "skills"); n > 0)
    working.push_back(fmt::format("{} skill(s) installed (.tolvar/skills/)", n));

  if (const auto knowledge = files::read_regular_text(root / ".tolvar" / "knowledge.json"); knowledge && !is_blank(*knowledge)) {
    const auto parsed = parse_json(*knowledge);
    if (const auto* error = std::get_if<std::string>(&parsed))
      problems.push_back(fmt::format(
          ".tolvar/knowledge.json is corrupt ({}) \xE2\x80\x94 custom knowledge won't load; fix or remove it", *error));
    else if (const std::size_t n = object_member_count(std::get<json::Value>(parsed), "entries"); n > 0)
      working.push_back(fmt::format("{} custom knowledge set(s)", n));
  }

  if (!problems.empty()) {
    std::string detail = joined(problems, "; ");
    if (!working.empty()) detail += fmt::format(" (working: {})", joined(working, "; "));
    return warn(kName, std::move(detail));
  }
  if (!working.empty()) return pass(kName, joined(working, "; "));
  return pass(kName,
              "no extensions configured. Use `tolvar mcp-manage install` / `skill install` / `knowledge-manage add` "
              "to extend.");
}

}  // namespace tolvar::app::commands
