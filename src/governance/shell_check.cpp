#include "governance/shell_check.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "governance/scan_util.hpp"
#include "governance/shell_effects.hpp"
#include "governance/shell_render.hpp"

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
constexpr std::string_view kFindMessage =
    "Tolvar: destructive command blocked (QK-SEC-002). This `find` deletes what it finds (`-delete`, or `-exec rm`) "
    "starting at the filesystem root or the home directory — every path spelling (`/`, `~`, `$HOME`, `cd / && find "
    ".`) is caught. fix: start the search in a project-local directory, e.g. `find ./build -name '*.o' -delete`.";

std::string device_message(std::string_view device) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). This writes straight to the block device `", device,
              "`, overwriting the disk or partition under every file on it. fix: write to a regular file; if the "
              "device really must be written, let the user run the command after checking the device path."});
}

std::string governance_message(std::string_view target) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). This command writes, moves or removes `", target,
              "`, which holds this project's governance policy, trust ledger, audit trail or version-control "
              "internals. fix: leave these files to their owners: the user edits `.tolvar/rules.toml` by hand, "
              "Tolvar keeps the trust ledger and the audit trail, and git changes `.git` through its own commands "
              "(`git commit`, `git branch`, `git gc`)."});
}

constexpr std::array<std::string_view, 8> kPipeWrappers{"env", "sudo", "doas", "exec", "time", "nohup", "xargs",
                                                        "command"};
constexpr std::array<std::string_view, 3> kDownloaders{"curl", "wget", "fetch"};
// Shells, and the builtins that run a file or a text in the current shell.
constexpr std::array<std::string_view, 14> kScriptRunners{"sh",  "bash", "zsh",  "ksh",  "dash",   "ash", "mksh",
                                                          "yash", "csh", "tcsh", "fish", "source", ".",   "eval"};

// Follows downloads through the line: once something was downloaded, a shell
// that runs later may be running it; an interpreter runs it when the download
// reaches it through a pipe (directly or through other stages) or as a
// process substitution.
class DownloadTrail {
 public:
  explicit DownloadTrail(std::size_t commands) : carries_download_(commands, false) {}

  bool runs_downloaded_code(const ShellLine& line, std::size_t index) {
    const ShellCommand& command = line.commands[index];
    if (command.verb_at >= command.words.size()) return false;
    std::string_view name = command.words[command.verb_at];
    name = name.substr(std::min(name.size(), name.find_last_of("/\\") + 1));
    const std::string lowered = lower(name);
    const bool fed = command.pipe_from != kNoCommand && carries_download_[command.pipe_from];
    if (one_of(std::string_view(lowered), kDownloaders)) {
      downloaded_ = true;
      carries_download_[index] = true;
      return false;
    }
    carries_download_[index] = fed;
    if (downloaded_ && one_of(std::string_view(lowered), kScriptRunners)) return true;
    if (!is_interpreter(command.verb)) return false;
    if (fed && interpreter_reads_stdin(command)) return true;
    return downloaded_ && std::find(command.words.begin(), command.words.end(), kProcessSubstituted) !=
                              command.words.end();
  }

 private:
  std::vector<bool> carries_download_;
  bool downloaded_ = false;
};

bool is_root_or_home(const ShellLine& line, std::size_t cwd, std::string_view path) {
  return line.dirs.is_root_or_home(line.dirs.walk(cwd, path));
}

bool find_starts_at_root_or_home(const ShellLine& line, const ShellCommand& command) {
  const auto find = find_call(command);
  if (!find) return false;
  return std::any_of(find->start_paths.begin(), find->start_paths.end(),
                     [&](std::string_view start) { return is_root_or_home(line, command.cwd, start); });
}

// `find / | xargs rm -rf`: rm gets its targets from a find that starts at root or home.
bool fed_by_root_find(const ShellLine& line, const ShellCommand& command) {
  if (command.pipe_from == kNoCommand) return false;
  const bool under_xargs = std::any_of(command.words.begin(), command.words.begin() + static_cast<std::ptrdiff_t>(command.verb_at),
                                       [](const std::string& w) { return lower(path_base_name(w)) == "xargs"; });
  return under_xargs && find_starts_at_root_or_home(line, line.commands[command.pipe_from]);
}

