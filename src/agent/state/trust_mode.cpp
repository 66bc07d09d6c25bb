/*
 * Decides whether an action, given as a command and a path, needs the user's confirmation. The
 * action is sorted into a kind, its write targets are compared with the workspace root, and
 * requires_approval weighs both against the trust mode. requires_confirmation_with_ledger then
 * lets a stored allow key waive the question. Actions whose reversibility class escalates are
 * caught first in these decisions, so neither a mode nor a key can let them through.
 */
#include "agent/state/trust_mode.hpp"

#include <array>

#include "agent/state/reversibility.hpp"
#include "agent/state/trust_ledger.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 6> kPlanWords{"plan", "planning", "readonly", "read-only", "dryrun", "dry-run"};
constexpr std::array<std::string_view, 5> kGuardedWords{"guarded", "guard", "manual", "review", "default"};
constexpr std::array<std::string_view, 4> kAutoWords{"auto", "autonomous", "yolo", "full"};

constexpr std::array<std::string_view, 16> kReadOnlyCommands{"cat",     "ls",      "grep",     "rg",
                                                             "find",    "head",    "tail",     "less",
                                                             "git status", "git log", "git diff", "git show",
                                                             "pwd",     "echo",    "which",    "stat"};

// Looked for as plain substrings without parsing quotes, so grep "a|b" notes.txt is not treated as
// read-only either.
constexpr std::array<std::string_view, 12> kShellOperators{"&&", "||", ";", "|", "&", "$(", "${", "`", "\n", "\r", ">", "<"};

// Exempt from the workspace test in requires_approval; without this list, a plain make 2>/dev/null
// would count as writing outside the project.
constexpr std::array<std::string_view, 9> kHarmlessTargets{"/dev/null",  "/dev/zero",   "/dev/full",
                                                           "/dev/tty",   "/dev/stdin",  "/dev/stdout",
                                                           "/dev/stderr", "/dev/random", "/dev/urandom"};

// Consulted only when no workspace root is known. The closing slash keeps "/etcetera/x" from
// matching "/etc/".
constexpr std::array<std::string_view, 12> kSystemPrefixes{"/etc/",  "/usr/",  "/bin/",  "/sbin/",       "/sys/",
                                                           "/proc/", "/dev/",  "/boot/", "/root/",       "/lib/",
                                                           "c:\\windows", "c:\\program files"};

bool is_harmless_target(std::string_view target) {
  return equals_any(target, kHarmlessTargets) || target.starts_with("/dev/fd/");
}

// Components of an absolute POSIX path: the root, then each name; "." and
// empty pieces dropped, ".." kept.
std::vector<std::string_view> components(std::string_view path) {
  // "/a//b/./c" becomes "/", "a", "b", "c". The views point into the argument, which must outlive
  // them.
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view piece = path.substr(pos, slash - pos);
    if (!piece.empty() && piece != ".") out.push_back(piece);
    pos = slash + 1;
  }
  return out;
}

bool escalates(std::string_view command, std::string_view path) {
  return always_escalates(reversibility_class(command, path));
}

}  // namespace

// Guarded leaves the switch and shares the final return, so a value outside the enum also reads as
// "guarded".
std::string_view trust_mode_name(TrustMode mode) {
  switch (mode) {
    case TrustMode::Plan: return "plan";
    case TrustMode::Auto: return "auto";
    case TrustMode::Guarded: break;
  }
  return "guarded";
}

// " Plan " gives Plan, as case and outer blanks are ignored. An empty or unknown word gives no
// mode, which leaves the fallback to the caller.
std::optional<TrustMode> parse_trust_tier(std::string_view word) {
  const std::string_view trimmed = text::trim(word);
  if (trimmed.empty()) return std::nullopt;
  const std::string w = text::to_lower_ascii(trimmed);
  if (equals_any(w, kPlanWords)) return TrustMode::Plan;
  if (equals_any(w, kGuardedWords)) return TrustMode::Guarded;
  if (equals_any(w, kAutoWords)) return TrustMode::Auto;
  return std::nullopt;
}

