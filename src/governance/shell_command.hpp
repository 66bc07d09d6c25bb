#pragma once

// Reading the arguments of one normalised shell command: git's subcommand
// past its global options, how a shell gets its script, interpreters that
// read a program from standard input, find's start directories and actions,
// and plain operands past the options.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "governance/shell_normalize.hpp"

namespace tolvar::governance {

// The index in `words` where the real command starts: past NAME=value
// assignments, reserved words (`if`, `!`, `{` ...) and wrappers with their
// options (`sudo -E -u x`, `env -i A=b`, `nice -n 5`, `timeout 5`,
// `xargs -0` ...). words.size() when no command runs.
std::size_t real_command_start(const std::vector<std::string>& words);

// NAME=value or NAME+=value, as the shell reads an assignment before a command.
bool is_assignment_word(std::string_view word);

// The text after the last '/'.
std::string_view path_base_name(std::string_view word);

// The words of a command from the real command on, past sudo/env/nohup and the like.
std::vector<std::string> skip_command_wrappers(const std::vector<std::string>& words);

struct GitInvocation {
  std::string subcommand;  // ASCII lower-cased; may be empty
  std::vector<std::string> args;
  std::vector<std::string> directories;  // the values of `-C`, in order (each relative to the one before)
};

// The directory a wrapper runs the command in (`env -C dir`, `env --chdir=dir`,
// `sudo -D dir`), or nothing.
std::optional<std::string_view> wrapper_directory(const ShellCommand& command);

// The script of `env -S '...'` (the split string followed by the words after
// it), which env runs as a command line of its own.
std::optional<std::string> env_split_script(const ShellCommand& command);

// The git subcommand and its arguments, or nothing when the words are not git.
std::optional<GitInvocation> parse_git_invocation(const std::vector<std::string>& words);

// How a shell command gets its script.
enum class ScriptSource : std::uint8_t { NotAShell, Argument, Stdin, File };
struct ShellScript {
  ScriptSource source = ScriptSource::NotAShell;
  std::size_t word = 0;  // for Argument: the index of the script word
};
ShellScript shell_script(const ShellCommand& command);

// python, node, perl, ruby, php and the like.
bool is_interpreter(std::string_view verb);
// An interpreter that reads its program from standard input (`python3 -`, a bare `node`).
bool interpreter_reads_stdin(const ShellCommand& command);

// A `find` command's start directories and whether it deletes what it finds.
struct FindCall {
  std::vector<std::string_view> start_paths;  // "." when none is given
  bool deletes = false;                       // -delete, or -exec/-ok running rm, rmdir, unlink or shred
  std::vector<std::pair<std::size_t, std::size_t>> exec_commands;  // word ranges of -exec ... ;
};
std::optional<FindCall> find_call(const ShellCommand& command);

// The operands of a command from word `from` on: options (and the values of
// the short options in `value_options` and of the long ones in
// `long_values`) left out, everything after "--" kept.
std::vector<std::string_view> command_operands(const ShellCommand& command, std::size_t from,
                                               std::string_view value_options,
                                               std::initializer_list<std::string_view> long_values = {});

}  // namespace tolvar::governance
