/*
 * Looks for what one command of a parsed line would do that its text cannot settle, and turns the
 * first such thing into a request to confirm. judge_unproven is the entry: it takes the program
 * name, inline interpreter code, scripts, write and remove targets and xargs operands in that
 * order, and the helpers above it only answer questions about words or code text. One case is
 * stricter than asking: a governance file named in the text that feeds xargs blocks the command.
 * An empty result means that these checks have nothing to say, so a caller must not read it as
 * approval. No state is kept between calls.
 */
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "governance/scan_util.hpp"
#include "governance/shell_effects.hpp"
#include "governance/shell_reach.hpp"

namespace tolvar::governance {
using namespace detail;

// Named rather than anonymous: the unity build joins this file with the
// other checks of the command line.
namespace unproven_rules {

// Goes into both the confirm and the block decision. The message texts spell the same clause out
// by hand, so a change here has to be made there too.
constexpr std::string_view kUnprovenClause = "QK-SEC-002";

// inline_program and may_reach_out switch over these values without a default, so a new language
// needs a case in both: its option letters in one, its list of powers in the other.
enum class Language : std::uint8_t { Python, JavaScript, Perl, Ruby, Php, Lua, Awk };

// The interpreter a program name runs (`python3.12`, `nodejs`, `gawk` ...).
std::optional<Language> language_of(std::string_view verb) {
  // Accepts the name followed by nothing but digits and dots. `python3.12` leaves "3.12" and
  // matches, plain `python` leaves an empty rest and matches too, while `python-config` leaves
  // "-config" and does not.
  const auto versioned = [&](std::string_view name) {
    if (!verb.starts_with(name)) return false;
    const std::string_view rest = verb.substr(name.size());
    return std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  };
  if (versioned("python") || versioned("pypy")) return Language::Python;
  if (verb == "node" || verb == "nodejs" || verb == "bun" || verb == "deno") return Language::JavaScript;
  if (versioned("perl")) return Language::Perl;
  if (versioned("ruby")) return Language::Ruby;
  if (versioned("php")) return Language::Php;
  if (versioned("lua") || verb == "luajit") return Language::Lua;
  if (verb == "awk" || verb == "gawk" || verb == "mawk" || verb == "nawk") return Language::Awk;
  // Not an interpreter known here: the caller skips the inline-code check and goes on with its
  // other checks.
  return std::nullopt;
}

// The program an interpreter is given on its command line or from a
// here-document; nothing for a program read from a file or a module.
struct InlineProgram {
  // Stays empty when from_stdin is set, so callers look at the flag before they judge the text.
  std::string code;
  bool from_stdin = false;  // read from standard input with no text the line shows
};

// Walks the words after the verb until one settles where the program comes from. An empty result
// means that the line shows no program text: it is in a file or a module, or the option that
// should carry it has no value after it. Awk is handled first because its program is a plain
// operand, where the other interpreters take it as the value of an option.
std::optional<InlineProgram> inline_program(const ShellCommand& command, Language language) {
  const auto& words = command.words;
  const std::size_t first = command.verb_at + 1;
  if (language == Language::Awk) {
    for (std::size_t i = first; i < words.size(); ++i) {
      const std::string_view w = words[i];
      if (w == "-f" || w.starts_with("--file")) return std::nullopt;
      // These options take the next word as their value, so it is stepped over. Otherwise `awk -F
      // : '{print $1}'` would give ":" as the program. The joined form `-F:` is one word and falls
      // to the general option test below.
      if (w == "-F" || w == "-v" || w == "--assign" || w == "--field-separator") {
        ++i;
        continue;
      }
      // After `--` the next word is the program even if it begins with a dash, so it is taken
      // without the option tests.
      if (w == "--") {
        if (i + 1 < words.size()) return InlineProgram{words[i + 1]};
        return std::nullopt;
      }
      if (w.size() > 1 && w[0] == '-') continue;
      return InlineProgram{std::string(w)};
    }
    return std::nullopt;
  }
  // Options that give the program as their value.
  std::string_view code_letters;
  // Letters that mark inline code in a short option, alone or at the end of a cluster. Awk has
  // returned by now; its case only keeps the switch complete.
  switch (language) {
    case Language::Python: code_letters = "c"; break;
    case Language::JavaScript: code_letters = "ep"; break;
    case Language::Perl: code_letters = "eE"; break;
    case Language::Ruby: code_letters = "e"; break;
    case Language::Php: code_letters = "rBRE"; break;
    case Language::Lua: code_letters = "e"; break;
    case Language::Awk: break;
  }
  // deno gives inline code through a subcommand, so `deno eval 'code'` is read here and the letter
  // scan below is not used for it.
  if (command.verb == "deno") {
    if (first < words.size() && words[first] == "eval" && first + 1 < words.size()) return InlineProgram{words[first + 1]};
    return std::nullopt;
  }
  for (std::size_t i = first; i < words.size(); ++i) {
    const std::string_view w = words[i];
    // A lone dash means standard input. If a here-document supplies the text, that text is the
    // program; if not, from_stdin records that nothing can be read.
    if (w == "-" ) return InlineProgram{command.input, command.input.empty()};
    // Takes both spellings: `--eval=code` gives what follows the first '=', `--eval code` gives
    // the next word. This has to come before the line that skips other long options.
    if (w.starts_with("--eval") || w.starts_with("--print")) {
      if (const std::size_t eq = w.find('='); eq != std::string_view::npos) return InlineProgram{std::string(w.substr(eq + 1))};
      if (i + 1 < words.size()) return InlineProgram{words[i + 1]};
      return std::nullopt;
    }
    if (w.size() < 2 || w[0] != '-') return std::nullopt;  // a program file or a command of its own
    // Long options must not reach the letter scan: in `--check` the 'c' would pass for Python's
    // code option and "heck" for the program.
    if (w.starts_with("--")) continue;
    if (language == Language::Python && w.find('m') != std::string_view::npos) return std::nullopt;  // a module
    // Reads a cluster of short options from the left. In `perl -ne 'code'` the 'n' is passed over
    // and the 'e' ends the word, so the next word is the program; in `-e1` the rest of the word,
    // "1", is.
    for (std::size_t k = 1; k < w.size(); ++k) {
      if (code_letters.find(w[k]) == std::string_view::npos) continue;
      if (k + 1 < w.size()) return InlineProgram{std::string(w.substr(k + 1))};
      if (i + 1 < words.size()) return InlineProgram{words[i + 1]};
      return std::nullopt;
    }
  }
  // No program named: the interpreter reads one from standard input.
  return InlineProgram{command.input, command.input.empty()};
}

// Python modules that neither touch files nor start programs.
constexpr std::array<std::string_view, 34> kInertPythonModules{
    "sys",      "json",     "platform", "math",        "re",       "datetime",   "time",     "random",
    "string",   "textwrap", "hashlib",  "uuid",        "decimal",  "fractions",  "statistics", "itertools",
    "collections", "functools", "struct", "binascii",  "locale",   "calendar",   "html",     "keyword",
    "pprint",   "typing",   "enum",     "dataclasses", "operator", "sysconfig",  "base64",   "secrets",
    "zlib",     "unicodedata"};

// Words whose presence lets code reach files, programs or code it builds.
constexpr std::array<std::string_view, 18> kPythonPowers{
    "open(",   "exec(",  "eval(",   "compile(", "__import__", "getattr", "setattr", "globals", "locals",
    "vars(",   "__builtins__", "__class__", "__subclasses__", "breakpoint", "__loader__", "__spec__",
    "input(", "chr("};
// may_reach_out compares these with lower-cased code, so entries must be lower case:
// `String.fromCharCode` is found as "fromcharcode". The escape prefixes are listed because a name
// written with escapes would not match its plain spelling. The array length must equal the number
// of entries, or empty ones are left at the end.
constexpr std::array<std::string_view, 28> kJavaScriptPowers{
    "require", "import", "eval",   "function", "constructor", "global", "binding", "dlopen", "mainmodule",
    "module",  "child_process", "fs", "bun",   "deno",        "fetch",  "write",   "spawn",  "exec",
    "\\u",     "\\x",   "fromcharcode", "atob", "buffer",     "reflect", "proxy",  "worker", "process.env",
    "wasm"};
// Matched as substrings, so one entry can cover several names: "link" also finds `symlink` and
// `readlink`, and "%env" finds `%ENV` once lower-cased.
constexpr std::array<std::string_view, 24> kPerlPowers{
    "open", "unlink", "rename", "system", "exec", "qx", "`", "eval", "require", "use ", "do ", "mkdir",
    "rmdir", "truncate", "chmod", "chown", "link", "glob", "syscall", "fork", "kill", "\\x", "chr", "%env"};
// Short entries also match inside longer words: `puts RUBY_VERSION` holds "io" and leads to a
// question. The lists lean towards asking, as a missed power would let the code through without
// one.
constexpr std::array<std::string_view, 24> kRubyPowers{
    "file",  "dir",    "io",     "open",   "system", "exec",   "spawn",   "`",       "%x",   "eval",
    "send",  "require", "load",  "kernel", "fileutils", "pathname", "const_get", "method", "syscall", "fork",
    "object", "binding", "chr",  "env"};
// "file" covers `file_put_contents` and its relatives. "$$" and "${" stand for names put together
// at run time, which a search for function names cannot follow.
constexpr std::array<std::string_view, 25> kPhpPowers{
    "file",   "fopen",   "unlink", "rename", "exec",  "system", "passthru", "shell_exec", "proc_open",
    "popen",  "eval",    "assert", "include", "require", "`",   "mkdir",    "rmdir",      "touch",
    "copy",   "chmod",   "call_user_func", "create_function", "$$", "base64_decode", "${"};
// "load" also covers `loadstring` and `loadfile`. A backslash anywhere counts, since an escape in
// a Lua string can spell a name that the other entries would miss.
constexpr std::array<std::string_view, 11> kLuaPowers{"os.",  "io.",    "require", "load",   "dofile", "debug",
                                                       "package", "_g", "rawget", "string.char", "\\"};

// A template so that power lists of different lengths can share one search.
template <std::size_t N>
bool any_contained(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(text, w); });
}

