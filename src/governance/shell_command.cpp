/*
 * Finds what a normalised command really runs and which of its words matter. real_command_start
 * steps over assignments, reserved words and the wrappers of one table until a word is none of
 * these, and the git and find readers call it again on the words they are given. The readers that
 * take a ShellCommand start from its verb_at instead, and the two that look for env and sudo
 * options read the words before it. Nothing is stored between calls, and the string views handed
 * back point into the command's words or at literals, so the command must outlive them.
 */
#include "governance/shell_command.hpp"

#include <algorithm>
#include <array>

#include "governance/scan_util.hpp"

namespace tolvar::governance {

namespace {

// A program that runs the command given after its own options.
struct Wrapper {
  std::string_view name;
  std::string_view value_options;  // short options whose value follows (attached or as the next word)
  std::string_view stop_options;   // short options after which no command runs
  // The last entry needs its trailing space as well, because takes_long_value accepts a match only
  // when a space follows it.
  std::string_view long_values;    // long options whose value is the next word, each followed by a space
  bool assignments;                // NAME=value words may stand between the options and the command
  std::size_t operands;            // words before the command that are not options (timeout's duration)
};

// Names are lower case because wrapper_named folds the word before it compares. An option found in
// none of a row's columns is skipped as a single word, so an option with a separate value has to
// be listed here, or that value would be taken for the command.
constexpr std::array<Wrapper, 18> kWrappers{{
    {"sudo", "ugpCDrtTUR", "lvVe",
     "--user --group --prompt --close-from --chdir --role --type --command-timeout --other-user --chroot --host ", true,
     0},
    {"doas", "uC", "L", "", false, 0},
    {"env", "uCS", "", "--unset --chdir --split-string ", true, 0},
    {"nice", "n", "", "--adjustment ", false, 0},
    {"nohup", "", "", "", false, 0},
    {"time", "fo", "", "--format --output ", false, 0},
    {"stdbuf", "ioe", "", "--input --output --error ", false, 0},
    {"command", "", "vV", "", false, 0},
    {"builtin", "", "", "", false, 0},
    {"exec", "a", "", "", false, 0},
    {"timeout", "sk", "", "--signal --kill-after ", false, 1},
    {"xargs", "IELnPsda", "", "--max-args --max-lines --max-procs --max-chars --delimiter --arg-file ", true, 0},
    {"ionice", "cnp", "", "--class --classdata --pid ", false, 0},
    {"setsid", "", "", "", false, 0},
    {"chroot", "", "", "--userspec --groups ", false, 1},
    {"taskset", "", "p", "", false, 1},
    {"busybox", "", "", "", false, 0},
    {"unbuffer", "", "", "", false, 0},
}};

// Reserved words that may stand before a command.
constexpr std::array<std::string_view, 9> kReservedWords{"!", "{", "if", "then", "elif", "else", "do", "while", "until"};

constexpr std::array<std::string_view, 13> kShells{"sh",  "bash", "zsh",  "ksh",  "dash", "ash",  "mksh",
                                                   "yash", "posh", "csh", "tcsh", "fish", "rbash"};

// An interpreter and the options that give it its program some other way than on standard input.
struct Interpreter {
  std::string_view name;
  std::string_view code_options;   // the program comes from the option (-c, -e ...) or a module
  std::string_view value_options;  // options whose value is the next word
};

// Each letter stands for one short option, so `perl -ne` is recognised through its `e`. Longer
// names of the same program need a row of their own (`nodejs`), except for the version suffixes
// that interpreter_named handles.
constexpr std::array<Interpreter, 8> kInterpreters{{
    {"python", "cm", "WXQ"},
    {"pypy", "cm", "WXQ"},
    {"node", "ep", "r"},
    {"nodejs", "ep", "r"},
    {"perl", "eE", "I"},
    {"ruby", "e", "rICE"},
    {"php", "rBRFEf", "cdzt"},
    {"lua", "e", "l"},
}};

constexpr std::array<std::string_view, 4> kFindActions{"-exec", "-execdir", "-ok", "-okdir"};
// Compared with the lower-cased base name of the command behind find's -exec, so `/bin/rm` counts
// too.
constexpr std::array<std::string_view, 4> kRemovers{"rm", "rmdir", "unlink", "shred"};

bool is_variable_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `A=1`, `A=` and `A+=1` are assignments; `1A=x` is not, because a name cannot start with a digit,
// and neither is `=x`, whose name is empty.
bool is_assignment(std::string_view word) {
  if (word.empty() || (word[0] >= '0' && word[0] <= '9')) return false;
  std::size_t i = 0;
  while (i < word.size() && is_variable_name_char(word[i])) ++i;
  if (i == 0 || i == word.size()) return false;
  return word[i] == '=' || (word[i] == '+' && i + 1 < word.size() && word[i + 1] == '=');
}

using detail::one_of;

// The wrapper a word names (by base name, any case), or null.
const Wrapper* wrapper_named(std::string_view word) {
  const std::string_view base = path_base_name(word);
  // The length of the longest name in kWrappers, which also bounds the buffer below. A longer
  // wrapper added to the table would never match until this number is raised.
  constexpr std::size_t kLongest = 8;  // "unbuffer"
  if (base.empty() || base.size() > kLongest) return nullptr;
  std::array<char, kLongest> folded{};
  for (std::size_t i = 0; i < base.size(); ++i)
    folded[i] = base[i] >= 'A' && base[i] <= 'Z' ? static_cast<char>(base[i] - 'A' + 'a') : base[i];
  const std::string_view name(folded.data(), base.size());
  for (const Wrapper& w : kWrappers)
    if (w.name == name) return &w;
  return nullptr;
}

// The match must end at a space, so `--user` is not found inside `--userspec `. When it ends
// elsewhere the search goes on behind it, since the same text may occur again as a whole entry.
bool takes_long_value(std::string_view long_values, std::string_view option) {
  std::size_t at = 0;
  while ((at = long_values.find(option, at)) != std::string_view::npos) {
    const std::size_t end = at + option.size();
    if (end < long_values.size() && long_values[end] == ' ') return true;
    at = end;
  }
  return false;
}

// The index past a wrapper's options, assignments and fixed operands, or
// kNoCommand when an option means that no command runs.
std::size_t skip_wrapper(const std::vector<std::string>& words, std::size_t i, const Wrapper& wrapper) {
  while (i < words.size()) {
    const std::string_view word = words[i];
    // The options end here, but the wrapper's fixed operands are still added below. Assignments
    // after `--`, as in `env -- A=1 rm`, are left to the loop in real_command_start.
    if (word == "--") {
      ++i;
      break;
    }
    // Any word with a `=` passes, not just a valid shell name, because env also accepts names such
    // as `a-b=1` that is_assignment refuses.
    if (wrapper.assignments && word.find('=') != std::string_view::npos && !word.starts_with('-')) {
      ++i;
      continue;
    }
    // For env a lone `-` means the same as `-i`; for the other wrappers it ends the options.
    if (word == "-" && wrapper.name == "env") {
      ++i;
      continue;
    }
    if (word.size() < 2 || word[0] != '-') break;
    if (word[1] == '-') {
      // With `--user=x` the value is in the same word, so one step is enough; with `--user x` the
      // value must be skipped as well.
      const bool attached = word.find('=') != std::string_view::npos;
      i += !attached && takes_long_value(wrapper.long_values, word) ? 2 : 1;
      continue;
    }
    // Letters are read one by one, because short options can be bundled. In `sudo -Eu x rm` the
    // `E` is a plain flag and the final `u` takes the next word, giving a step of 2. In `-ux` the
    // rest of the word is the value, so the reading stops there and the step stays 1.
    std::size_t step = 1;
    for (std::size_t k = 1; k < word.size(); ++k) {
      if (wrapper.stop_options.find(word[k]) != std::string_view::npos) return kNoCommand;
      if (wrapper.value_options.find(word[k]) != std::string_view::npos) {
        if (k + 1 == word.size()) step = 2;
        break;
      }
    }
    i += step;
  }
  // The clamp covers a wrapper whose value or operand is absent: for a bare `sudo -u` the index
  // has run to 3 with only 2 words, and 2 is returned, meaning that no command runs.
  return std::min(i + wrapper.operands, words.size());
}

// The name is compared exactly, without folding case or cutting off a folder, so the caller has to
// pass a lower-case base name. After `python` or `pypy` only digits and dots may follow:
// `python3.12` matches, `python-config` does not.
const Interpreter* interpreter_named(std::string_view verb) {
  for (const Interpreter& in : kInterpreters) {
    if (verb == in.name) return &in;
    // python3, python3.12, pypy3
    if ((in.name == "python" || in.name == "pypy") && verb.starts_with(in.name) &&
        verb.find_first_not_of("0123456789.", in.name.size()) == std::string_view::npos)
      return &in;
  }
  return nullptr;
}

// The view returned points into `scratch` and is valid only until the next call with the same
// string.
std::string_view lower_base(std::string_view word, std::string& scratch) {
  scratch = detail::lower(path_base_name(word));
  return scratch;
}

}  // namespace

bool is_assignment_word(std::string_view word) { return is_assignment(word); }

std::string_view path_base_name(std::string_view word) {
  const std::size_t cut = word.rfind('/');
  return cut == std::string_view::npos ? word : word.substr(cut + 1);
}

// Wrappers may be nested, so the loop starts afresh after each one. For `sudo env A=1 nice -n 5 rm
// x` it goes from index 0 to 1, then to 3 past the assignment, then to 6, where `rm` is no
// wrapper. Each turn moves forward by at least one word, so the loop ends.
std::size_t real_command_start(const std::vector<std::string>& words) {
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string_view word = words[i];
    if (is_assignment(word) || one_of(word, kReservedWords)) {
      ++i;
      continue;
    }
    const Wrapper* wrapper = wrapper_named(word);
    if (wrapper == nullptr) return i;
    i = skip_wrapper(words, i + 1, *wrapper);
    // An option such as `sudo -l` or `command -v` only reports something, so the words after it
    // are not treated as a command.
    if (i == kNoCommand) return words.size();
  }
  return words.size();
}