bool is_read_only_command(std::string_view t) {
  if (contains_any(t, kShellOperators)) return false;
  for (std::string_view cmd : kReadOnlyCommands) {
    if (t == cmd) return true;
    // The space after the name keeps "lsof" from passing as "ls". The size test comes first so
    // that the index stays within the text.
    if (t.size() > cmd.size() && t.starts_with(cmd) && t[cmd.size()] == ' ') return true;
  }
  return false;
}

// With an empty command the path alone decides between read and write; otherwise the path is
// ignored. A command of blanks only is not empty, so it ends up as Shell.
ActionKind classify_action(std::string_view command, std::string_view path) {
  if (command.empty()) return text::trim(path).empty() ? ActionKind::Read : ActionKind::Write;
  const std::string lowered = text::to_lower_ascii(command);
  // Tested before the read-only list, so a read-only command that mentions a network command
  // anywhere in its text counts as Network.
  if (contains_any(lowered, kNetworkCommands)) return ActionKind::Network;
  if (is_read_only_command(text::trim(lowered))) return ActionKind::Read;
  return ActionKind::Shell;
}

// Judges by the text alone, so the target need not exist. The checks run from the plainest sign of
// escape to the comparison with the root.
bool target_escapes_workspace(std::string_view raw, const std::optional<fs::path>& root) {
  const std::string_view path = text::trim(raw);
  if (path.empty()) return false;
  if (path.starts_with('~')) return true;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t sep = path.find_first_of("/\\", pos);
    if (sep == std::string_view::npos) sep = path.size();
    // One ".." segment is enough, even in "src/../a", which would stay inside. Only whole segments
    // count, so "a..b" passes, and both kinds of slash separate.
    if (path.substr(pos, sep - pos) == "..") return true;
    pos = sep + 1;
  }
  // A relative path without ".." is taken to lie under the workspace.
  if (!path.starts_with('/')) return false;
  if (!root) {
    const std::string lowered = text::to_lower_ascii(path);
    for (std::string_view prefix : kSystemPrefixes)
      if (lowered.starts_with(prefix)) return true;
    return false;
  }
  const std::string& root_text = root->native();
  // An absolute target cannot be compared with a relative root, so it counts as outside.
  if (!root->is_absolute()) return true;
  const std::vector<std::string_view> root_parts = components(root_text);
  const std::vector<std::string_view> path_parts = components(path);
  if (root_parts.empty() || root_parts.size() > path_parts.size()) return true;
  // Compares whole names rather than a text prefix: with root /work/app, the target
  // /work/application/x differs at "app" and is outside, while /work/app itself is inside.
  for (std::size_t i = 0; i < root_parts.size(); ++i)
    if (root_parts[i] != path_parts[i]) return true;
  return false;
}

std::vector<std::string> command_write_targets(std::string_view command) {
  const std::vector<std::string_view> words = split_ws(command);
  std::vector<std::string> targets;
  // Handles both spellings of a redirect: ">out.txt" carries its target, "> out.txt" has it in the
  // next word. A redirect at the very end adds nothing.
  const auto rest_or_next = [&](std::string_view rest, std::size_t i) {
    if (!rest.empty()) targets.emplace_back(rest);
    else if (i + 1 < words.size()) targets.emplace_back(words[i + 1]);
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w.starts_with(">>")) {
      rest_or_next(w.substr(2), i);
    } else if (w.starts_with('>')) {
      rest_or_next(w.substr(1), i);
    } else if (const std::size_t gt = w.find('>'); gt != std::string_view::npos) {
      // Skips the whole run of ">" after a descriptor or a glued word: "2>/dev/null" gives
      // "/dev/null" and "log>>out" gives "out". "2>&1" gives "&1", which reads as a relative path
      // and so does not escape.
      std::size_t after = gt;
      while (after < w.size() && w[after] == '>') ++after;
      rest_or_next(w.substr(after), i);
    } else if (w == "cp" || w == "mv" || w == "install") {
      // The destination comes last, so the search runs backwards past options: "cp -r src /etc"
      // gives "/etc". Counting j one above the index keeps the unsigned value from wrapping below
      // zero.
      for (std::size_t j = words.size(); j > i + 1; --j) {
        if (!words[j - 1].starts_with('-')) {
          targets.emplace_back(words[j - 1]);
          break;
        }
      }
    } else if (w == "tee") {
      for (std::size_t j = i + 1; j < words.size(); ++j) {
        // Steps over options, so "tee -a build.log" gives "build.log".
        if (!words[j].starts_with('-')) {
          targets.emplace_back(words[j]);
          break;
        }
      }
    } else if (w.starts_with("of=")) {
      targets.emplace_back(w.substr(3));
    }
  }
  return targets;
}