// rm with recursive, force and a root or home target.
bool rm_of_root_or_home(const ShellLine& line, const ShellCommand& command) {
  if (command.verb != "rm" || command.verb_at + 1 >= command.words.size()) return false;
  bool recursive = false, force = false, root = false, end_of_options = false;
  for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) {
    std::string_view arg = command.words[i];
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
    if (!arg.empty() && is_root_or_home(line, command.cwd, arg)) root = true;
  }
  return recursive && force && (root || fed_by_root_find(line, command));
}

bool find_deletes_root_or_home(const ShellLine& line, const ShellCommand& command) {
  const auto find = find_call(command);
  return find && find->deletes && find_starts_at_root_or_home(line, command);
}

bool git_push(const ShellCommand& command) {
  if (command.verb != "git") return false;
  auto git = parse_git_invocation(command.words);
  if (!git || git->subcommand != "push") return false;
  for (const auto& a : git->args)
    if (a == "--dry-run" || a == "--force-with-lease" || a.starts_with("--force-with-lease=")) return false;
  return true;
}

bool forced_git_clean(const ShellCommand& command) {
  if (command.verb != "git") return false;
  auto git = parse_git_invocation(command.words);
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

// The block device a command writes to through a redirection, tee or cp
// (dd's of= is left to its own pattern row), normalised.
std::optional<std::string> device_written(const ShellLine& line, const ShellCommand& command) {
  for (const PathTarget& target : path_targets(command)) {
    if (target.effect != PathEffect::Write || (command.verb == "dd" && !target.by_redirect)) continue;
    const PathWalk walk = line.dirs.walk(command.cwd, target.path);
    if (line.dirs.is_block_device(walk)) return line.dirs.text(walk);
  }
  return std::nullopt;
}

// The governance file (or `.git` path) a command writes, moves or removes, normalised.
std::optional<std::string> governance_file_touched(const ShellLine& line, const ShellCommand& command) {
  for (const PathTarget& target : path_targets(command)) {
    const PathWalk walk = line.dirs.walk(command.cwd, target.path);
    const Protection protection = line.dirs.protection(walk);
    if (protection == Protection::File || (protection == Protection::Folder && target.effect == PathEffect::Remove))
      return line.dirs.text(walk);
  }
  return std::nullopt;
}

std::optional<Decision> judge_command(const ShellLine& line, std::size_t index, DownloadTrail& downloads) {
  const ShellCommand& command = line.commands[index];
  if (downloads.runs_downloaded_code(line, index)) return Decision::fire(kClause, pipe_message());
  if (rm_of_root_or_home(line, command)) return Decision::fire(kClause, std::string(kRmMessage));
  if (git_push(command)) return Decision::fire(kClause, std::string(kPushMessage));
  if (forced_git_clean(command)) return Decision::fire(kClause, std::string(kCleanMessage));
  if (find_deletes_root_or_home(line, command)) return Decision::fire(kClause, std::string(kFindMessage));
  if (auto device = device_written(line, command)) return Decision::fire(kClause, device_message(*device));
  if (auto target = governance_file_touched(line, command)) return Decision::fire(kClause, governance_message(*target));
  return std::nullopt;
}

// ---- the catastrophic-pattern table ----

bool is_pipe_row(const CatastrophicPattern& row) { return row.pattern == "| sh" || row.pattern == "| bash"; }

bool is_program_row(const CatastrophicPattern& row) {
  return std::all_of(row.pattern.begin(), row.pattern.end(), is_ascii_alnum);
}

// A verb that is the program itself or one of its variants (mkfs.ext4).
bool names_program(std::string_view verb, std::string_view program) {
  return verb.starts_with(program) && (verb.size() == program.size() || !is_ascii_alnum(verb[program.size()]));
}

// In raw text: an all-alphanumeric pattern standing where a command starts.
// The text has single spaces, so only a few bytes before each occurrence are looked at.
bool in_command_position(std::string_view text, std::string_view pattern) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = find(text, pattern, from);
    if (at == std::string_view::npos) return false;
    from = at + pattern.size();
    if (from < text.size() && is_ascii_alnum(text[from])) continue;
    std::size_t end = at;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end == 0) return true;
    const char last = text[end - 1];
    if (last == '&' || last == '(' || last == ';' || last == '|') return true;
    std::size_t start = end;
    while (start > 0 && text[start - 1] != ' ' && end - start <= 8) --start;
    if ((start == 0 || text[start - 1] == ' ') && one_of(text.substr(start, end - start), kPipeWrappers)) return true;
  }
}