// `import a, b` and `from a import b`: whether every module named is inert.
bool python_imports_inert(std::string_view code) {
  // The views taken below point into this copy, so it has to outlive the loop. Each "import" in
  // the text is examined, wherever it stands; code without one is inert as far as this check goes.
  const std::string text = lower(code);
  for (std::size_t at = text.find("import"); at != std::string::npos; at = text.find("import", at + 6)) {
    // The module list after `import`, up to the end of the statement.
    std::size_t end = text.find_first_of(";\n", at);
    if (end == std::string::npos) end = text.size();
    // For `import os, json` this is " os, json"; "os" is not in the inert list, so the answer is
    // false at the first name.
    std::string_view names = std::string_view(text).substr(at + 6, end - at - 6);
    // `from x import y`: x is the module.
    const std::size_t line_start = text.find_last_of(";\n", at) == std::string::npos ? 0 : text.find_last_of(";\n", at) + 1;
    const std::string_view before = text::trim(std::string_view(text).substr(line_start, at - line_start));
    // In `x = 1; from os.path import join` the text before "import" is "from os.path", so the list
    // becomes "os.path" and the imported name `join` is not looked up. The cut at the dot then
    // leaves "os".
    if (before.starts_with("from ")) names = before.substr(5);
    std::size_t pos = 0;
    while (pos < names.size()) {
      std::size_t next = names.find(',', pos);
      if (next == std::string_view::npos) next = names.size();
      std::string_view name = text::trim(names.substr(pos, next - pos));
      name = name.substr(0, name.find(' '));  // `x as y`
      name = name.substr(0, name.find('.'));
      if (!name.empty() && !one_of(name, kInertPythonModules)) return false;
      pos = next + 1;
    }
  }
  return true;
}

