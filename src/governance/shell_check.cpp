#include "governance/shell_check.hpp"

#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

constexpr std::string_view kClause = "QK-SEC-002";

// The pipe message keeps its historical layout: five gaps of 22 spaces, no line feed.
std::string pipe_message() {
  const std::string gap(22, ' ');
  return cat({"Tolvar: remote-code-execution blocked (QK-SEC-002). This pipes a", gap,
              "network download straight into a shell interpreter (`curl ... | sh`),", gap,
              "which runs untrusted code with no integrity check - caught for every", gap,
              "spelling (`|sh`, `| sh`, `| sudo bash`). fix: download to a file,", gap,
              "inspect it, then run it: `curl -fsSL <url> -o s.sh && less s.sh && sh", gap, "s.sh`."});
}
constexpr std::string_view kRmMessage =
    "Tolvar: destructive command blocked (QK-SEC-002). This is a recursive, forced `rm` targeting the filesystem root "
    "or the home directory — every equivalent form is caught (`-rf`, `-fr`, `-r -f`, `--recursive --force`, and `--` "
    "separators). fix: scope the deletion to a project-local directory, e.g. `rm -rf ./build` or `rm -rf target/`.";
constexpr std::string_view kPushMessage =
    "Tolvar: destructive command blocked (QK-SEC-002). `git push` reaches a remote and (per Tolvar's trust contract) "
    "Tolvar never auto-pushes — this holds even behind a `git -C <dir>` or other global-option prefix. fix: let the "
    "user run the push, or use `git push --dry-run` to inspect.";
constexpr std::string_view kCleanMessage =
    "Tolvar: destructive command blocked (QK-SEC-002). `git clean -f…` irreversibly deletes untracked files (and with "
    "`-d`/`-x`, whole untracked directories and ignored files) in any flag order. fix: inspect first with `git clean "
    "-n` (dry run), then remove only what you mean to.";

const Needles kPipeWrappers = {"env", "sudo", "doas", "exec", "time", "nohup", "xargs", "command"};

bool in_list(std::string_view word, Needles list) {
  for (auto w : list)
    if (word == w) return true;
  return false;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  for_each_word(text, [&](std::string_view word) { words.emplace_back(word); });
  return words;
}

std::vector<std::string> segments_of(std::string_view command) {
  std::string copy;
  copy.reserve(command.size());
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if ((c == '&' || c == '|') && i + 1 < command.size() && command[i + 1] == c) {
      copy.push_back('\n');
      ++i;
      continue;
    }
    copy.push_back(c == ';' || c == '|' || c == '&' || c == '(' || c == ')' ? '\n' : c);
  }
  std::vector<std::string> segments;
  for_each_line(copy, [&](std::string_view piece) {
    std::string_view t = trim_both(piece);
    if (!t.empty()) segments.emplace_back(t);
  });
  return segments;
}

std::vector<std::string> words_of(std::string_view segment) {
  std::vector<std::string> words = split_words(segment);
  for (auto& w : words) {
    if (w.size() >= 2 && (w.front() == '\'' || w.front() == '"') && w.back() == w.front()) w = w.substr(1, w.size() - 2);
  }
  return words;
}

std::string_view base_name(std::string_view word, std::string_view separators) {
  const std::size_t cut = word.find_last_of(separators);
  return cut == std::string_view::npos ? word : word.substr(cut + 1);
}

// 3a: true when this segment runs a shell after a downloader was seen.
bool pipe_into_shell(const std::vector<std::string>& words, bool& downloader_seen) {
  for (const auto& w : words) {
    if (in_list(w, kPipeWrappers) || contains(w, "=")) continue;
    const std::string_view name = base_name(w, "/\\");
    if (name == "curl" || name == "wget" || name == "fetch") {
      downloader_seen = true;
      return false;
    }
    return downloader_seen && in_list(name, {"sh", "bash", "zsh", "ksh", "dash", "ash"});
  }
  return false;
}

