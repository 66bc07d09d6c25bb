#pragma once

// Which paths hold this project's governance: the policy
// (`.tolvar/rules.toml`), the trust ledger (`.tolvar/trust.json`), the audit
// trail (`.tolvar/audit/`), the project settings (`.tolvarrc`), the hook
// registration (`.claude/settings.json`, `.claude/settings.local.json`),
// version control's own hooks (`.git/hooks/`), and the folders that hold
// them. A governed base may read these but never change, move, remove or
// link them.
//
// Paths are judged as lists of components; a component may be a shell
// pattern (`*.toml`, `.t*`), matched as the shell would expand it, or text
// whose value is unknown until the command runs (an unresolved `$VAR` or
// `$(...)`), which counts only below a governance folder: `.tolvar/$X` may be
// the policy, a bare `$X` names nothing visible.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::governance {

// What a path is to the governance, from the most to the least guarded.
enum class Protection : std::uint8_t {
  None,
  Project,  // the project root or a folder above it: removing it takes everything with it
  Folder,   // `.tolvar` or `.claude`: holds governance files; other files in it may be written
  Git,      // this project's `.git` below its hooks: written and removed only by git itself
  File,     // a governance file, anything in the audit trail or in `.git/hooks`
};

// Where a `.git` component counts as this project's own repository.
enum class GitScope : std::uint8_t {
  Top,       // only as the first component (a `.git` deeper down belongs to another repository)
  Anywhere,  // wherever it stands (the path's relation to the project is unknown)
  Never,     // nowhere (the path lies outside the project)
};

// The protection of a path given as components. `project` says the empty
// path is the project itself.
Protection classify_components(std::span<const std::string_view> names, GitScope git, bool project);

// Whether a component of a path is wholly unknown text: made only of
// unresolved substitutions (kSubstituted) and `$NAME` / `${NAME}` references.
bool is_unknown_component(std::string_view component);

// Whether a component names `literal`: equal, or a pattern that the shell
// expands to it (a leading dot matched only explicitly).
bool component_names(std::string_view component, std::string_view literal);

// Whether the text mentions a governance path or folder as a name of its
// own (`.tolvar`, `.tolvar/rules.toml`, `.claude/settings.json`, `.tolvarrc`,
// `.git/hooks` ...), bounded by characters that cannot continue a file name:
// `.tolvar/notes.md` and `.tolvar/rules.toml.new` mention none. The mention
// is returned, or empty.
std::string_view governance_mention(std::string_view text);

// The governance paths, relative to the project root, that a path search or
// a git pathspec can be tested against. Files of the audit trail and of
// `.git/hooks` are represented by their usual names.
std::span<const std::string_view> governance_relative_paths();

// Whether a git pathspec, relative to the project root (components, `:`
// magic and wildcards as git reads them: `*` crosses `/`), can select a
// governance file, or a folder holding one.
bool pathspec_reaches_governance(std::string_view pathspec_from_root);

// Whether a path below the home directory (its names from there) is a file
// that configures what governs a base or what runs when one starts: the
// bases' own settings (`.claude/settings.json`, `.codex/config.toml`,
// `.config/opencode/opencode.json` ...), the shell's start-up files
// (`.bashrc`, `.profile`, `.zshrc` ...) and the user's git configuration.
bool is_home_config_file(std::span<const std::string_view> names_below_home);

// Whether a file name is that of tolvar's own program (the front or the core).
bool is_tolvar_program_name(std::string_view name);

}  // namespace tolvar::governance
