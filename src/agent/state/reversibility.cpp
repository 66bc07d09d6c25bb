#include "agent/state/reversibility.hpp"

#include <string>

#include "agent/state/words.hpp"
#include "core/text.hpp"

namespace tolvar::agent::state {

namespace {

constexpr std::array<std::string_view, 10> kDestructive{"rm -rf", "rm -fr",  "rmdir",       "mkfs",     ":(){",
                                                        "shutdown", "reboot", "chmod -r 777", "truncate", "sudo "};

constexpr std::array<std::string_view, 11> kBareDestructiveVerbs{
    "rm", "mv", "unlink", "dd", "del", "erase", "rd", "format", "remove-item", "ri", "clear-disk"};

constexpr std::array<std::string_view, 5> kFindActions{" -delete", " -exec", " -execdir", " -ok", " -okdir"};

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

std::string lower_valid(std::string_view text) {
  return text::to_lower_ascii(text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text));
}

bool is_command_position(std::string_view before) {
  const std::string_view rest = trim_end_ws(before);
  if (rest.empty()) return true;
  // A line feed separates commands even though it is also white space.
  if (before.substr(rest.size()).find('\n') != std::string_view::npos) return true;
  const char last = rest.back();
  if (last == ';' || last == '&' || last == '|' || last == '(' || last == '\n') return true;
  const std::vector<std::string_view> words = split_ws(rest);
  return !words.empty() && equals_any(words.back(), kPrefixWords);
}

}  // namespace

bool verb_at_command_position(std::string_view text, std::string_view verb) {
  if (verb.empty()) return false;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(verb, from);
    if (at == std::string_view::npos) return false;
    const std::size_t after = at + verb.size();
    if (after < text.size() && is_white_space(char_at(text, after)) && is_command_position(text.substr(0, at)))
      return true;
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
  if (contains_any(l, kDestructive)) return Reversibility::Destructive;
  for (std::string_view verb : kBareDestructiveVerbs)
    if (verb_at_command_position(l, verb)) return Reversibility::Destructive;
  if (verb_at_command_position(l, "find") && contains_any(l, kFindActions)) return Reversibility::Destructive;
  for (std::string_view prefix : kBlockDevices) {
    // Built by append: g++ 12 warns falsely (-Wrestrict) on operator+ here.
    std::string spaced = "> ";
    spaced.append(prefix);
    std::string joined = ">";
    joined.append(prefix);
    if (contains(l, spaced) || contains(l, joined)) return Reversibility::Destructive;
  }
  if (contains_any(l, kNetworkCommands)) return Reversibility::Network;
  if (is_risky_git_or_repo_command(l) || is_risky_git_or_repo_command(lower_valid(path)))
    return Reversibility::GitHistory;
  if (l.empty()) return Reversibility::Reversible;
  if (command_is_obfuscated(l)) return Reversibility::Uncertain;
  return Reversibility::Reversible;
}

}  // namespace tolvar::agent::state