// 3b: rm with recursive, force and a root or home target.
bool rm_of_root_or_home(const std::vector<std::string>& words) {
  const std::vector<std::string> cmd = skip_command_wrappers(words);
  if (cmd.size() < 2 || lower(base_name(cmd[0], "/")) != "rm") return false;
  bool recursive = false, force = false, root = false, end_of_options = false;
  for (std::size_t i = 1; i < cmd.size(); ++i) {
    std::string_view arg = cmd[i];
    bool target = false;
    if (end_of_options) {
      target = true;
    } else if (arg == "--") {
      end_of_options = true;
    } else if (arg.size() < 2) {
      target = true;
    } else if (arg.starts_with("--")) {
      if (arg == "--force") force = true;
      if (arg == "--recursive") recursive = true;
    } else if (arg.front() == '-') {
      for (char c : arg.substr(1)) {
        if (c == 'r' || c == 'R') recursive = true;
        if (c == 'f') force = true;
      }
    } else {
      target = true;
    }
    if (!target) continue;
    while (!arg.empty() && (arg.front() == '\'' || arg.front() == '"')) arg.remove_prefix(1);
    while (!arg.empty() && (arg.back() == '\'' || arg.back() == '"')) arg.remove_suffix(1);
    if (arg.empty()) continue;
    if (in_list(lower(arg), {"/", "/*", "/.", "~", "~/", "~/*", "$home", "$home/", "$home/*", "${home}", "${home}/",
                             "${home}/*"}))
      root = true;
  }
  return recursive && force && root;
}

bool git_push(const std::vector<std::string>& words) {
  auto git = parse_git_invocation(words);
  if (!git || git->subcommand != "push") return false;
  for (const auto& a : git->args)
    if (a == "--dry-run" || a == "--force-with-lease" || a.starts_with("--force-with-lease=")) return false;
  return true;
}

bool forced_git_clean(const std::vector<std::string>& words) {
  auto git = parse_git_invocation(words);
  if (!git || git->subcommand != "clean") return false;
  bool force = false, dry_run = false;
  for (std::string_view a : git->args) {
    if (a.size() < 2) continue;
    if (a == "--force") force = true;
    else if (a == "--dry-run") dry_run = true;
    else if (a.starts_with("--")) continue;
    else if (a.front() == '-') {
      for (char c : a.substr(1)) {
        if (c == 'f') force = true;
        if (c == 'n') dry_run = true;
      }
    }
  }
  return force && !dry_run;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether an all-alphanumeric pattern stands in command position somewhere in the line.
bool in_command_position(std::string_view line, std::string_view pattern) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = line.find(pattern, from);
    if (at == std::string_view::npos) return false;
    from = at + pattern.size();
    if (from < line.size() && is_ascii_alnum(line[from])) continue;
    const std::string_view before = trim_end(line.substr(0, at));
    if (before.empty()) return true;
    const char last = before.back();
    if (last == '\n' || last == '&' || last == '(' || last == ';' || last == '|') return true;
    const std::size_t space = before.find_last_of(" \t\n\v\f\r");
    const std::string_view last_word = space == std::string_view::npos ? before : before.substr(space + 1);
    if (in_list(last_word, kPipeWrappers)) return true;
  }
}

bool row_fires(const CatastrophicPattern& row, std::string_view line) {
  const std::size_t at = line.find(row.pattern);
  if (at == std::string_view::npos) return false;
  if (row.pattern == "rm -rf /" || row.pattern == "rm -rf ~") {
    const std::size_t after = at + row.pattern.size();
    bool bounded = after == line.size();
    if (!bounded) {
      const char c = line[after];
      if (c == ' ' || c == '\t' || c == '\n' || c == '&' || c == '*' || c == ';' || c == '|') {
        bounded = true;
      } else if (c == '/') {
        bounded = after + 1 == line.size() || line[after + 1] == ' ';
      } else {
        std::size_t pos = after;
        bounded = is_white_space(decode_at(line, pos));
      }
    }
    if (!bounded) return false;
  }
  bool alnum_only = true;
  for (char c : row.pattern) alnum_only = alnum_only && is_ascii_alnum(c);
  if (alnum_only && !in_command_position(line, row.pattern)) return false;
  if (row.git_only && !contains(line, "git ") && !line.starts_with("git")) return false;
  for (auto exemption : row.exemptions)
    if (contains(line, exemption)) return false;
  return true;
}

}  // namespace

