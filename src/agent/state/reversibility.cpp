#include "agent/state/reversibility.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "governance/governance_paths.hpp"
#include "governance/shell_check.hpp"
#include "governance/shell_command.hpp"
#include "governance/shell_effects.hpp"
#include "governance/shell_render.hpp"

namespace tolvar::agent::state {

namespace gov = tolvar::governance;

namespace {

constexpr std::array<std::string_view, 10> kDestructive{"rm -rf", "rm -fr",  "rmdir",       "mkfs",     ":(){",
                                                        "shutdown", "reboot", "chmod -r 777", "truncate", "sudo "};

constexpr std::array<std::string_view, 11> kBareDestructiveVerbs{
    "rm", "mv", "unlink", "dd", "del", "erase", "rd", "format", "remove-item", "ri", "clear-disk"};

// The programs by which a find deletes what it finds (as the governance
// reading of a find counts them).
constexpr std::array<std::string_view, 4> kFindDeleters{"rm", "rmdir", "unlink", "shred"};

// Paths of a git store as a find started at the project root meets them
// (each folder on the way included): a name or path test that selects one
// of them would delete part of the repository.
constexpr std::array<std::string_view, 16> kGitStorePaths{
    ".git/HEAD",
    ".git/config",
    ".git/index",
    ".git/index.lock",
    ".git/packed-refs",
    ".git/ORIG_HEAD",
    ".git/FETCH_HEAD",
    ".git/COMMIT_EDITMSG",
    ".git/description",
    ".git/info/exclude",
    ".git/hooks/pre-commit",
    ".git/logs/refs/heads/main",
    ".git/refs/tags/v1.0",
    ".git/objects/4b/825dc642cb6eb9a060e54bf8d69288fbee4904",
    ".git/objects/pack/pack-4b825dc642cb6eb9a060e54bf8d69288fbee4904.pack",
    ".git/objects/pack/pack-4b825dc642cb6eb9a060e54bf8d69288fbee4904.idx"};

constexpr std::array<std::string_view, 6> kBlockDevices{"/dev/sd", "/dev/nvme", "/dev/disk",
                                                        "/dev/hd", "/dev/vd",   "/dev/mmcblk"};

constexpr std::array<std::string_view, 15> kHistoryMarkers{
    "git reset --hard",  "git clean",         "git rebase",        "git filter-branch", "git checkout --",
    "git merge ",        "git rm ",           "git branch -d",     "git branch --delete", "git update-ref -d",
    "git symbolic-ref -d", "git reflog delete", "git worktree remove", "git stash drop",  "git stash clear"};

constexpr std::array<std::string_view, 14> kInterpreters{
    "sh -c",   "bash -c", "zsh -c",  "dash -c", "ksh -c",      "python -c", "python3 -c",
    "perl -e", "ruby -e", "node -e", "node --eval", "php -r",  "\\x",       "\\u"};

constexpr std::array<std::string_view, 7> kShells{"sh", "bash", "zsh", "dash", "ksh", "csh", "fish"};

constexpr std::array<std::string_view, 8> kPrefixWords{"env", "sudo", "doas", "exec", "time", "nohup", "xargs", "command"};

// The longest prefix word, in bytes: a longer last word cannot be one.
constexpr std::size_t kLongestPrefixWord = 7;

// Programs that print nothing (or only a line feed) when given no text:
// with `>` they leave the file empty.
constexpr std::array<std::string_view, 3> kSilentPrograms{":", "true", "false"};

std::string lower_valid(std::string_view text) {
  return text::to_lower_ascii(text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text));
}

// The start of the UTF-8 character that ends right before byte `end`.
std::size_t char_start_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

// Whether `at` in `text` is where a command starts. Looks back only over the
// white space before `at` and at most one short word, so a scan over many
// occurrences stays linear.
bool is_command_position(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end > 0) {
    const std::size_t start = char_start_before(text, end);
    if (text[start] == '\n') return true;  // a line feed separates commands although it is white space
    if (!is_white_space(char_at(text, start))) break;
    end = start;
  }
  if (end == 0) return true;
  const char last = text[end - 1];
  if (last == ';' || last == '&' || last == '|' || last == '(') return true;
  std::size_t word = end;
  while (word > 0 && end - word <= kLongestPrefixWord) {
    const std::size_t start = char_start_before(text, word);
    if (is_white_space(char_at(text, start))) break;
    word = start;
  }
  const bool whole_word = word == 0 || is_white_space(char_at(text, char_start_before(text, word)));
  return whole_word && equals_any(text.substr(word, end - word), kPrefixWords);
}