// An awk program that writes a file, pipes to a command or runs one: `print
// > f`, `printf ... | "cmd"`, `"cmd" | getline`, `system(...)`.
bool awk_reaches_out(std::string_view program) {
  // Searched in the whole program, string literals included. The case counts here, so the caller
  // has to pass the code as written.
  if (contains(program, "system") || contains(program, "ENVIRON")) return true;
  // Where the current statement begins; it limits how far back a '>' looks for a print.
  std::size_t statement = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < program.size(); ++i) {
    const char c = program[i];
    // A quote after a backslash does not open or close a string. Characters inside strings are
    // skipped, so `print "a > b"` is no redirection.
    if (c == '"' && (i == 0 || program[i - 1] != '\\')) in_string = !in_string;
    if (in_string) continue;
    // Braces end a statement too. In `$1 > 5 { print }` only "$1 " stands before the '>', so it is
    // a comparison; in `{ print $1 > "out" }` the text before it holds "print", so it writes a
    // file.
    if (c == ';' || c == '{' || c == '}' || c == '\n') {
      statement = i + 1;
      continue;
    }
    if (c == '|') {
      // `||` is a logical or; its second bar is stepped over so that it is not taken for a pipe.
      if (i + 1 < program.size() && program[i + 1] == '|') {
        ++i;
        continue;
      }
      return true;
    }
    if (c == '>') {
      const std::string_view before = program.substr(statement, i - statement);
      if (contains(before, "print")) return true;
    }
  }
  return false;
}