// Gives an empty list when no command runs, so a caller must check before it reads the first word.
std::vector<std::string> skip_command_wrappers(const std::vector<std::string>& words) {
  const std::size_t start = real_command_start(words);
  return {words.begin() + static_cast<std::ptrdiff_t>(start), words.end()};
}

// The last directory found wins: `env -C /a sudo -D /b rm x` gives `/b`.
std::optional<std::string_view> wrapper_directory(const ShellCommand& command) {
  const auto& words = command.words;
  std::optional<std::string_view> dir;
  std::string_view wrapper;
  for (std::size_t j = 0; j < command.verb_at && j < words.size(); ++j) {
    const std::string_view word = words[j];
    if (const Wrapper* w = wrapper_named(word)) {
      wrapper = w->name;
      continue;
    }
    const std::string_view short_option = wrapper == "env" ? "-C" : wrapper == "sudo" ? "-D" : "";
    // This has to come before the prefix test below: every word starts with an empty option, so
    // without it any word of a wrapper such as nice would yield a directory.
    if (short_option.empty()) continue;
    if (word.starts_with("--chdir=")) {
      // The value must stand before the verb; otherwise the command itself would be taken for the
      // directory.
      dir = word.substr(8);
    } else if ((word == short_option || word == "--chdir") && j + 1 < command.verb_at) {
      dir = words[++j];
    } else if (word.starts_with(short_option) && word.size() > 2) {
      dir = word.substr(2);
    }
  }
  return dir;
}

