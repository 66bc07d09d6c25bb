#pragma once

// `tolvar skill`: skill packages handed to the project. A package is a
// directory with a `manifest.json` naming it and listing knowledge files,
// governance clause ids and a system prompt. Installing keeps a copy of the
// manifest under `.tolvar/skills/<name>/`, copies the knowledge files into
// `knowledge/skills/<name>/` (which retrieval indexes), adds the prompt to
// `CLAUDE.md` between marker lines (`<!-- skill:<name> -->` and
// `<!-- /skill:<name> -->`, which a prompt may not hold) and takes the
// package's clause ids off the project's disabled list; `list` shows what is
// installed; `remove` takes a skill out again, its CLAUDE.md section exactly.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::commands {

// Runs one action (install/add, list/ls, remove/rm/uninstall) and prints its
// lines on `out`. Throws `Error` with the command's message. An install that
// fails leaves the project as it found it: every input is read and checked
// before the first write, and what was written is taken back when a later
// write fails. A remove whose clean-up of CLAUDE.md or of the knowledge
// copies fails still removes the skill.
void run_skill(std::string_view action, const std::optional<std::string>& target,
               const std::optional<std::filesystem::path>& project_root, std::ostream& out);

// Throws `Error` unless `name` is one ordinary path component (a single
// trailing '/' aside): not empty, not "." or "..", no '/' or '\' inside, no
// drive prefix, no NUL.
void check_safe_name(std::string_view name);

// Takes `clause_ids` (compared ignoring ASCII case) off the array `clauses`
// of the table `disabled` in `.tolvar/rules.toml`, the rest of the file kept
// byte for byte. Never fails: an unreadable or invalid file is left alone.
void reenable_skill_rules(const std::filesystem::path& project_root, const std::vector<std::string>& clause_ids);

}  // namespace tolvar::app::commands