// "| sh" and "| bash" followed by the end or a character that ends a word.
bool pipe_pattern_in(std::string_view text, std::string_view pattern) {
  for (std::size_t at = find(text, pattern); at != std::string_view::npos; at = find(text, pattern, at + 1)) {
    const std::size_t after = at + pattern.size();
    if (after == text.size() || std::string_view(" ;&|()<>").find(text[after]) != std::string_view::npos) return true;
  }
  return false;
}

// "rm -rf /" and "rm -rf ~" end at a word boundary or a `/` that ends the word.
bool rm_pattern_bounded(std::string_view text, std::size_t after) {
  if (after == text.size()) return true;
  const char c = text[after];
  if (c == ' ' || c == '&' || c == '*' || c == ';' || c == '|') return true;
  return c == '/' && (after + 1 == text.size() || text[after + 1] == ' ');
}

bool row_conditions_hold(const CatastrophicPattern& row, std::string_view text) {
  if (row.git_only && !contains(text, "git ") && !text.starts_with("git")) return false;
  return std::none_of(row.exemptions.begin(), row.exemptions.end(),
                      [&](std::string_view exemption) { return contains(text, exemption); });
}

// A row over plain text (squeezed, lower case).
bool row_fires_in_text(const CatastrophicPattern& row, std::string_view text) {
  const std::size_t at = find(text, row.pattern);
  if (at == std::string_view::npos) return false;
  if ((row.pattern == "rm -rf /" || row.pattern == "rm -rf ~") && !rm_pattern_bounded(text, at + row.pattern.size()))
    return false;
  if (is_pipe_row(row) && !pipe_pattern_in(text, row.pattern)) return false;
  if (is_program_row(row) && !in_command_position(text, row.pattern)) return false;
  return row_conditions_hold(row, text);
}

// A row over the normalised line: the pipe rows and the program rows ask the
// commands themselves, every other row reads the rendered line.
bool row_fires_in_line(const CatastrophicPattern& row, const ShellLine& line, std::string_view rendered) {
  const auto& commands = line.commands;
  if (is_pipe_row(row)) {
    const std::string_view shell = row.pattern.substr(2);
    const bool piped_shell =
        std::any_of(commands.begin(), commands.end(), [&](const ShellCommand& c) { return c.piped && c.verb == shell; });
    return piped_shell && row_conditions_hold(row, rendered);
  }
  if (is_program_row(row)) {
    const bool runs = std::any_of(commands.begin(), commands.end(),
                                  [&](const ShellCommand& c) { return names_program(c.verb, row.pattern); });
    return runs && row_conditions_hold(row, rendered);
  }
  return row_fires_in_text(row, rendered);
}

// Text nested past the depth bound, read as plainly as possible: quotes,
// backslashes, backquotes and parentheses become spaces, so `$(rm -rf /)`
// still shows `rm -rf /`.
std::string opaque_words(std::string_view text) {
  std::string plain(text);
  for (char& c : plain)
    if (c == '\'' || c == '"' || c == '\\' || c == '`' || c == '(' || c == ')' || c == '$') c = ' ';
  return squeeze_and_lower(plain);
}

std::optional<Decision> judge_patterns(const ShellLine& line) {
  const std::string rendered = render_shell_line(line);
  std::vector<std::string> opaque;
  opaque.reserve(line.opaque.size());
  for (const auto& text : line.opaque) opaque.push_back(opaque_words(text));
  for (const auto& row : catastrophic_patterns()) {
    const bool fires = row_fires_in_line(row, line, rendered) ||
                       std::any_of(opaque.begin(), opaque.end(), [&](const std::string& t) { return row_fires_in_text(row, t); });
    if (!fires) continue;
    return Decision::fire(kClause, cat({"Tolvar: destructive command blocked (QK-SEC-002). The command matches a "
                                        "known catastrophic pattern (`",
                                        row.pattern, "`). ", row.why, " ", row.fix}));
  }
  return std::nullopt;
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

Decision check_destructive_command(std::string_view command) {
  return check_destructive_command(normalize_shell_line(command));
}

Decision check_destructive_command(const ShellLine& line) {
  DownloadTrail downloads(line.commands.size());
  for (std::size_t i = 0; i < line.commands.size(); ++i)
    if (auto finding = judge_command(line, i, downloads)) return *finding;
  if (auto finding = judge_patterns(line)) return *finding;
  return Decision::pass();
}

}  // namespace tolvar::governance
