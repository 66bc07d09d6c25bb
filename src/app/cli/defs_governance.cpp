// hook, install, uninstall, mcp and ci: the governance checks outside a run.

#include "app/cli/defs_common.hpp"

namespace tolvar::app::cli {

// Builds only a description of the command and runs no check, as do the other definitions here.
// `check` is required and has no default, so the registered hook must pass a name such as
// `pre-write`. The names stand here only as help text, so a new check needs its name added there
// as well. Adjacent string pieces join with nothing between them, so each wrapped piece must keep
// its trailing space. The space after `\x94` matters too: a hex escape runs on over every hex
// digit that follows, so a `C` directly after it would be read into the escape.
CommandDef define_hook() {
  return CommandDef{
      .name = "hook",
      .about = "Pre-write governance hook (called by Claude Code's PreToolUse)",
      .long_about = "Pre-write governance hook (called by Claude Code's PreToolUse).\n"
                    "\n"
                    "Reads a PreToolUse JSON payload from stdin, runs the check `--check` names (every code "
                    "rule for a write, the dangerous-command guard for a shell call) and prints a permission "
                    "decision. This command is NOT meant to be called by "
                    "humans \xE2\x80\x94 Claude Code invokes it via the hook registered by `tolvar install`.",
      .args = {
          ArgDef{.id = "check",
                 .positional = true,
                 .required = true,
                 .help = "Which governance check to run: `pre-write` (all code rules) / `pre-bash` (dangerous-command "
                         "guard) / `check-emoji` / `check-color` / `check-slop` for the PreToolUse guards, or "
                         "`tool-audit` for the PostToolUse audit (QK-EVID-002 \xE2\x80\x94 records the executed call, "
                         "never blocks)"},
      },
  };
}

// The option is typed `--base` or `--host`, but its id is `host`, while the uninstall definition
// gives the same two spellings the id `base`; code that looks the value up by id has to keep them
// apart. The default makes a bare `tolvar install` mean `claude-code`. The long help repeats the
// short help as its first paragraph, so a change to one belongs in both.
CommandDef define_install() {
  return CommandDef{
      .name = "install",
      .about = "Install the Tolvar pre-write governance hook into a base CLI",
      .long_about =
          "Install the Tolvar pre-write governance hook into a base CLI.\n"
          "\n"
          "Supported bases:\n"
          "  claude-code   writes .claude/settings.json PreToolUse hook\n"
          "  pre-commit    writes .git/hooks/pre-commit (runs `tolvar ci --changed-only`)\n"
          "\n"
          "The hook checks every Write and Edit tool call but hard-blocks only the\n"
          "irreversible-if-written floor: hard-coded secrets or credentials in source\n"
          "(QK-SEC-003) and writes to sensitive paths under `.git`, `.env` or `.ssh`\n"
          "(QK-SEC-001, which nothing can bypass). Craft and quality findings (emoji used\n"
          "as icons, QK-CODE-001; hard-coded colours and AI-slop, QK-CODE-002) are\n"
          "flagged, not blocked: the post-write QC loop repairs them, so a single nit\n"
          "never stops the base in the middle of a write. Codex offers no PreToolUse\n"
          "hook surface: Codex users should use `--base pre-commit` instead.",
      .args = {
          ArgDef{.id = "host",
                 .default_value = "claude-code",
                 .help = "Base to install into: `claude-code` (default) or `pre-commit`. (The legacy `--host` "
                         "spelling still works as an alias.)",
                 .long_help = "Base to install into: `claude-code` (default) or `pre-commit`. (The legacy `--host` "
                              "spelling still works as an alias.)"
                              "\n\n`claude-code` writes the PreToolUse hook into `.claude/settings.json`. "
                              "`pre-commit` writes a git `pre-commit` hook into `.git/hooks/` that runs "
                              "`tolvar ci --changed-only` before every commit.",
                 .long_name = "base",
                 .visible_alias = "host"},
          project_root_arg(),
      },
  };
}

// Unlike install, `base` has no default here, because its absence carries meaning: a bare `tolvar
// uninstall` is the full removal, while `--base pre-commit` removes just that hook. Giving it a
// default would make the full removal unreachable by leaving the option out.
CommandDef define_uninstall() {
  return CommandDef{
      .name = "uninstall",
      .about = "Uninstall Tolvar cleanly",
      .long_about = "Uninstall Tolvar cleanly.\n"
                    "\n"
                    "Without `--base`: a full clean uninstall. It removes `~/.tolvar`\n"
                    "(the global configuration and data), this project's governance\n"
                    "hooks and the tolvar executable itself, after asking for\n"
                    "confirmation (`--yes` answers that question in advance).\n"
                    "\n"
                    "With `--base claude-code` or `--base pre-commit`: removes only\n"
                    "that base's governance hook and leaves everything else in place.",
      .args = {
          ArgDef{.id = "base",
                 .help = "Remove only this base's governance hook instead of a full uninstall. (The legacy `--host` "
                         "spelling still works.)",
                 .long_name = "base",
                 .visible_alias = "host"},
          switch_arg("yes", "Skip the confirmation prompt (for scripts)"),
          project_root_arg(),
      },
  };
}

// The transport is positional with a default, so `tolvar mcp` and `tolvar mcp serve` yield the
// same value. The longer form is the one users are told to register in their client's
// configuration, so it must keep working.
CommandDef define_mcp() {
  return CommandDef{
      .name = "mcp",
      .about = "Run Tolvar as an MCP (Model Context Protocol) server over stdio",
      .long_about = "Run Tolvar as an MCP (Model Context Protocol) server over stdio.\n"
                    "\n"
                    "Exposes the `govern_file` and `govern_command` tools so any MCP-compatible host (Claude "
                    "Desktop, Cursor, Continue, ...) can call Tolvar's governance layer before writing files or "
                    "running commands. Register it in your client's MCP config with the command "
                    "`tolvar mcp serve`.",
      .args = {
          ArgDef{.id = "transport",
                 .positional = true,
                 .default_value = "serve",
                 .help = "The MCP transport. Only `serve` (stdio) is supported"},
      },
  };
}

// The two switches are independent: `changed_only` narrows which files are scanned, `report_only`
// changes just the exit status, and together they report on changed files and exit 0. The install
// help promises a git hook that runs `tolvar ci --changed-only`, so renaming that switch would
// break hooks already written. Git stops a commit when its pre-commit hook exits non-zero, which
// is why the plain exit status matters there.
CommandDef define_ci() {
  return CommandDef{
      .name = "ci",
      .about = "Run governance on every source file in the workspace (CI/CD mode)",
      .long_about = "Run governance on every source file in the workspace (CI/CD mode).\n"
                    "\n"
                    "Scans all source files under the project root and exits non-zero if any file violates a "
                    "governance rule. Use it in a GitHub Action or pre-commit hook so violations are caught before "
                    "code is pushed.",
      .args = {
          switch_arg("report_only", "Report violations but always exit 0 (for non-blocking dashboards)"),
          switch_arg("changed_only", "Only scan git-changed files (vs the whole workspace)"),
          project_root_arg(),
      },
  };
}

}  // namespace tolvar::app::cli
