// mcp-manage, skill and knowledge-manage: packages other parts pick up.

#include "app/cli/defs_common.hpp"

#include <array>
#include <string_view>

namespace tolvar::app::cli {

namespace {

// What each manager's first word may be; the short forms are accepted too.
constexpr std::array<std::string_view, 3> kPackageActions = {"install", "list", "remove"};
// Here `add` is a short form of `install`. The list does not run parallel to kPackageActions, as
// `rm` and `delete` both mean `remove`, so an alias cannot be matched to its action by index.
constexpr std::array<std::string_view, 4> kMcpActionAliases = {"add", "ls", "rm", "delete"};
// Differs from the MCP list in its last word: skill takes `uninstall` but not `delete`, so the two
// arrays cannot be merged without changing what each command accepts.
constexpr std::array<std::string_view, 4> kSkillActionAliases = {"add", "ls", "rm", "uninstall"};
// `add` is a full action here, not an alias. The size is written out: removing a word without
// lowering the 4 would still compile and leave an empty last entry among the choices.
constexpr std::array<std::string_view, 4> kKnowledgeActions = {"add", "list", "search", "remove"};
// Holds no short form for `add` or `search`, which can be given only in full.
constexpr std::array<std::string_view, 2> kKnowledgeActionAliases = {"ls", "rm"};

}  // namespace

// The three positionals are filled in order: `install github -- npx -y @mcp/server-github` gives
// action `install`, name `github` and a command of three words. That is why command is a TextList
// and comes last. `--backend` is spelled out instead of using backend_arg because it has a default
// and also takes `all`; its values are listed in the help but not as choices. Unlike most texts
// here, long_about has no line breaks inside a paragraph, so pieces that continue must end in a
// space.
CommandDef define_mcp_manage() {
  return CommandDef{
      .name = "mcp-manage",
      .about = "Manage MCP servers \xE2\x80\x94 install/list/remove MCP servers for a base CLI",
      .long_about = "Manage MCP servers \xE2\x80\x94 install/list/remove MCP servers for a base CLI.\n"
                    "\n"
                    "Each base discovers MCP servers from its own configuration file, so pick the base with "
                    "`--backend`.\n"
                    "\n"
                    "`claude-code` (the default) writes `.mcp.json`; `codex` writes `.codex/config.toml` (its "
                    "`[mcp_servers]` table); `opencode` writes `opencode.json` (its `mcp` key); `all` writes to all "
                    "three at once.\n"
                    "\n"
                    "The writers parse and merge, keeping your existing servers, keys and comments, and write "
                    "atomically, so installing never clobbers your config.",
      .args = {
          ArgDef{.id = "action",
                 .positional = true,
                 .required = true,
                 .help = "Action: `install`, `list`, or `remove`",
                 .choices = kPackageActions,
                 .choice_aliases = kMcpActionAliases},
          ArgDef{.id = "name", .positional = true, .help = "Server name (for install/remove)"},
          ArgDef{.id = "command",
                 .positional = true,
                 .kind = ValueKind::TextList,
                 .help = "Server command (everything after `--`). e.g. `tolvar mcp-manage install github -- npx -y "
                         "@mcp/server-github`"},
          ArgDef{.id = "backend",
                 .default_value = "claude-code",
                 .help = "Target base: `claude-code` (default) | `codex` | `opencode` | `all`"},
          project_root_arg("Workspace root; defaults to the project/git root above the cwd"),
      },
  };
}

// One `target` slot serves two meanings, a source directory for `install` and a skill name for
// `remove`. It is optional because `list` needs none, so this definition does not enforce it for
// the other two actions.
CommandDef define_skill() {
  return CommandDef{
      .name = "skill",
      .about = "Manage Skills \xE2\x80\x94 install/list/remove knowledge + rule + prompt packages",
      .args = {
          ArgDef{.id = "action",
                 .positional = true,
                 .required = true,
                 .help = "Action: `install`, `list`, or `remove`",
                 .choices = kPackageActions,
                 .choice_aliases = kSkillActionAliases},
          ArgDef{.id = "target", .positional = true, .help = "Skill name or source directory (for install/remove)"},
          project_root_arg(),
      },
  };
}

// The meaning of `target` follows the action, and `--name` applies to `add` alone; neither rule is
// expressed in the argument list.
CommandDef define_knowledge_manage() {
  return CommandDef{
      .name = "knowledge-manage",
      .about = "Manage custom knowledge \xE2\x80\x94 add/list/search/remove documents",
      .args = {
          ArgDef{.id = "action",
                 .positional = true,
                 .required = true,
                 .help = "Action: `add`, `list`, `search`, or `remove`",
                 .choices = kKnowledgeActions,
                 .choice_aliases = kKnowledgeActionAliases},
          ArgDef{.id = "target", .positional = true, .help = "Source path (add), name (remove), or query (search)"},
          text_option("name", "Optional name for `add`"),
          project_root_arg(),
      },
  };
}

}  // namespace tolvar::app::cli