// In `env -S 'rm -rf' x` the script becomes `rm -rf x`. The value may also be attached, as in
// `-Srm` or `--split-string=rm`. Nothing is returned when -S is the last word.
std::optional<std::string> env_split_script(const ShellCommand& command) {
  const auto& words = command.words;
  std::string name;
  bool after_env = false;
  for (std::size_t j = 0; j < command.verb_at && j < words.size(); ++j) {
    const std::string_view word = words[j];
    if (lower_base(word, name) == "env") {
      after_env = true;
      continue;
    }
    // `-S` counts only after env has been seen, because sudo has a `-S` of its own, which reads
    // the password from standard input.
    if (!after_env) continue;
    std::string script;
    std::size_t rest = j + 1;
    if (word == "-S" || word == "--split-string") {
      if (j + 1 >= words.size()) return std::nullopt;
      script = words[j + 1];
      rest = j + 2;
    } else if (word.starts_with("--split-string=")) {
      script = word.substr(word.find('=') + 1);
    } else if (word.starts_with("-S")) {
      script = word.substr(2);
    } else {
      continue;
    }
    for (std::size_t k = rest; k < words.size(); ++k) (script += ' ') += words[k];
    return script;
  }
  return std::nullopt;
}

// `git -C a -C b push origin` gives the subcommand `push`, the argument `origin` and the
// directories `a` and `b`. Only the subcommand is lower-cased; the arguments keep their case,
// which matters for options such as `-d` and `-D`.
std::optional<GitInvocation> parse_git_invocation(const std::vector<std::string>& words) {
  const std::size_t start = real_command_start(words);
  // real_command_start never returns more than words.size(), so the subtraction cannot wrap
  // around.
  if (words.size() - start < 2 || detail::lower(path_base_name(words[start])) != "git") return std::nullopt;
  constexpr std::array<std::string_view, 7> kValued{"-C",          "-c",           "--git-dir", "--work-tree",
                                                    "--namespace", "--config-env", "--super-prefix"};
  std::size_t i = start + 1;
  std::vector<std::string> directories;
  while (i < words.size()) {
    const std::string& w = words[i];
    // These are the separate spellings, whose value is the next word. `--git-dir=x` is a single
    // word and falls to the test below. If the value is absent, the index runs past the end and
    // nothing is returned.
    if (one_of(std::string_view(w), kValued)) {
      if (w == "-C" && i + 1 < words.size()) directories.push_back(words[i + 1]);
      i += 2;
      continue;
    }
    if (!w.empty() && w.front() == '-') {
      ++i;
      continue;
    }
    GitInvocation git;
    git.subcommand = detail::lower(w);
    git.args.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    git.directories = std::move(directories);
    return git;
  }
  return std::nullopt;
}

