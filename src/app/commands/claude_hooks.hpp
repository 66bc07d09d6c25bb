#pragma once

// The three governance hooks in Claude Code's project settings
// (`<project>/.claude/settings.json`): registering them, recognising them
// again (also when an older copy of the program registered them from another
// place) and taking them out. Each hook is a command line that starts this
// program with `hook` and a check name; it carries no project path.
//
// The settings file belongs to Claude Code and the user: every member we do
// not manage is kept, the file is rewritten in place (never through a
// symbolic link), and a file we cannot read or parse is never replaced.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvar::app::commands {

// What registration and removal depend on besides the project.
struct ClaudeHooksContext {
  // HOME, else USERPROFILE (each only when set, valid UTF-8 and not empty).
  std::optional<std::filesystem::path> home;
  // The program the hooks call, as text; none when it cannot be determined.
  std::optional<std::string> program;
};
ClaudeHooksContext default_claude_hooks_context();

struct HooksWritten {
  std::filesystem::path settings;  // `<project_root>/.claude/settings.json`, joined as given
};
// The project root is the user's home directory, where hooks would govern
// every project of the user: nothing is touched.
struct HooksRefused {};
using HookRegistration = std::variant<HooksWritten, HooksRefused>;

// Registers the three hook groups behind the user's own, replacing any the
// system registered before. Throws `Error` with the operating system's
// message when `.claude` cannot be created or the file cannot be written,
// and an error naming the file when an existing one cannot be read, is not
// valid JSON or is not a JSON object (it is then left as it is).
HookRegistration ensure_claude_hooks(const std::filesystem::path& project_root);
HookRegistration ensure_claude_hooks(const std::filesystem::path& project_root, const ClaudeHooksContext& context);

// Whether `command` is one of the system's three hook commands: a program
// prefix (`own_binary` exactly, or a path whose last component is `tolvar`,
// `tolvar.exe` or `tolvar-core`, in any ASCII letter case) followed by
// "hook pre-write", "hook pre-bash" or "hook tool-audit".
bool is_tolvar_hook_command(std::string_view command, std::optional<std::string_view> own_binary);

// Removes every group holding a system hook command from `PreToolUse` and
// `PostToolUse` and writes the file back. A missing, unreadable or invalid
// settings file is left alone (no error). Throws `Error` when writing fails.
void remove_claude_hooks(const std::filesystem::path& project_root);
void remove_claude_hooks(const std::filesystem::path& project_root, const ClaudeHooksContext& context);

}  // namespace tolvar::app::commands
