#pragma once

// `tolvar install`: puts the governance hooks into Claude Code's project
// settings (the base `claude-code`, the default) or a marked block into the
// repository's git pre-commit hook (the base `pre-commit`). It writes only
// inside the project and refuses the home directory.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/claude_hooks.hpp"

namespace tolvar::app::commands {

struct InstallOptions {
  std::string host = "claude-code";
  std::optional<std::filesystem::path> project_root;
};

// The first and last lines of the pre-commit block; `uninstall` cuts by them.
inline constexpr std::string_view kPrecommitStartMarker = "# tolvar pre-commit governance hook";
inline constexpr std::string_view kPrecommitEndMarker = "# end tolvar pre-commit governance hook";

// The nearest of `start` and its ancestors holding an entry `.git`
// (directory or file); none at the top or at a folder GIT_CEILING_DIRECTORIES
// fences off (paths::git_ceiling_above), as git would find it.
std::optional<std::filesystem::path> find_git_root(const std::filesystem::path& start);

// The pre-commit hook's new content given its old one (none when there is
// no file), with the block running `program ci --changed-only` right after
// the interpreter line; none when the block is there already.
std::optional<std::string> compose_precommit_hook(const std::optional<std::string>& old_content,
                                                  std::string_view program);

// Prints the report on `out`, or the error label and the message on `err`,
// in the interface language; the exit status (0 or 1).
int run_install(const InstallOptions& options, std::ostream& out, std::ostream& err);
int run_install(const InstallOptions& options, std::ostream& out, std::ostream& err,
                const ClaudeHooksContext& context);

}  // namespace tolvar::app::commands