ShellScript shell_script(const ShellCommand& command) {
  const auto& words = command.words;
  if (command.verb_at >= words.size()) return {};
  if (command.verb == "su") {
    // The bound j + 1 guarantees that the script word exists, so the index handed back can be used
    // directly.
    for (std::size_t j = command.verb_at + 1; j + 1 < words.size(); ++j)
      if (words[j] == "-c" || words[j] == "--command") return {ScriptSource::Argument, j + 1};
    return {};
  }
  if (!one_of(std::string_view(command.verb), kShells)) return {};
  bool from_argument = false;
  bool from_stdin = false;
  std::size_t j = command.verb_at + 1;
  // The script is the first word after all options, not the word right after `-c`. In `bash -c -o
  // pipefail 'ls'` the index goes from 1 to 2, then to 4 past the name `pipefail`, and word 4 is
  // the script.
  while (j < words.size()) {
    const std::string_view w = words[j];
    if (w == "--" || w == "-") {
      ++j;
      break;
    }
    if (w.size() < 2 || (w[0] != '-' && w[0] != '+')) break;
    if (w.starts_with("--")) {
      j += (w == "--rcfile" || w == "--init-file") ? 2 : 1;
      continue;
    }
    from_argument = from_argument || (w[0] == '-' && w.find('c') != std::string_view::npos);
    from_stdin = from_stdin || w.find('s', 1) != std::string_view::npos;
    j += w.back() == 'o' ? 2 : 1;  // -o / +o name a shell option
  }
  // `-c` goes before `-s`, and a `-c` with no word left yields NotAShell. Without either, a shell
  // with no operand reads standard input, and otherwise the first operand is the script file.
  if (from_argument) return j < words.size() ? ShellScript{ScriptSource::Argument, j} : ShellScript{};
  if (from_stdin || j >= words.size()) return {ScriptSource::Stdin, 0};
  return {ScriptSource::File, j};
}

bool is_interpreter(std::string_view verb) { return interpreter_named(verb) != nullptr; }