// Keys are coarse: every shell command shares "shell", so one remembered approval covers later
// shell commands too, except those that escalate. Reads and network actions have no key.
std::optional<std::string> allow_key(std::string_view command, std::string_view path,
                                     const std::optional<fs::path>& root) {
  switch (classify_action(command, path)) {
    case ActionKind::Write:
      return std::string(target_escapes_workspace(path, root) ? "write_out_of_tree" : "write_in_tree");
    case ActionKind::Shell:
      return std::string("shell");
    case ActionKind::Read:
    case ActionKind::Network:
      break;
  }
  return std::nullopt;
}

bool requires_approval(TrustMode mode, std::string_view command, std::string_view path,
                       const std::optional<fs::path>& root) {
  if (escalates(command, path)) return true;
  const ActionKind kind = classify_action(command, path);
  // This kind has an empty command, so there are no redirects to look at and the mode alone
  // settles it: Plan and Guarded ask, Auto does not.
  if (kind == ActionKind::Write && target_escapes_workspace(path, root)) return mode != TrustMode::Auto;
  bool redirect_out = false;
  for (const std::string& target : command_write_targets(command))
    if (!is_harmless_target(target) && target_escapes_workspace(target, root)) redirect_out = true;
  // For what remains, Plan asks for each shell command and for outside targets, Guarded only for
  // outside targets. With root /work/app, "make" asks in Plan but not in Guarded, while "make >
  // /tmp/log" asks in both.
  switch (mode) {
    case TrustMode::Plan: return kind == ActionKind::Shell || redirect_out;
    case TrustMode::Guarded: return redirect_out;
    case TrustMode::Auto: break;
  }
  return false;
}

bool requires_confirmation_with_ledger(TrustMode mode, std::string_view command, std::string_view path,
                                       const std::optional<fs::path>& root, const std::set<std::string>& allow_rules) {
  // Not redundant with requires_approval: that also returns true here, but the allow key below
  // could then waive the question.
  if (escalates(command, path)) return true;
  if (!requires_approval(mode, command, path, root)) return false;
  const auto key = allow_key(command, path, root);
  // Reads and network actions reach this point when they write outside the workspace; having no
  // key, they ask each time.
  if (!key) return true;
  return !allow_rules.contains(*key);
}

// Independent of the mode. RunRules::remember_approval passes the action's own key as the only
// rule, which reduces the question to whether the action escalates.
bool allow_rule_covers(const std::set<std::string>& allow_rules, std::string_view command, std::string_view path,
                       const std::optional<fs::path>& root) {
  if (escalates(command, path)) return false;
  const auto key = allow_key(command, path, root);
  return key && allow_rules.contains(*key);
}

// Works on the whole ledger, so the gate records are written back along with the new key.
bool remember_project_approval(const fs::path& root, std::string_view command, std::string_view path) {
  TrustLedger ledger = load_trust_ledger(root);
  if (escalates(command, path)) return false;
  const auto key = allow_key(command, path, std::optional<fs::path>(root));
  if (!key) return false;
  // A key already present returns here and spares the file a rewrite.
  if (!ledger.allow_rules.insert(*key).second) return false;
  save_trust_ledger(ledger, root);
  // True says that the key was new to the ledger as read; save_trust_ledger reports no failure, so
  // it does not prove that the file was written.
  return true;
}

}  // namespace tolvar::agent::state