// Whether inline code may reach files, start programs or build code this
// reading cannot see: only code shown to use none of those passes.
bool may_reach_out(Language language, std::string_view code) {
  // The substring lists work on this lower-cased copy. Awk gets the original text instead, because
  // "ENVIRON" would never be found in a lower-cased one.
  const std::string text = lower(code);
  switch (language) {
    case Language::Python: return any_contained(text, kPythonPowers) || !python_imports_inert(code);
    case Language::JavaScript: return any_contained(text, kJavaScriptPowers);
    case Language::Perl: return any_contained(text, kPerlPowers);
    case Language::Ruby: return any_contained(text, kRubyPowers);
    case Language::Php: return any_contained(text, kPhpPowers);
    case Language::Lua: return any_contained(text, kLuaPowers);
    case Language::Awk: return awk_reaches_out(code);
  }
  return true;
}

// True when the shell still has to fill in part of the word. `$HOME/x`, `${f}`, `$(cmd)`, `$1` and
// `$@` count; a '$' at the end, as in the pattern `^foo$`, does not.
bool is_unknown_text(std::string_view word) {
  if (word.find(kSubstituted) != std::string_view::npos) return true;
  for (std::size_t at = word.find('$'); at != std::string_view::npos; at = word.find('$', at + 1)) {
    if (at + 1 < word.size()) {
      const char c = word[at + 1];
      if (c == '{' || c == '(' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '@' || c == '*')
        return true;
    }
  }
  return false;
}

// Programs xargs may hand operands to without anything changing.
constexpr std::array<std::string_view, 28> kReadingPrograms{
    "cat",  "grep", "egrep", "fgrep",    "rg",       "wc",     "head",     "tail",    "ls",    "stat",
    "file", "du",   "md5sum", "sha1sum", "sha256sum", "sha512sum", "echo", "printf", "basename", "dirname",
    "realpath", "readlink", "jq", "diff", "cmp",     "test",   "true",     "less"};

// Looks only at the words in front of the verb, by base name, so `/usr/bin/xargs rm` is found when
// `rm` is the verb. verb_at must not exceed the number of words; judge_unproven checks that before
// it calls.
bool fed_by_xargs(const ShellCommand& command) {
  return std::any_of(command.words.begin(), command.words.begin() + static_cast<std::ptrdiff_t>(command.verb_at),
                     [](const std::string& w) { return lower(path_base_name(w)) == "xargs"; });
}

// Both arguments are whole sentences, as they are set into the message with single spaces between.
// The result asks the user and does not block.
Decision ask(std::string_view what, std::string_view why) {
  return Decision::confirm(
      kUnprovenClause, cat({"Tolvar: confirm this command (QK-SEC-002). ", what, " ", why,
                    " This check cannot prove that it stays away from this project's governance files, its git "
                    "history and the home directory, so it runs only if you confirm it. fix: spell out the files "
                    "it touches (e.g. `rm -f ./build/out.log`), or run a script file that can be read."}));
}

}  // namespace unproven_rules
using namespace unproven_rules;

