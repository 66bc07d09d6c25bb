#include "host/session/claude_args.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "core/env.hpp"
#include "core/ids.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "host/capped_run.hpp"
#include "host/session/fork_instructions.hpp"
#include "host/session/pipe_io.hpp"

namespace tolvar::host::session::claude {

namespace {

constexpr std::size_t kBudgetMargin = 512;
constexpr int kFileAttempts = 8;
// The tools a fork of the conversation may run, and the only tool a fresh fork has.
constexpr const char* kForkTools = "Read,Grep,Glob";
constexpr const char* kFreshForkTools = "Read";

std::vector<std::string> stream_json_head() {
  return {"--print",          "--input-format", "stream-json", "--output-format", "stream-json",
          "--include-partial-messages", "--verbose"};
}

std::vector<std::string> session_args(const char* id_flag, const std::string& session_id,
                                      const std::optional<std::string>& system, bool auto_approve,
                                      std::optional<std::uint32_t> max_turns) {
  auto args = stream_json_head();
  // Without "--permission-prompt-tool stdio" Claude Code denies every tool
  // outside the allowed list on its own, and no permission request ever
  // reaches the control channel to be governed.
  args.insert(args.end(), {id_flag, session_id, "--permission-mode", claude_permission_mode(auto_approve),
                           "--allowedTools", auto_approve ? "Read,Edit,Write,Bash" : "Read",
                           "--permission-prompt-tool", "stdio"});
  push_max_turns(args, max_turns);
  if (system && !system->empty()) args.insert(args.end(), {"--append-system-prompt", *system});
  return args;
}

// Writes `text` to a new private file; the path, or nothing with errno set.
std::optional<std::filesystem::path> write_private_file(const std::string& text) {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  for (int attempt = 0; attempt < kFileAttempts; ++attempt) {
    const auto path = dir / ("tolvar-firmware-" + new_uuid() + ".txt");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    const bool ok = write_all(fd, text);
    const int saved = errno;
    ::close(fd);
    if (!ok) {
      ::unlink(path.c_str());
      errno = saved;
      return std::nullopt;
    }
    return path;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace

std::string claude_permission_mode(bool auto_approve) {
  // An unset variable and an empty one mean the same: no override.
  const std::string value = env::get("TOLVAR_CLAUDE_PERMISSION_MODE").value_or("");
  if (auto_approve) return value.empty() ? "acceptEdits" : value;
  if (value.empty() || text::to_lower_ascii(value) == "plan") return "default";
  return value;
}

void push_max_turns(std::vector<std::string>& args, std::optional<std::uint32_t> max_turns) {
  if (!max_turns) return;
  args.push_back("--max-turns");
  args.push_back(std::to_string(*max_turns));
}

std::vector<std::string> open_session_args(const std::string& session_id, const std::optional<std::string>& system,
                                           bool auto_approve, std::optional<std::uint32_t> max_turns) {
  return session_args("--session-id", session_id, system, auto_approve, max_turns);
}

std::vector<std::string> resume_session_args(const std::string& session_id, const std::optional<std::string>& system,
                                             bool auto_approve, std::optional<std::uint32_t> max_turns) {
  return session_args("--resume", session_id, system, auto_approve, max_turns);
}

// A fresh fork is offered the file reader alone and a short system prompt of
// its own: the default prompt and the whole tool list would be resent with
// each of its requests, and its question states what it needs. With no tool
// that writes or runs anything it is read-only by construction, so it needs
// no plan mode, whose added instructions every request would also carry.
// (A fork of the parent's conversation keeps the parent's prompt and tools:
// its history holds calls of those tools, and the prompt recorded with the
// conversation is resent whatever a later start says; plan mode keeps it
// read-only.)
std::vector<std::string> fork_session_args(const std::string& session_id) {
  auto args = stream_json_head();
  args.insert(args.end(), {"--session-id", session_id, "--permission-mode", "default", "--tools", kFreshForkTools,
                           "--allowedTools", kFreshForkTools, "--system-prompt", kReadOnlyForkInstructions,
                           "--max-turns", "20"});
  return args;
}

std::vector<std::string> resume_fork_args(const std::string& parent_session_id) {
  auto args = stream_json_head();
  args.insert(args.end(), {"--resume", parent_session_id, "--fork-session", "--permission-mode", "plan",
                           "--allowedTools", kForkTools, "--max-turns", "20"});
  return args;
}

FittedArgs fit_command_line(const std::string& program, const std::vector<std::string>& leading,
                            std::vector<std::string> args) {
  std::uint64_t estimate = program.size() + 3;
  for (const auto& a : leading) estimate += a.size() + 3;
  for (const auto& a : args) estimate += a.size() + 3;
  if (estimate + kBudgetMargin <= cmdline_budget()) return {std::move(args), std::nullopt};
  std::size_t flag = 0;
  while (flag + 1 < args.size() && args[flag] != "--append-system-prompt") ++flag;
  if (flag + 1 >= args.size()) return {std::move(args), std::nullopt};
  auto path = write_private_file(args[flag + 1]);
  if (!path) {
    log::warn(kLogTarget,
              "could not write firmware temp file; passing --append-system-prompt inline (may exceed the Windows "
              "command-line limit) error=" +
                  errno_text(errno));
    return {std::move(args), std::nullopt};
  }
  args[flag] = "--append-system-prompt-file";
  args[flag + 1] = text::decode_utf8_lossy(path->native());
  return {std::move(args), std::move(path)};
}

std::string new_uuid() { return ids::new_id(); }

}  // namespace tolvar::host::session::claude