bool interpreter_reads_stdin(const ShellCommand& command) {
  const Interpreter* in = interpreter_named(command.verb);
  if (in == nullptr) return false;
  const auto& words = command.words;
  // Standard input is the answer that remains when no word names another source. `python3 -W
  // ignore` skips the value and reaches the end, so it reads its program from there, while
  // `python3 x.py` stops at the file.
  for (std::size_t j = command.verb_at + 1; j < words.size(); ++j) {
    const std::string_view w = words[j];
    if (w == "-") return true;
    if (w.size() < 2 || w[0] != '-') return false;  // a script file
    if (w.starts_with("--")) {
      if (w.starts_with("--eval") || w.starts_with("--print")) return false;
      if (w == "--require") ++j;
      continue;
    }
    for (std::size_t k = 1; k < w.size(); ++k) {
      if (in->code_options.find(w[k]) != std::string_view::npos) return false;
      // The letters after such an option belong to its value. In `-Wmodule` the `m` and the `e`
      // must not be read as options that supply code.
      if (in->value_options.find(w[k]) != std::string_view::npos) {
        if (k + 1 == w.size()) ++j;
        break;
      }
    }
  }
  return true;
}

std::optional<FindCall> find_call(const ShellCommand& command) {
  if (command.verb != "find") return std::nullopt;
  const auto& words = command.words;
  FindCall call;
  std::size_t j = command.verb_at + 1;
  while (j < words.size()) {  // options before the start directories
    const std::string_view w = words[j];
    // `-O` carries its level in the same word, while `-D` is followed by a separate one.
    if (w == "-H" || w == "-L" || w == "-P" || w.starts_with("-O")) {
      ++j;
    } else if (w == "-D") {
      j += 2;
    } else {
      break;
    }
  }
  auto starts_expression = [](std::string_view w) {
    return (w.size() > 1 && w[0] == '-') || w == "(" || w == "!" || w == ")" || w == ",";
  };
  // Everything up to the first word of the expression is a start directory; a lone `-` counts as
  // one too.
  for (; j < words.size() && !starts_expression(words[j]); ++j) call.start_paths.push_back(words[j]);
  if (call.start_paths.empty()) call.start_paths.push_back(".");
  std::string name;
  for (; j < words.size(); ++j) {
    if (words[j] == "-delete") call.deletes = true;
    if (!one_of(std::string_view(words[j]), kFindActions)) continue;
    const std::size_t begin = j + 1;
    std::size_t end = begin;
    // The command ends at `;`, or at a `+` that directly follows `{}`; another `+` is an ordinary
    // argument. Without an end the range reaches the last word.
    while (end < words.size() && words[end] != ";" && !(words[end] == "+" && end > begin && words[end - 1] == "{}"))
      ++end;
    call.exec_commands.emplace_back(begin, end);
    const std::vector<std::string> inner(words.begin() + static_cast<std::ptrdiff_t>(begin),
                                         words.begin() + static_cast<std::ptrdiff_t>(end));
    // The inner command may have wrappers of its own, so `-exec sudo rm {} ;` is recognised as a
    // removal as well.
    const std::size_t verb = real_command_start(inner);
    if (verb < inner.size() && one_of(lower_base(inner[verb], name), kRemovers)) call.deletes = true;
    // Continues after the terminator, so that a word such as `-delete` among the inner command's
    // arguments is not read as an action of find.
    j = end;
  }
  return call;
}

std::vector<std::string_view> command_operands(const ShellCommand& command, std::size_t from,
                                               std::string_view value_options,
                                               std::initializer_list<std::string_view> long_values) {
  std::vector<std::string_view> out;
  const auto& words = command.words;
  bool options_ended = false;
  for (std::size_t j = from; j < words.size(); ++j) {
    const std::string_view w = words[j];
    // A lone `-` and an empty word are operands, and so is everything after `--`, even when it
    // starts with a dash.
    if (options_ended || w.size() < 2 || w[0] != '-') {
      out.push_back(w);
      continue;
    }
    if (w == "--") {
      options_ended = true;
      continue;
    }
    if (w[1] == '-') {
      if (w.find('=') == std::string_view::npos &&
          std::find(long_values.begin(), long_values.end(), w) != long_values.end())
        ++j;
      continue;
    }
    // For `rsync -ae ssh src dst` with `e` in `value_options`, the final `e` drops `ssh`, leaving
    // `src` and `dst`. In `-essh` the value is attached and no further word is skipped.
    for (std::size_t k = 1; k < w.size(); ++k) {
      if (value_options.find(w[k]) == std::string_view::npos) continue;
      if (k + 1 == w.size()) ++j;
      break;
    }
  }
  return out;
}

}  // namespace tolvar::governance
