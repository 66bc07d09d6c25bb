#pragma once

// `tolvar hook <check>`: the program a base runs around its own tool calls.
// Reads the hook payload on standard input; on a block prints the one deny
// line on standard output and appends a block row to the audit log. Every
// other outcome prints nothing, so the base's own permission prompts still
// apply. The exit status is always 0.

#include <string>
#include <string_view>

#include "app/commands/hook_checks.hpp"
#include "core/console.hpp"

namespace tolvar::app::commands {

struct HookOptions {
  std::string check;  // "pre-write", "pre-bash", "tool-audit", ...
};

// Reads TOLVAR_GOVERN_ROOT, the current directory and all of standard
// input, then runs the check. The streams are asked for only when there is
// something to write (a clean call makes none).
int run_hook(const HookOptions& options, const StreamSource& out, const StreamSource& err);

// The verdict of a check that could not finish (it threw): a write or a
// command check denies the call with `reason` (the caller audits it), said on
// `err`; the advisory audit check and an unknown check pass.
governance::Decision unfinished_hook_check(std::string_view check, std::string_view reason, const StreamSource& err);

// The same with the surroundings and the payload given.
int run_hook_in(const HookOptions& options, const HookEnvironment& env, std::string_view input,
                const StreamSource& out, const StreamSource& err);

}  // namespace tolvar::app::commands
