#pragma once

// One reading of a shell command line as the shell would run it, shared by
// every check that judges commands: simple commands split at the operators,
// quoting removed inside words, $IFS turned into word breaks, and the
// commands hidden in `sh -c`, eval, here-strings and here-documents fed to a
// shell, command and process substitutions and `find -exec` read as commands
// of their own. The reading is one pass over the text, so its cost is linear
// in the length of the line times the nesting bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "governance/shell_path.hpp"

namespace tolvar::governance {

inline constexpr std::size_t kNoCommand = static_cast<std::size_t>(-1);
// Scripts nested deeper than this are kept as raw text and the line counts as obfuscated.
inline constexpr std::size_t kMaxShellDepth = 8;
// Stands for the unknown output of a command or process substitution inside a word.
inline constexpr std::string_view kSubstituted = "\x1a";
// Stands for the file name a process substitution `<(...)` expands to.
inline constexpr std::string_view kProcessSubstituted = "/dev/fd/\x1a";

enum class RedirectKind : std::uint8_t { Read, Write, Append, ReadWrite, Duplicate, HereDoc, HereString };

struct Redirect {
  RedirectKind kind = RedirectKind::Read;
  std::string target;  // the file after quote removal; the text of a here-string
};

struct ShellCommand {
  std::vector<std::string> words;  // after quote removal, $IFS breaks and plain brace lists
  std::vector<Redirect> redirects;
  std::size_t verb_at = 0;  // the real command word, past assignments and wrappers; == words.size() when none
  std::string verb;         // its base name, ASCII lower-cased; empty when none
  std::size_t depth = 0;    // 0 for the line itself, one more per nested script
  std::size_t cwd = DirTable::kStart;  // working directory in ShellLine::dirs when it runs
  bool piped = false;                  // stands after a `|`
  std::size_t pipe_from = kNoCommand;  // the stage whose output it reads
  std::size_t pipe_to = kNoCommand;    // the stage that reads its output
  std::string input;                   // here-document and here-string text it reads, unless it is a shell
};

struct ShellLine {
  std::vector<ShellCommand> commands;  // in running order: a substitution before the command that uses it
  std::vector<std::string> opaque;     // scripts nested past kMaxShellDepth, as raw text
  DirTable dirs;
  bool too_deep = false;
};

ShellLine normalize_shell_line(std::string_view line);

}  // namespace tolvar::governance