const std::vector<CatastrophicPattern>& catastrophic_patterns() {
  static const std::vector<CatastrophicPattern> rows = {
      {"rm -rf /", "`rm -rf /` (or variants like `rm -rf ~`) deletes the entire filesystem or home directory.",
       "If you meant to clean a build dir, target it explicitly, e.g. `rm -rf target/` or `rm -rf node_modules/`.", {},
       false},
      {"rm -rf ~", "`rm -rf ~` wipes the user's home directory.",
       "Target a specific subdirectory, e.g. `rm -rf ~/.cache/tolvar`.", {}, false},
      {"rm -rf /*", "`rm -rf /*` attempts to delete every top-level filesystem entry.",
       "Scope the deletion to a project-local directory.", {}, false},
      {"| sh",
       "Piping a remote download straight into a shell (`curl … | sh`) runs untrusted code with no integrity check.",
       "Download to a file first, inspect it, then run: `curl -fsSL <url> -o install.sh && less install.sh && sh "
       "install.sh`.",
       {}, false},
      {"| bash",
       "Piping a remote download straight into bash (`curl … | bash`) runs untrusted code with no integrity check.",
       "Download to a file first, inspect it, then run: `curl -fsSL <url> -o install.sh && less install.sh && bash "
       "install.sh`.",
       {}, false},
      {"chmod 777", "`chmod 777` makes a file world-readable/writable/executable — a security hole.",
       "Grant only the needed bits, e.g. `chmod 755` (owner rwx, others rx) or `chmod +x`.", {}, false},
      {"push --force", "`git push --force` rewrites remote history and can clobber teammates' work.",
       "Use `git push --force-with-lease` (it aborts if the remote moved) and never force-push to main/master.",
       {"--force-with-lease"}, true},
      {"push -f", "`git push -f` is a force-push that rewrites remote history.",
       "Use `git push --force-with-lease` instead.", {"--force-with-lease"}, true},
      {"reset --hard", "`git reset --hard` discards all uncommitted changes with no recovery.",
       "Stash first (`git stash`) or target a specific file. If you truly mean it, this is expected — but Tolvar flags "
       "it so the decision is conscious.",
       {}, true},
      {"git push",
       "`git push` sends commits to a remote and (per Tolvar's trust contract) Tolvar never auto-pushes — the customer "
       "reviews and pushes themselves.",
       "Let the user run the push, or confirm the branch + remote explicitly. `git push --dry-run` is allowed for "
       "inspection.",
       {"--dry-run", "--force-with-lease"}, true},
      {"git merge ",
       "`git merge` mutates the current branch's history — Tolvar isolates work on `tolvar/<slug>` and never "
       "auto-merges into the user's branch.",
       "Leave the merge to the user after they review the diff. (Read-only `git merge-base` is not affected.)", {},
       true},
      {"git rm ", "`git rm` deletes tracked files from the working tree and the index.",
       "If a file must go, delete it in a reviewed change; Tolvar flags `git rm` so the removal is conscious.", {}, true},
      {"git branch -d", "`git branch -d`/`-D` deletes a branch; `-D` force-deletes even unmerged commits, losing work.",
       "Confirm the branch is fully merged/pushed before deleting it.", {}, true},
      {"git branch --delete",
       "`git branch --delete` (the long form of `-d`/`-D`) deletes a branch and can drop unmerged commits.",
       "Confirm the branch is fully merged/pushed before deleting it.", {}, true},
      {"git stash drop", "`git stash drop` permanently discards a stashed change with no recovery.",
       "Apply or inspect the stash first (`git stash show -p`); drop only when you're sure.", {}, true},
      {"git stash clear", "`git stash clear` deletes ALL stashed changes irreversibly.",
       "Review each stash entry before clearing; this loses every stash at once.", {}, true},
      {"git update-ref -d",
       "`git update-ref -d` deletes a ref directly, bypassing the usual branch/tag safety — history can become "
       "unreachable.",
       "Delete branches/tags via `git branch`/`git tag` instead, or confirm the ref is recoverable from a reflog.", {},
       true},
      {"git reflog delete",
       "`git reflog delete` removes reflog entries, the last safety net for recovering rewritten/lost commits.",
       "Avoid pruning the reflog; it's what lets you undo a bad reset/rebase.", {}, true},
      {"git worktree remove", "`git worktree remove` deletes a linked worktree and any uncommitted changes inside it.",
       "Commit or stash inside the worktree first; Tolvar flags the removal so it's conscious.", {}, true},
      {"of=/dev/",
       "Writing to a device node (`of=/dev/…`) can overwrite a disk, partition, or memory device — `dd` makes this "
       "destructive and silent.",
       "Confirm the `of=` target is correct and intended. This is flagged so a typo doesn't brick the machine.", {},
       false},
      {"mkfs", "`mkfs` formats a filesystem — running it on the wrong device destroys data.",
       "Triple-check the device path. Tolvar flags any `mkfs` so it's a conscious decision.", {}, false},
      {"drop database", "`DROP DATABASE` is irreversible in most engines.",
       "Back up first (`pg_dump`/`mysqldump`). Tolvar flags this so it's intentional.", {}, false},
      {"drop table", "`DROP TABLE` deletes the table and all its rows irreversibly.",
       "Use `DROP TABLE IF EXISTS` in a migration, or back up first. Tolvar flags raw `drop table`.", {}, false},
      {"shutdown", "`shutdown` powers off the machine — not something a dev agent should do.",
       "Remove the shutdown command; it halts the user's machine.", {}, false},
      {"init 0", "`init 0` halts the system.", "Remove the command; it powers off the user's machine.", {}, false},
  };
  return rows;
}