bool under_xargs(const gov::ShellCommand& command) {
  for (std::size_t i = 0; i < command.verb_at; ++i)
    if (text::to_lower_ascii(gov::path_base_name(command.words[i])) == "xargs") return true;
  return false;
}

bool is_harmless(const gov::ShellLine& line, const gov::ShellCommand& command, std::string_view path) {
  return line.dirs.is_harmless_device(line.dirs.walk(command.cwd, path));
}

// The command prints nothing worth keeping: a bare redirection, `:`, an echo
// or printf of no text, `cat /dev/null`.
bool prints_nothing(const gov::ShellCommand& command) {
  if (command.verb_at >= command.words.size()) return true;
  if (equals_any(command.verb, kSilentPrograms)) return true;
  const std::vector<std::string_view> operands = gov::command_operands(command, command.verb_at + 1, "");
  if (command.verb == "echo" || command.verb == "printf")
    return std::all_of(operands.begin(), operands.end(), [](std::string_view w) { return w.empty(); });
  if (command.verb == "cat")
    return !operands.empty() &&
           std::all_of(operands.begin(), operands.end(), [](std::string_view w) { return w == "/dev/null"; });
  return false;
}

// `> f`, `: > f`, `echo > f`, `cat /dev/null > f`, `cp /dev/null f`.
bool empties_a_file(const gov::ShellLine& line, const gov::ShellCommand& command) {
  if (command.verb == "cp") {
    const std::vector<std::string_view> operands = gov::command_operands(command, command.verb_at + 1, "tS");
    if (operands.size() >= 2 && operands.front() == "/dev/null" && !is_harmless(line, command, operands.back()))
      return true;
  }
  const bool truncates = std::any_of(command.redirects.begin(), command.redirects.end(), [&](const gov::Redirect& r) {
    return r.kind == gov::RedirectKind::Write && !is_harmless(line, command, r.target);
  });
  return truncates && prints_nothing(command);
}

bool writes_block_device(const gov::ShellLine& line, const gov::ShellCommand& command) {
  const std::vector<gov::PathTarget> targets = gov::path_targets(command);
  return std::any_of(targets.begin(), targets.end(), [&](const gov::PathTarget& t) {
    return t.effect == gov::PathEffect::Write && line.dirs.is_block_device(line.dirs.walk(command.cwd, t.path));
  });
}

// A find's tests that bound what it selects: name and path patterns (each
// with whether case is ignored), and whether a test this reading cannot
// bound is among them.
struct FindTests {
  std::vector<std::pair<std::string, bool>> names;
  std::vector<std::pair<std::string, bool>> wholes;
  bool unbounded = false;
};

FindTests find_tests(const gov::ShellCommand& command) {
  FindTests tests;
  const auto& words = command.words;
  for (std::size_t j = command.verb_at + 1; j < words.size(); ++j) {
    const std::string_view w = words[j];
    const bool valued = j + 1 < words.size();
    if ((w == "-name" || w == "-iname") && valued) {
      tests.names.emplace_back(words[++j], w == "-iname");
    } else if ((w == "-path" || w == "-wholename" || w == "-ipath" || w == "-iwholename") && valued) {
      tests.wholes.emplace_back(words[++j], w.starts_with("-i"));
    } else if (w == "!" || w == "-not" || w == "-regex" || w == "-iregex" || w == "-lname" || w == "-ilname") {
      tests.unbounded = true;
    }
  }
  return tests;
}

