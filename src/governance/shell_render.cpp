/*
 * Turns a parsed shell line back into one line of text, keeping what the commands do and leaving
 * out much of what is only data to them. Each command gives the words before its verb, the verb,
 * its filtered arguments, its redirects and then the text it reads. The helpers append to one
 * shared string and leave a space after each word; `squeeze_and_lower` runs last and removes the
 * surplus.
 */
#include "governance/shell_render.hpp"

#include <algorithm>
#include <array>

#include "governance/scan_util.hpp"
#include "governance/shell_command.hpp"

namespace tolvar::governance {

namespace {

// Commands whose arguments are text to print or ignore, never commands or code.
constexpr std::array<std::string_view, 6> kDataArguments{"echo", "printf", "eval", ":", "true", "false"};

// Programs that only pass standard input on or inspect it: a here-document
// fed to them is data.
constexpr std::array<std::string_view, 21> kDataReaders{
    "cat",  "tee",  "echo",   "printf", "git",  "head",   "tail",      "wc",        "sort",   "uniq", "less",
    "more", "grep", "egrep",  "fgrep",  "rg",   "diff",   "cmp",       "base64",    "jq",     "sha256sum"};

// Search programs: their patterns and files are what they look for, never
// something they run (rg's --pre excepted: it runs a program).
constexpr std::array<std::string_view, 7> kSearchPrograms{"grep", "egrep", "fgrep", "zgrep", "rg", "ag", "ack"};

// Git subcommands that only read: their arguments (`--grep=...`, paths,
// revisions) are what they look at.
constexpr std::array<std::string_view, 9> kReadingGitSubcommands{"log",  "show",     "grep",     "diff",    "status",
                                                                 "blame", "shortlog", "ls-files", "whatchanged"};

// Git subcommands whose -m/--message value is a message, not an instruction.
constexpr std::array<std::string_view, 5> kMessageSubcommands{"commit", "tag", "merge", "notes", "stash"};

using detail::one_of;

void append_word(std::string& out, std::string_view word) {
  out += word;
  out += ' ';
}

// A git argument list without the messages of -m, --message and bundles ending in m (-am).
void append_git_args(std::string& out, const GitInvocation& git) {
  const bool has_messages = one_of(std::string_view(git.subcommand), kMessageSubcommands);
  for (std::size_t i = 0; i < git.args.size(); ++i) {
    const std::string_view arg = git.args[i];
    if (has_messages) {
      if (arg == "-m" || arg == "--message") {
        ++i;
        continue;
      }
      if (arg.starts_with("--message=")) continue;
      // In a bundle such as `-am` the 'm' is the last letter, so the next argument is the message
      // and is skipped too. In `-mtext` the message is attached, so only this argument goes. A
      // trailing `-m` without a value just ends the loop.
      const std::size_t m = arg.size() > 1 && arg[0] == '-' && arg[1] != '-' ? arg.find('m') : std::string_view::npos;
      if (m != std::string_view::npos) {
        if (m + 1 == arg.size()) ++i;
        continue;
      }
    }
    append_word(out, arg);
  }
}

bool runs_a_preprocessor(const ShellCommand& command) {
  return std::any_of(command.words.begin() + static_cast<std::ptrdiff_t>(command.verb_at), command.words.end(),
                     [](const std::string& w) { return w == "--pre" || w.starts_with("--pre="); });
}

void append_arguments(std::string& out, const ShellCommand& command, const DirTable& dirs) {
  if (one_of(std::string_view(command.verb), kDataArguments)) return;
  if (one_of(std::string_view(command.verb), kSearchPrograms) && !runs_a_preprocessor(command)) return;
  if (command.verb == "git") {
    if (auto git = parse_git_invocation(command.words)) {
      append_word(out, git->subcommand);
      // For a reading subcommand the name is all that is kept: `git log --grep=x` becomes `git
      // log`.
      if (!one_of(std::string_view(git->subcommand), kReadingGitSubcommands)) append_git_args(out, *git);
    }
    return;
  }
  const ShellScript script = shell_script(command);
  for (std::size_t j = command.verb_at + 1; j < command.words.size(); ++j) {
    // A script passed as an argument already stands in the line as commands of its own, so
    // repeating it here would show it twice, the second time as plain words.
    if (script.source == ScriptSource::Argument && j == script.word) continue;
    const std::string_view word = command.words[j];
    // The path is normalised so that different spellings give one text: `of=//dev/./sda` becomes
    // `of=/dev/sda`. substr(3) keeps the leading slash.
    if (command.verb == "dd" && word.starts_with("of=/")) {  // absolute: its text costs only its own length
      append_word(out, "of=" + dirs.text(dirs.walk(DirTable::kRoot, word.substr(3))));
    } else {
      append_word(out, word);
    }
  }
}

std::string_view redirect_operator(RedirectKind kind) {
  switch (kind) {
    case RedirectKind::Read: return "<";
    case RedirectKind::Write: return ">";
    case RedirectKind::Append: return ">>";
    case RedirectKind::ReadWrite: return "<>";
    case RedirectKind::Duplicate:
    case RedirectKind::HereDoc:
    case RedirectKind::HereString: break;
  }
  return {};
}

void append_redirects(std::string& out, const ShellCommand& command) {
  // A here-string fed to a shell is a script, read as separate commands, so its text is not
  // repeated here. For other programs it is kept unless they are listed as data readers.
  const bool shell_reads_stdin = shell_script(command).source == ScriptSource::Stdin;
  for (const Redirect& r : command.redirects) {
    if (r.kind == RedirectKind::HereString) {
      if (!shell_reads_stdin && !one_of(std::string_view(command.verb), kDataReaders)) append_word(out, r.target);
      continue;
    }
    const std::string_view op = redirect_operator(r.kind);
    if (op.empty()) continue;
    // No space follows the operator, so `> f` and `>f` both come out as `>f`.
    out += op;
    append_word(out, r.target);
  }
}

void render_command(std::string& out, const ShellCommand& command, const DirTable& dirs) {
  // Assignments and wrappers are kept as written, but the verb is replaced by its base name: `X=1
  // /bin/RM f` gives `X=1 rm f`. Without a verb, verb_at equals the word count and this loop
  // prints all the words.
  for (std::size_t j = 0; j < command.verb_at && j < command.words.size(); ++j) append_word(out, command.words[j]);
  if (command.verb_at < command.words.size()) {
    append_word(out, command.verb);
    append_arguments(out, command, dirs);
  }
  append_redirects(out, command);
  if (!command.input.empty() && !one_of(std::string_view(command.verb), kDataReaders)) append_word(out, command.input);
}

}  // namespace

std::string squeeze_and_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  bool gap = false;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = detail::decode_at(text, pos);
    if (detail::is_white_space(c)) {
      gap = true;
      continue;
    }
    // The space is written only when another character follows, so leading and trailing white
    // space vanish and a run inside becomes one space.
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text.substr(start, pos - start));
  }
  // Only ASCII letters change; the bytes of longer UTF-8 characters lie outside this range.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string render_shell_line(const ShellLine& line) {
  std::string out;
  for (std::size_t i = 0; i < line.commands.size(); ++i) {
    const ShellCommand& command = line.commands[i];
    // The separator keeps a pipe apart from a plain sequence: `a | b; c` becomes `a | b ; c`.
    if (command.piped) {
      out += "| ";
    } else if (i > 0) {
      out += "; ";
    }
    render_command(out, command, line.dirs);
  }
  return squeeze_and_lower(out);
}

}  // namespace tolvar::governance