std::vector<std::string> skip_command_wrappers(const std::vector<std::string>& words) {
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string name = lower(base_name(words[i], "/"));
    if (in_list(name, {"sudo", "doas", "exec", "time", "nice", "nohup", "stdbuf", "command"})) {
      ++i;
      continue;
    }
    if (name == "env" || name == "xargs") {
      ++i;
      while (i < words.size() && contains(words[i], "=") && !words[i].starts_with("-")) ++i;
      continue;
    }
    return {words.begin() + static_cast<std::ptrdiff_t>(i), words.end()};
  }
  return {};
}

std::optional<GitInvocation> parse_git_invocation(const std::vector<std::string>& words) {
  const std::vector<std::string> cmd = skip_command_wrappers(words);
  if (cmd.size() < 2 || lower(base_name(cmd[0], "/")) != "git") return std::nullopt;
  std::size_t i = 1;
  while (i < cmd.size()) {
    const std::string& w = cmd[i];
    if (in_list(w, {"-C", "-c", "--git-dir", "--work-tree", "--namespace", "--config-env", "--super-prefix"})) {
      i += 2;
      continue;
    }
    if (!w.empty() && w.front() == '-') {
      ++i;
      continue;
    }
    GitInvocation git;
    git.subcommand = lower(w);
    git.args.assign(cmd.begin() + static_cast<std::ptrdiff_t>(i) + 1, cmd.end());
    return git;
  }
  return std::nullopt;
}

Decision check_destructive_command(std::string_view command) {
  bool downloader_seen = false;
  for (const auto& segment : segments_of(command)) {
    const std::vector<std::string> words = words_of(segment);
    if (pipe_into_shell(words, downloader_seen)) return Decision::fire(kClause, pipe_message());
    if (rm_of_root_or_home(words)) return Decision::fire(kClause, std::string(kRmMessage));
    if (git_push(words)) return Decision::fire(kClause, std::string(kPushMessage));
    if (forced_git_clean(words)) return Decision::fire(kClause, std::string(kCleanMessage));
  }
  std::string line;
  for (const auto& word : split_words(command)) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  line = lower(line);
  for (const auto& row : catastrophic_patterns()) {
    if (!row_fires(row, line)) continue;
    return Decision::fire(kClause, cat({"Tolvar: destructive command blocked (QK-SEC-002). The command matches a known "
                                        "catastrophic pattern (`",
                                        row.pattern, "`). ", row.why, " ", row.fix}));
  }
  return Decision::pass();
}

}  // namespace tolvar::governance
