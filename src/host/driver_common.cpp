/*
 * Holds the shared groundwork of the drivers: the permission switch, the process-wide hook
 * program, the common run request and the capped text buffer.
 */
#include "host/driver_common.hpp"

#include <mutex>

#include "core/env.hpp"
#include "core/text.hpp"
#include "host/child_run.hpp"
#include "platform/deadline.hpp"
#include "runtime/prompt_bytes.hpp"

namespace tolvar::host {

namespace {

// A local static is built on first use, so callers need not care about initialisation order across
// files.
std::mutex& hook_program_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::filesystem::path>& hook_program_slot() {
  static std::optional<std::filesystem::path> program;
  return program;
}

}  // namespace

bool skip_permissions() {
  // The off switch is read first, so it wins when both variables are "1".
  const auto off = env::get("TOLVAR_NO_SKIP_PERMS");
  if (off && *off == "1") return false;
  const auto on = env::get(std::string(kSkipPermsVariable).c_str());
  return on && *on == "1";
}

void set_hook_program(std::optional<std::filesystem::path> program) {
  std::lock_guard lock(hook_program_mutex());
  hook_program_slot() = std::move(program);
}

std::optional<std::filesystem::path> hook_program() {
  std::lock_guard lock(hook_program_mutex());
  // Returns a copy made under the lock, so a later set_hook_program cannot change it in the
  // caller's hands.
  return hook_program_slot();
}

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::filesystem::path run_directory(const DriverSettings& settings) {
  return settings.workspace ? *settings.workspace : default_workspace();
}

RunRequest base_request(const DriverSettings& settings, std::vector<std::string> args, std::string prompt,
                        std::stop_token stop) {
  RunRequest request;
  request.timeout = platform::saturating_wait(settings.timeout);
  request.program = settings.binary;
  request.args = std::move(args);
  // The size must be taken before the prompt is moved away on the next line.
  runtime::count_prompt(settings.prompts, runtime::PromptKind::SingleShot, prompt.size());
  request.prompt = std::move(prompt);
  request.cwd = run_directory(settings);
  request.governed_root = request.cwd;
  request.stop = std::move(stop);
  return request;
}

void BoundedText::append(std::string_view piece) {
  if (text_.size() >= cap_) return;
  if (text_.size() + piece.size() <= cap_) {
    text_ += piece;
    return;
  }
  // With a cap of 10 and 8 bytes held, a 5-byte piece adds at most its first 2.
  text_ += text::truncate_bytes(piece, cap_ - text_.size());
}

}  // namespace tolvar::host