// The index must be valid in the line's commands. The first check that matches decides, so the
// order also settles which reason the user reads.
std::optional<Decision> judge_unproven(const LineJudge& judge, std::size_t index) {
  const ShellLine& line = judge.line();
  const ShellCommand& command = line.commands[index];
  // There is no program word to judge. Leaving here also keeps the later uses of verb_at inside
  // the word list.
  if (command.verb_at >= command.words.size()) return std::nullopt;
  // Comes first because the later checks compare the verb with known names, which says nothing
  // while the verb itself is open.
  if (verb_is_unknown(command))
    return ask(cat({"The program `", command.words[command.verb_at], "` is not known until the command runs."}),
               "It may be any program, with any operands.");

  // Inline programs of interpreters.
  if (const auto language = language_of(command.verb)) {
    if (const auto program = inline_program(command, *language)) {
      // Asks only if another command feeds the interpreter, as in `cat x | python3`; a bare
      // `python3` does not ask here. Text from a here-document takes the second test instead:
      // `import os` asks, `import json` does not.
      if (program->from_stdin && command.pipe_from != kNoCommand)
        return ask(cat({"`", command.verb, "` runs a program piped into it."}), "Its text is not shown here.");
      if (!program->from_stdin && may_reach_out(*language, program->code))
        return ask(cat({"`", command.verb, "` runs inline code that can reach files or start programs."}),
                   "Which files it reaches is decided as it runs, not in its text.");
    }
  }

  // Scripts not known until the command runs.
  const ShellScript script = shell_script(command);
  if (script.source == ScriptSource::Argument && script.word < command.words.size() &&
      is_unknown_text(command.words[script.word]))
    return ask(cat({"`", command.verb, "` runs a script whose text is only made as the command runs."}),
               "It may be any command.");
  // If the line shows the text in a here-document, it is not unknown, so only a pipe without one
  // asks.
  if (script.source == ScriptSource::Stdin && command.pipe_from != kNoCommand && command.input.empty())
    return ask(cat({"`", command.verb, "` runs text piped into it as a script."}), "It may be any command.");
  if (script.source == ScriptSource::File && script.word < command.words.size() &&
      (is_unknown_text(command.words[script.word]) || command.words[script.word].starts_with("/dev/fd/")))
    return ask(cat({"`", command.verb, "` runs a script file that is not known until the command runs."}),
               "It may be any command.");
  // One unknown word among the operands is enough. A /dev/fd/ path names an open descriptor, as
  // process substitution hands over, and so tells nothing about the content.
  if (command.verb == "eval" || command.verb == "source" || command.verb == ".") {
    for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i)
      if (is_unknown_text(command.words[i]) || command.words[i].starts_with("/dev/fd/"))
        return ask(cat({"`", command.verb, "` runs text that is only made as the command runs."}), "It may be any command.");
  }

  // Files written or removed at a path not known until the command runs.
  for (const PathTarget& target : path_targets(command)) {
    if (target.path.empty()) continue;
    // The path is resolved from the command's own directory, and harmless devices are let go
    // before its unknown parts are looked at.
    const PathWalk walk = line.dirs.walk(command.cwd, target.path);
    if (line.dirs.is_harmless_device(walk)) continue;
    if (judge.has_unknown_part(command.cwd, target.path))
      return ask(cat({"It ", target.effect == PathEffect::Remove ? "removes" : "writes", " `",
                      judge.shown(command.cwd, target.path), "`, a path not known until the command runs."}),
                 "It may name any file.");
  }

  // Programs that change files, handed their operands by xargs.
  if (fed_by_xargs(command) && !one_of(std::string_view(command.verb), kReadingPrograms)) {
    // kNoCommand has to be ruled out before it is used as an index. Operands listed by find do not
    // lead to a question here, but the search for governance files below still covers the words of
    // that find.
    const bool from_find =
        command.pipe_from != kNoCommand && line.commands[command.pipe_from].verb == "find";
    // Operands that name a governance file in the feeding command's text.
    if (command.pipe_from != kNoCommand) {
      const ShellCommand& feeder = line.commands[command.pipe_from];
      // This search runs before the two exceptions are applied, so a governance file named by
      // find, echo or printf blocks the command and is not let through as known text.
      for (std::size_t i = feeder.verb_at + 1; i < feeder.words.size(); ++i)
        if (const std::string_view mention = governance_mention(feeder.words[i]); !mention.empty())
          return Decision::fire(kUnprovenClause,
                                cat({"Tolvar: destructive command blocked (QK-SEC-002). xargs hands `", command.verb,
                                     "` the operand `", mention,
                                     "`, which holds this project's governance policy, trust ledger, audit trail, "
                                     "settings, hook registration or version-control internals. fix: leave these "
                                     "files to their owners."}));
    }
    // Operands a printf or echo spells out: known, unless one is root or home.
    bool spelled_out = false;
    if (command.pipe_from != kNoCommand) {
      const ShellCommand& feeder = line.commands[command.pipe_from];
      // The feeder must not be fed itself. `echo a.txt b.txt | xargs rm` counts as spelled out; an
      // unknown word such as `$f`, a root or home path, or ".." anywhere in an operand takes that
      // back.
      if ((feeder.verb == "printf" || feeder.verb == "echo") && feeder.pipe_from == kNoCommand) {
        spelled_out = true;
        for (std::size_t i = feeder.verb_at + 1; i < feeder.words.size(); ++i) {
          const std::string_view w = feeder.words[i];
          if (is_unknown_text(w) || judge.is_root_or_home(feeder.cwd, w) || w.find("..") != std::string_view::npos)
            spelled_out = false;
        }
      }
    }
    if (!from_find && !spelled_out)
      return ask(cat({"xargs hands `", command.verb, "` operands read from its input."}),
                 "They are not known until the command runs.");
  }
  return std::nullopt;
}

}  // namespace tolvar::governance
