#pragma once

// The parts of the destructive-command check that judge what a command
// reaches beyond the governance files themselves. Internal to the check.
//
// Denied: removing or moving away the home directory or a folder directly in
// it, a system folder (`/etc`, `/usr/lib` ...) or everything in one; data
// destroyers (a container engine's prune of volumes, an infrastructure
// destroy, a database dropped, a store flushed); git commands that lose
// history (reflog expiry, pruning, a worktree added, `reset --keep`, history
// rewrites) or set a configuration key that makes git run a program; writes
// to the bases' configuration, the shell's start-up files, the user's git
// configuration and tolvar's own program.
//
// Asked: what the text cannot settle. An interpreter's inline program that
// can touch files or run programs, a script not known until the command
// runs (`sh -c "$(...)"`, `eval "$x"`, text piped into a shell), a file
// written or removed at a path with a part not known until it runs (`$1`,
// `$(...)`, a `cd` to one), and programs that change files given their
// operands by xargs.

#include <cstddef>
#include <optional>

#include "governance/decision.hpp"
#include "governance/shell_line_judge.hpp"

namespace tolvar::governance {

std::optional<Decision> judge_destroyer(const LineJudge& judge, std::size_t index);
std::optional<Decision> judge_git_history(const ShellCommand& command);
// A database client told to drop or empty what it holds, comments and odd
// spacing read as the database reads them (after the plain pattern rows).
std::optional<Decision> judge_database_statement(const ShellCommand& command);
std::optional<Decision> judge_base_config_write(const LineJudge& judge, std::size_t index);
// A question for the user, never a block.
std::optional<Decision> judge_unproven(const LineJudge& judge, std::size_t index);

}  // namespace tolvar::governance