bool matches(const std::pair<std::string, bool>& pattern, const std::string& text) {
  return ::fnmatch(pattern.first.c_str(), text.c_str(), pattern.second ? FNM_CASEFOLD : 0) == 0;
}

// Whether a find started at the project root (as `start` spells it) may
// select something of the project's git store.
bool may_select_git_store(const FindTests& tests, std::string_view start) {
  if (tests.unbounded || (tests.names.empty() && tests.wholes.empty())) return true;
  const std::string prefix = start.ends_with('/') ? std::string(start) : std::string(start) + "/";
  for (const std::string_view path : kGitStorePaths) {
    for (std::size_t end = path.find('/'); ; end = path.find('/', end + 1)) {
      const std::string visited(path.substr(0, end));
      const std::string base(gov::path_base_name(visited));
      for (const auto& name : tests.names)
        if (matches(name, base)) return true;
      for (const auto& whole : tests.wholes)
        if (matches(whole, prefix + visited)) return true;
      if (end == std::string_view::npos) break;
    }
  }
  return false;
}

// A find that runs, on what it finds, a program other than the deleting ones.
bool find_runs_other_program(const gov::ShellCommand& command, const gov::FindCall& find) {
  return std::any_of(find.exec_commands.begin(), find.exec_commands.end(), [&](const auto& range) {
    if (range.first >= range.second || range.second > command.words.size()) return true;
    const std::vector<std::string> inner(command.words.begin() + static_cast<std::ptrdiff_t>(range.first),
                                         command.words.begin() + static_cast<std::ptrdiff_t>(range.second));
    const std::size_t at = gov::real_command_start(inner);
    if (at >= inner.size()) return true;
    return !equals_any(text::to_lower_ascii(gov::path_base_name(inner[at])), kFindDeleters);
  });
}

// A deleting find is an ordinary clean-up of the project's own files (say
// `find . -name '*.pyc' -delete`) unless it starts outside the project, in
// its git store or on a governance file, or starts at the project root with
// tests that may select the git store. Root, home, paths not known until
// the command runs, the whole project and the governance files are the
// governance judge's to refuse, and it is asked after this.
bool find_deletes_beyond_clean_up(const gov::ShellLine& line, const gov::ShellCommand& command,
                                  const gov::FindCall& find) {
  if (!find.deletes) return false;
  const FindTests tests = find_tests(command);
  for (const std::string_view start : find.start_paths) {
    const gov::PathWalk walk = line.dirs.walk(command.cwd, start);
    const gov::PathParts parts = line.dirs.parts(walk);
    if (parts.base != gov::PathBase::Relative || parts.climbs > 0) return true;
    switch (line.dirs.protection(walk)) {
      case gov::Protection::Git:
      case gov::Protection::File: return true;
      case gov::Protection::Project:
        if (may_select_git_store(tests, start)) return true;
        break;
      case gov::Protection::Folder:
      case gov::Protection::None: break;
    }
  }
  return false;
}

bool find_is_destructive(const gov::ShellLine& line, const gov::ShellCommand& command) {
  if (command.verb != "find") return false;
  const std::optional<gov::FindCall> find = gov::find_call(command);
  if (!find) return false;
  return find_runs_other_program(command, *find) || find_deletes_beyond_clean_up(line, command, *find);
}

// A destructive command as the shell would run it: the verb past quoting,
// paths and wrappers, a file emptied by a redirection, a block device written.
bool is_destructive_command(const gov::ShellLine& line, const gov::ShellCommand& command) {
  const bool has_arguments = command.verb_at + 1 < command.words.size();
  if (equals_any(command.verb, kBareDestructiveVerbs) && (has_arguments || under_xargs(command))) return true;
  return find_is_destructive(line, command) || empties_a_file(line, command) || writes_block_device(line, command);
}

