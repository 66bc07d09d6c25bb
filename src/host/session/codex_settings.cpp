/*
 * Supplies what a Codex app-server session needs around its message traffic: the child process,
 * the time limits and the parameters of the opening requests. Ordinary threads take their sandbox
 * from a process-wide override, which the environment seeds on first use and the setter can
 * replace later; sandbox_mode turns that free text into one of three modes, and
 * thread_start_params derives the approval policy from it. Read-only threads bypass this path and
 * use fixed values. Of the two readers of replies, thread_id_of throws when its value is missing
 * and reported_version_line returns none.
 */
#include "host/session/codex_settings.hpp"

#include <algorithm>

#include <mutex>
#include <shared_mutex>

#include "core/env.hpp"
#include "core/text.hpp"
#include "host/base_floor.hpp"
#include "host/child_run.hpp"
#include "host/factory.hpp"
#include "host/session/fork_instructions.hpp"
#include "host/session/json_util.hpp"
#include "host/version_memory.hpp"

namespace tolvar::host::session::codex {

std::string codex_bin() {
  return base_program_from_env("TOLVAR_CODEX_BIN", "codex");
}

std::uint64_t handshake_timeout() { return env::seconds_trimmed("TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS", 30); }

std::uint64_t fork_reply_timeout() {
  // The handshake limit caps the fork limit: with the fork variable unset and the handshake set to
  // 5, min(10, 5) gives 5 seconds.
  return std::min(env::seconds_trimmed("TOLVAR_CODEX_FORK_REPLY_SECS", 10), handshake_timeout());
}

platform::Child spawn_app_server(const std::string& program, const std::filesystem::path& workspace) {
  SpawnParts parts = spawn_parts(program);
  platform::SpawnOptions options;
  options.program = parts.program;
  options.args = std::move(parts.leading_args);
  options.args.push_back(env::get("TOLVAR_CODEX_APP_SERVER_SUBCMD").value_or("app-server"));
  options.cwd = workspace;
  options.stdin_mode = platform::Stdio::Pipe;
  options.stdout_mode = platform::Stdio::Pipe;
  options.stderr_mode = platform::Stdio::Pipe;
  try {
    return spawn_base(options, workspace);
  } catch (const platform::SpawnError& e) {
    if (e.not_found()) throw SessionError::start("`" + program + "` not found on PATH");
    throw SessionError::start("failed to spawn `" + program + " app-server`: " + e.message());
  }
}

std::string path_text(const std::filesystem::path& path) { return text::decode_utf8_lossy(path.native()); }

nlohmann::json initialize_params() {
  return {{"clientInfo", {{"name", "tolvar"}, {"title", "Tolvar"}, {"version", "1.0.40"}}},
          {"capabilities", nlohmann::json::object()}};
}

std::optional<std::string> reported_version_line(const nlohmann::json& initialize_result) {
  if (!initialize_result.is_object()) return std::nullopt;
  const auto agent = initialize_result.find("userAgent");
  if (agent == initialize_result.end() || !agent->is_string()) return std::nullopt;
  const std::string& text = agent->get_ref<const std::string&>();
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(text).substr(slash + 1);
  // For "tolvar/0.177.3 (Debian 12.0.0; x86_64)" the rest starts at "0.177.3" and the first space
  // ends the word. With no space, find returns npos and substr takes the whole rest.
  const std::string_view word = rest.substr(0, rest.find(' '));
  if (!is_version_word(word)) return std::nullopt;
  return "codex-cli " + std::string(word);
}

nlohmann::json thread_start_params(const std::filesystem::path& workspace, const std::string& model,
                                   bool auto_approve) {
  // Read once, so that the approval policy and the sandbox sent below agree even if another thread
  // replaces the override meanwhile.
  const std::string mode = sandbox_mode();
  nlohmann::json params = nlohmann::json::object();
  params["cwd"] = path_text(workspace);
  params["approvalPolicy"] = (auto_approve || mode == "danger-full-access") ? "never" : "on-request";
  params["sandbox"] = mode;
  if (auto m = codex_model(model)) params["model"] = *m;
  return params;
}

nlohmann::json thread_resume_params(const std::string& thread_id, const std::filesystem::path& workspace,
                                    const std::string& model, bool auto_approve) {
  // Built on the start parameters, so a resumed thread follows the same sandbox, approval and
  // model rules as a new one.
  nlohmann::json params = thread_start_params(workspace, model, auto_approve);
  params["threadId"] = thread_id;
  return params;
}

namespace {

// Does not consult sandbox_mode, so an override of "danger-full-access" cannot widen a read-only
// thread.
nlohmann::json read_only_params(const std::filesystem::path& workspace, const std::string& model) {
  nlohmann::json params = {{"approvalPolicy", "never"}, {"cwd", path_text(workspace)}, {"sandbox", "read-only"}};
  if (auto m = codex_model(model)) params["model"] = *m;
  return params;
}

}  // namespace

// What the fresh thread goes without: sub-agents, goals, images and the web
// are no part of answering one read-only question, and their tools' schemas
// (more than half of the whole list) would be resent with every request.
// The command tool it reads files with stays.
nlohmann::json thread_start_params_readonly(const std::filesystem::path& workspace, const std::string& model) {
  nlohmann::json params = read_only_params(workspace, model);
  params["baseInstructions"] = kReadOnlyForkInstructions;
  params["config"] = {
      {"features", {{"goals", false}, {"image_generation", false}, {"multi_agent", false}, {"view_image", false}}},
      {"web_search", "disabled"}};
  return params;
}

nlohmann::json thread_fork_params(const std::string& parent, const std::filesystem::path& workspace,
                                  const std::string& model) {
  nlohmann::json params = read_only_params(workspace, model);
  params["threadId"] = parent;
  return params;
}

std::string thread_id_of(const nlohmann::json& result) {
  if (auto id = string_member(member(result, "thread"), "id")) return *id;
  throw SessionError::start("codex thread/start: result missing thread.id");
}

namespace {

struct SandboxOverride {
  std::shared_mutex mutex;
  std::optional<std::string> value;
};

SandboxOverride& override_slot() {
  // Initialised once, on the first call, even when several threads race for it. The environment is
  // read just then, so a later change to the variable has no effect. As the slot is never
  // destroyed, code running during process exit can still use it.
  static SandboxOverride* slot = [] {
    auto* s = new SandboxOverride;  // lives for the whole process
    if (auto seeded = env::get("TOLVAR_CODEX_SANDBOX"); seeded && !text::trim(*seeded).empty()) s->value = seeded;
    return s;
  }();
  return *slot;
}

}  // namespace

void set_sandbox_override(std::optional<std::string> value) {
  auto& slot = override_slot();
  std::unique_lock lock(slot.mutex);
  // Clearing does not bring back the environment's value: after a blank text sandbox_mode falls to
  // "workspace-write".
  if (value && !text::trim(*value).empty()) slot.value = std::move(value);
  else slot.value.reset();
}

std::optional<std::string> sandbox_override() {
  auto& slot = override_slot();
  std::shared_lock lock(slot.mutex);
  return slot.value;
}

// The text " Danger_Full " is trimmed, lowered and turned into "danger-full", which selects
// "danger-full-access". An unknown word ends as "workspace-write", so a misspelling cannot lift
// the sandbox.
std::string sandbox_mode() {
  const auto value = sandbox_override();
  if (!value || text::trim(*value).empty()) return "workspace-write";
  std::string norm = text::to_lower_ascii(text::trim(*value));
  for (char& c : norm)
    if (c == '_') c = '-';
  if (norm == "readonly" || norm == "read-only") return "read-only";
  if (norm == "danger-full" || norm == "full-access" || norm == "danger-full-access") return "danger-full-access";
  return "workspace-write";
}

std::optional<std::string> codex_model(const std::string& model) {
  const std::string trimmed(text::trim(model));
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = text::to_lower_ascii(trimmed);
  // Searching back from position 0 tests the prefix alone. The test uses the lowered copy but the
  // caller's spelling is returned: " GPT-x " gives "GPT-x", while "my-gpt" gives none.
  const auto starts = [&](std::string_view p) { return lower.rfind(p, 0) == 0; };
  if (starts("gpt") || starts("codex") || starts("o1") || starts("o3") || starts("o4")) return trimmed;
  return std::nullopt;
}

}  // namespace tolvar::host::session::codex
