/*
 * Reads the environment to choose program, time-out and flags, and builds the matching driver.
 * build_brain is the entry for a run: it takes the offline runtime without an id, or calls
 * driver_for and applies the caller's three settings before handing the driver over.
 */
#include "host/factory.hpp"

#include <mutex>

#include "core/env.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "host/claude.hpp"
#include "host/codex.hpp"
#include "host/opencode.hpp"
#include "platform/deadline.hpp"
#include "runtime/offline.hpp"

namespace tolvar::host {

std::uint64_t worker_timeout() {
  const auto value = env::get("TOLVAR_WORKER_TIMEOUT");
  if (!value) return 600;
  // Text that does not parse counts as unset, while "0" stays 0.
  return env::parse_u64(*value).value_or(600);
}

const std::string& claude_program() {
  static std::string program;
  static std::once_flag once;
  // The variable is read on the first call only; later changes to it have no effect in this
  // process. The returned reference stays valid because the string is static.
  std::call_once(once, [] {
    const auto value = env::get("TOLVAR_CLAUDE_BIN");
    program = value && !text::trim(*value).empty() ? std::string(text::trim(*value)) : "claude";
  });
  return program;
}

// " /opt/codex" names /opt/codex; a blank value names no program.
std::string base_program_from_env(const char* variable, std::string_view fallback) {
  const auto value = env::get(variable);
  return value && !text::trim(*value).empty() ? std::string(text::trim(*value)) : std::string(fallback);
}

std::unique_ptr<HostDriver> driver_for(std::string_view id) {
  // Read on each call, so a changed time-out reaches the next driver but not those already built.
  const auto timeout = std::chrono::duration_cast<std::chrono::seconds>(platform::saturating_seconds(worker_timeout()));
  if (id == "codex")
    return std::make_unique<CodexDriver>(base_program_from_env("TOLVAR_CODEX_BIN", "codex"),
                                         env::get("TOLVAR_CODEX_EXEC_SUBCMD").value_or("exec"), timeout);
  if (id == "claude-code")
    return std::make_unique<ClaudeCodeDriver>(claude_program(),
                                              env::get("TOLVAR_CLAUDE_PRINT_FLAG").value_or("--print"), timeout);
  if (id == "opencode")
    return std::make_unique<OpenCodeDriver>(base_program_from_env("TOLVAR_OPENCODE_BIN", "opencode"), timeout);
  // Ids match exactly, so "Codex" ends here too; callers must check for null.
  return nullptr;
}

std::unique_ptr<runtime::Runtime> build_brain(std::optional<std::string> base_id, bool continue_last,
                                              std::optional<std::string> session_id,
                                              const std::filesystem::path& workspace) {
  if (!base_id) return std::make_unique<runtime::OfflineRuntime>(false);
  std::unique_ptr<HostDriver> driver = driver_for(*base_id);
  // Checked before the setters below, which would otherwise be called through a null pointer.
  if (!driver) throw Error("unknown backend `" + *base_id + "`");
  driver->set_continue(continue_last);
  // The Codex driver ignores the session id, so passing one for it changes nothing.
  driver->set_session_id(std::move(session_id));
  driver->set_workspace(workspace);
  return driver;
}

}  // namespace tolvar::host