bool raw_text_is_destructive(std::string_view l) {
  if (contains_any(l, kDestructive)) return true;
  for (std::string_view verb : kBareDestructiveVerbs)
    if (verb_at_command_position(l, verb)) return true;
  for (std::string_view prefix : kBlockDevices) {
    // Built by append: g++ 12 warns falsely (-Wrestrict) on operator+ here.
    std::string spaced = "> ";
    spaced.append(prefix);
    std::string joined = ">";
    joined.append(prefix);
    if (contains(l, spaced) || contains(l, joined)) return true;
  }
  return false;
}

bool is_destructive(std::string_view l, std::string_view rendered, const gov::ShellLine& line) {
  if (raw_text_is_destructive(l) || contains_any(rendered, kDestructive)) return true;
  return std::any_of(line.commands.begin(), line.commands.end(),
                     [&](const gov::ShellCommand& command) { return is_destructive_command(line, command); });
}

}  // namespace

bool verb_at_command_position(std::string_view text, std::string_view verb) {
  if (verb.empty()) return false;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(verb, from);
    if (at == std::string_view::npos) return false;
    const std::size_t after = at + verb.size();
    if (after < text.size() && is_white_space(char_at(text, after)) && is_command_position(text, at)) return true;
    from = after;
  }
}

bool is_risky_git_or_repo_command(std::string_view t) {
  if (contains(t, "/.git/") || contains(t, "\\.git\\")) return true;
  if (t == ".git" || t.starts_with(".git/") || t.starts_with(".git\\")) return true;
  if (contains(t, " .git/")) return true;
  return contains_any(t, kHistoryMarkers);
}

bool pipes_into_shell(std::string_view lowered) {
  std::size_t bar = lowered.find('|');
  while (bar != std::string_view::npos) {
    const std::size_t next = lowered.find('|', bar + 1);
    std::string_view piece = lowered.substr(bar + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                     : next - bar - 1);
    piece = trim_start_ws(piece);
    std::size_t pos = 0;
    std::size_t end = 0;
    while (pos < piece.size()) {
      std::size_t adv = pos;
      const char32_t c = text::next_code_point(piece, adv);
      if (is_white_space(c) || c == U'&' || c == U'(' || c == U')' || c == U';' || c == U'<' || c == U'>') break;
      pos = adv;
      end = pos;
    }
    if (equals_any(piece.substr(0, end), kShells)) return true;
    bar = next;
  }
  return false;
}

bool command_is_obfuscated(std::string_view l) {
  if (verb_at_command_position(l, "eval")) return true;
  if (contains(l, "base64") && (contains(l, " -d") || contains(l, "--decode") || contains(l, " -di"))) return true;
  if (pipes_into_shell(l)) return true;
  if (contains_any(l, kInterpreters)) return true;
  return contains(l, "`") || contains(l, "$(");
}

Reversibility reversibility_class(std::string_view command, std::string_view path) {
  const std::string l = lower_valid(command);
  // The same reading of the line as the destructive-command check, so the two never disagree.
  const gov::ShellLine line = gov::normalize_shell_line(command);
  const std::string rendered = gov::render_shell_line(line);
  if (is_destructive(l, rendered, line)) return Reversibility::Destructive;
  if (contains_any(l, kNetworkCommands) || contains_any(rendered, kNetworkCommands)) return Reversibility::Network;
  if (is_risky_git_or_repo_command(l) || is_risky_git_or_repo_command(rendered) ||
      is_risky_git_or_repo_command(lower_valid(path)))
    return Reversibility::GitHistory;
  if (l.empty()) return Reversibility::Reversible;
  if (line.too_deep || command_is_obfuscated(l)) return Reversibility::Uncertain;
  // Whatever the clause QK-SEC-002 refuses is never plain reversible work.
  if (gov::check_destructive_command(line).fired) return Reversibility::Destructive;
  return Reversibility::Reversible;
}

}  // namespace tolvar::agent::state
