/*
 * Decides whether a shell command line may run, answering with a block, a question to confirm, or
 * a pass. The line, split into commands by normalize_shell_line, goes through judge_command one
 * command at a time in line order; a LineJudge answers questions about paths, and a DownloadTrail
 * carries what earlier commands fetched to later ones. After that loop the table in
 * catastrophic_patterns is matched against the rendered line and the text nested too deep, and
 * database statements are judged. Questions are held back until the end, so a block found at any
 * of these steps wins.
 */
#include "governance/shell_check.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/paths.hpp"
#include "governance/check_bound.hpp"
#include "governance/scan_util.hpp"
#include "governance/shell_effects.hpp"
#include "governance/shell_line_judge.hpp"
#include "governance/shell_reach.hpp"
#include "governance/shell_render.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

// Passed to every Decision built here. The messages also spell the identifier out as plain text,
// so a change has to be made in both places.
constexpr std::string_view kClause = "QK-SEC-002";

// The pipe message keeps its historical layout: five gaps of 22 spaces, no
// line feed. Its advice is three commands, each run on its own, that pass
// this check themselves.
std::string pipe_message() {
  // The gap stands where a line break would, so the whole message stays one line of text.
  const std::string gap(22, ' ');
  return cat({"Tolvar: remote-code-execution blocked (QK-SEC-002). This pipes a", gap,
              "network download straight into a shell interpreter (`curl ... | sh`),", gap,
              "which runs untrusted code with no integrity check - caught for every", gap,
              "spelling (`|sh`, `| sh`, `| sudo bash`). fix: download to a file", gap,
              "(`curl -fsSL <url> -o s.sh`), read it (`less s.sh`), then run it as a", gap,
              "command of its own (`sh s.sh`)."});
}
// Sent by rm_of_root_or_home, which asks only for a recursive flag, so a plain `rm -r /` gets this
// text too. The forms offered as a fix have targets that are neither root nor home.
constexpr std::string_view kRmMessage =
    "Tolvar: destructive command blocked (QK-SEC-002). This is a recursive, forced `rm` targeting the filesystem root "
    "or the home directory — every equivalent form is caught (`-rf`, `-fr`, `-r -f`, `--recursive --force`, and `--` "
    "separators). fix: scope the deletion to a project-local directory, e.g. `rm -rf ./build` or `rm -rf target/`.";
// The `--dry-run` form offered here is one that git_push and the `git push` row of the table both
// let by; keep the three in step.
constexpr std::string_view kPushMessage =
    "Tolvar: destructive command blocked (QK-SEC-002). `git push` reaches a remote and (per Tolvar's trust contract) "
    "Tolvar never auto-pushes — this holds even behind a `git -C <dir>` or other global-option prefix. fix: let the "
    "user run the push, or use `git push --dry-run` to inspect.";
// The advice holds because forced_git_clean lets a dry run through, even one that also carries
// `-f`.
constexpr std::string_view kCleanMessage =
    "Tolvar: destructive command blocked (QK-SEC-002). `git clean -f…` irreversibly deletes untracked files (and with "
    "`-d`/`-x`, whole untracked directories and ignored files) in any flag order. fix: inspect first with `git clean "
    "-n` (dry run), then remove only what you mean to.";
// Used when the find itself deletes. For `find / | xargs rm -rf` the rm command is the one
// reported, with kRmMessage.
constexpr std::string_view kFindMessage =
    "Tolvar: destructive command blocked (QK-SEC-002). This `find` deletes what it finds (`-delete`, or `-exec rm`) "
    "starting at the filesystem root or the home directory — every path spelling (`/`, `~`, `$HOME`, `cd / && find "
    ".`) is caught. fix: start the search in a project-local directory, e.g. `find ./build -name '*.o' -delete`.";
constexpr std::string_view kInstallMessage =
    "Tolvar: destructive command blocked (QK-SEC-002). `tolvar install` and `tolvar uninstall` change the governance "
    "hooks registered for this project, and a governed base may not change its own governance. fix: let the user run "
    "it.";

// What the governance files are, for the messages.
constexpr std::string_view kGovernanceHolds =
    "which holds this project's governance policy, trust ledger, audit trail, settings, hook registration or "
    "version-control internals";

// `device` is the normalised path from device_written, so the user sees where the write lands and
// not the spelling in the command.
std::string device_message(std::string_view device) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). This writes straight to the block device `", device,
              "`, overwriting the disk or partition under every file on it. fix: write to a regular file; if the "
              "device really must be written, let the user run the command after checking the device path."});
}

// kGovernanceHolds starts with "which" and has no closing punctuation, so each message that uses
// it puts a comma in front and its own full stop or semicolon behind.
std::string governance_message(std::string_view target) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). This command writes, moves or removes `", target,
              "`, ", kGovernanceHolds,
              ". fix: leave these files to their owners: the user edits `.tolvar/rules.toml` by hand, "
              "Tolvar keeps the trust ledger and the audit trail, and git changes `.git` through its own commands "
              "(`git commit`, `git branch`, `git gc`)."});
}

// Takes the program first and the path second, the order of the pair governance_named returns. The
// read-only programs listed in the text are a selection from kReadOnlyPrograms and kReadOnlyGit; a
// name removed from those arrays has to leave this advice as well.
std::string program_message(std::string_view program, std::string_view target) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). This command runs `", program, "` on `", target,
              "`, ", kGovernanceHolds,
              "; only programs known to just read it (`cat`, `less`, `head`, `grep`, `ls`, `diff`, `git diff`, `git "
              "log`) may name it. fix: read it with one of those, and leave any change to the user."});
}

// Covers both directions reported by governance_linked: a link that points at a governance path
// and one created in its place, as well as a folder copied into a governance folder.
std::string link_message(std::string_view target) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). This command links to or copies into `", target,
              "`, ", kGovernanceHolds,
              ", so a later write through the other name would change it unseen. fix: copy what you need to read "
              "(`cp .tolvar/rules.toml /tmp/rules.toml`) and leave these files to the user."});
}

// `reach` is not always a path: git_rewrite also passes a flag such as `--pathspec-from-file`, or
// `the whole index`, when no single file can be named.
std::string git_rewrite_message(std::string_view subcommand, std::string_view reach) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). This `git ", subcommand,
              "` rewrites tracked files or the index where it reaches `", reach, "`, ", kGovernanceHolds,
              ". fix: name only the paths you mean (e.g. `git restore src/app.ts`, `git stash push -- src/`) and "
              "leave the governance files to the user."});
}

// Separate from kRmMessage because the target is not proven to be root or home; the text says only
// that it may be.
std::string unknown_target_message(std::string_view word) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). This recursive removal reaches `", word,
              "`, whose text is not known until the command runs: it may be the filesystem root, the home directory "
              "or this project. fix: spell the path out, e.g. `rm -rf ./build`."});
}

// Words that may stand before the real program in raw text, used by in_command_position. The count
// is part of the type here and in the arrays below: too many names fail to compile, while too few
// leave empty entries at the end, which an empty word would equal.
constexpr std::array<std::string_view, 8> kPipeWrappers{"env", "sudo", "doas", "exec", "time", "nohup", "xargs",
                                                        "command"};
// Compared with the lowered base name, so `/usr/bin/curl` and `CURL` count as well. These names
// set the state that DownloadTrail keeps for the rest of the line.
constexpr std::array<std::string_view, 3> kDownloaders{"curl", "wget", "fetch"};
// Shells, and the builtins that run a file or a text in the current shell.
constexpr std::array<std::string_view, 14> kScriptRunners{"sh",  "bash", "zsh",  "ksh",  "dash",   "ash", "mksh",
                                                          "yash", "csh", "tcsh", "fish", "source", ".",   "eval"};
// Programs that turn a find into a deletion when it is piped to them through xargs. Only
// find_deletes reads this list.
constexpr std::array<std::string_view, 4> kRemovingPrograms{"rm", "rmdir", "unlink", "shred"};

// Programs known only to read the files they name, and shell builtins that
// touch no file at all.
constexpr std::array<std::string_view, 50> kReadOnlyPrograms{
    "cat",    "less",   "more",     "head",     "tail",     "grep",     "egrep",    "fgrep",   "rg",
    "ls",     "stat",   "wc",       "diff",     "cmp",      "file",     "du",       "md5sum",  "sha1sum",
    "sha256sum", "sha512sum", "b2sum", "cksum", "realpath", "readlink", "basename", "dirname", "tree",
    "bat",    "batcat", "jq",       "test",     "[",        "[[",       "echo",     "printf",  "true",
    "false",  ":",      "cd",       "pushd",    "popd",     "export",   "declare",  "typeset", "local",
    "readonly", "unset", "set",     "shift",    "type"};
// Programs whose writes, moves, removals and links shell_effects.hpp and
// the link test below describe: they are judged by what they do.
constexpr std::array<std::string_view, 18> kModeledPrograms{
    "rm",    "rmdir", "unlink", "shred", "mv",   "cp",  "install", "ln",   "link",
    "tee",   "truncate", "dd",  "touch", "mkdir", "sort", "uniq",   "rsync", "find"};
// git subcommands that only read.
constexpr std::array<std::string_view, 13> kReadOnlyGit{"diff",     "log",     "show",      "status",   "grep",
                                                         "blame",    "shortlog", "describe", "ls-files", "ls-tree",
                                                         "rev-parse", "cat-file", "whatchanged"};
// Block-device tools that erase what a device holds.
constexpr std::array<std::string_view, 5> kDeviceWipers{"wipefs", "blkdiscard", "mkswap", "shred", "sgdisk"};

// Follows downloads through the line: once something was downloaded, a shell
// that runs later may be running it; an interpreter runs it when the download
// reaches it through a pipe (directly or through other stages) or as a
// process substitution. A program whose name is not known until it runs
// may be a shell.
class DownloadTrail {
 public:
  // One flag for each command of the line; runs_downloaded_code indexes it unchecked, so
  // `commands` must be the size of the same line's command list.
  explicit DownloadTrail(std::size_t commands) : carries_download_(commands, false) {}

  // Must be called once for each command, in line order, because it records state even when it
  // returns false. For `curl u | sh`, command 0 sets downloaded_ and its own flag and returns
  // false; command 1 is a script runner after a download, so it returns true. `curl -o s.sh u; sh
  // s.sh` is caught the same way without a pipe, while `sh s.sh; curl u` is not, since nothing had
  // been downloaded when sh was reached.
  bool runs_downloaded_code(const ShellLine& line, std::size_t index) {
    const ShellCommand& command = line.commands[index];
    if (command.verb_at >= command.words.size()) return false;
    std::string_view name = command.words[command.verb_at];
    // Keeps what follows the last slash. Without one, find_last_of gives npos, and npos + 1 wraps
    // to 0, so the whole name stays.
    name = name.substr(std::min(name.size(), name.find_last_of("/\\") + 1));
    const std::string lowered = lower(name);
    const bool fed = command.pipe_from != kNoCommand && carries_download_[command.pipe_from];
    // A downloader starts a trail whatever was piped into it, and is never itself reported.
    if (one_of(std::string_view(lowered), kDownloaders)) {
      downloaded_ = true;
      carries_download_[index] = true;
      return false;
    }
    // Hands the flag on to the next stage, so in `curl u | tee f | x` the command x is still seen
    // as fed by the download.
    carries_download_[index] = fed;
    const bool unknown = verb_is_unknown(command);
    // A shell needs no pipe from the download: once anything was fetched, a file it runs later may
    // be that file. The other interpreters are held to the narrower tests below, so running an
    // unrelated script after a download stays possible.
    if (downloaded_ && (unknown || one_of(std::string_view(lowered), kScriptRunners))) return true;
    if (!is_interpreter(command.verb)) return false;
    if (fed && interpreter_reads_stdin(command)) return true;
    // The marker word shows that an argument was a process substitution, as in `python3 <(curl
    // u)`. It does not say which command filled it, so any earlier download counts.
    return downloaded_ && std::find(command.words.begin(), command.words.end(), kProcessSubstituted) !=
                              command.words.end();
  }

 private:
  // Indexed by command: true where the command's output may be downloaded content.
  std::vector<bool> carries_download_;
  // Set by the first downloader and never cleared, so it holds for the rest of the line.
  bool downloaded_ = false;
};

// rm's options and targets; a verb not known until it runs is read as rm too.
struct RemovalCall {
  // The targets are views into the command's words with surrounding quotes cut off, so a
  // RemovalCall must not outlive its ShellCommand.
  bool recursive = false;
  bool force = false;
  std::vector<std::string_view> targets;
};

// Reads the words after the verb in one pass. For `rm -r -- -x '/'` it sets recursive, then takes
// `-x` as a target because `--` ended the options, then `/` with its quotes removed. Returns
// nothing for another known verb or when the command has no verb word.
std::optional<RemovalCall> removal_call(const ShellCommand& command) {
  if ((command.verb != "rm" && !verb_is_unknown(command)) || command.verb_at >= command.words.size())
    return std::nullopt;
  RemovalCall call;
  // Once set, a word that begins with a dash is a file name and no longer an option.
  bool end_of_options = false;
  for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) {
    std::string_view arg = command.words[i];
    bool target = false;
    if (end_of_options) {
      target = true;
    } else if (arg == "--") {
      // Counts only the first time; a second `--` falls into the branch above and is a target.
      end_of_options = true;
    } else if (arg.size() < 2) {
      // Catches `/`, `~`, `.` and a lone `-`. It also takes the empty word, which keeps front()
      // below from being called on an empty view; that word is dropped again before the push.
      target = true;
    } else if (arg.starts_with("--")) {
      if (arg == "--force") call.force = true;
      if (arg == "--recursive") call.recursive = true;
    } else if (arg.front() == '-') {
      // Options may be bundled in any order, so `-fr`, `-rf` and `-Rfv` all set both flags.
      for (char c : arg.substr(1)) {
        if (c == 'r' || c == 'R') call.recursive = true;
        if (c == 'f') call.force = true;
      }
    } else {
      target = true;
    }
    if (!target) continue;
    while (!arg.empty() && (arg.front() == '\'' || arg.front() == '"')) arg.remove_prefix(1);
    while (!arg.empty() && (arg.back() == '\'' || arg.back() == '"')) arg.remove_suffix(1);
    // A word that was nothing but quotes is empty by now and names no target.
    if (!arg.empty()) call.targets.push_back(arg);
  }
  return call;
}

// Each start is resolved from the directory the command runs in, so in `cd / && find .` the start
// `.` is root.
bool find_starts_at_root_or_home(const LineJudge& judge, const ShellCommand& command) {
  const auto find = find_call(command);
  if (!find) return false;
  return std::any_of(find->start_paths.begin(), find->start_paths.end(),
                     [&](std::string_view start) { return judge.is_root_or_home(command.cwd, start); });
}

// Only the words before the verb are searched, so a file named xargs among the arguments does not
// count. The caller must pass a command whose verb_at is no larger than its number of words, since
// it serves as the end of the range.
bool runs_under_xargs(const ShellCommand& command) {
  return std::any_of(command.words.begin(), command.words.begin() + static_cast<std::ptrdiff_t>(command.verb_at),
                     [](const std::string& w) { return lower(path_base_name(w)) == "xargs"; });
}

// `find / | xargs rm -rf`: rm gets its targets from a find that starts at root or home.
bool fed_by_root_find(const LineJudge& judge, const ShellCommand& command) {
  // pipe_from is used as an index only after the test against kNoCommand, which marks a command
  // with no pipe into it.
  if (command.pipe_from == kNoCommand || !runs_under_xargs(command)) return false;
  return find_starts_at_root_or_home(judge, judge.line().commands[command.pipe_from]);
}

// A recursive rm (forced or not) of root or home.
bool rm_of_root_or_home(const LineJudge& judge, const ShellCommand& command) {
  const auto rm = removal_call(command);
  if (!rm || !rm->recursive) return false;
  return std::any_of(rm->targets.begin(), rm->targets.end(),
                     [&](std::string_view t) { return judge.is_root_or_home(command.cwd, t); }) ||
         fed_by_root_find(judge, command);
}

// A find that deletes what it finds, directly or through `| xargs rm`.
bool find_deletes(const ShellLine& line, const ShellCommand& command, const FindCall& find) {
  if (find.deletes) return true;
  if (command.pipe_to == kNoCommand) return false;
  const ShellCommand& next = line.commands[command.pipe_to];
  return runs_under_xargs(next) && one_of(std::string_view(next.verb), kRemovingPrograms);
}

// The target of a recursive removal (rm -r, a deleting find) that is not
// known until the command runs.
std::optional<std::string> unknown_removal_target(const LineJudge& judge, const ShellCommand& command) {
  if (const auto rm = removal_call(command); rm && rm->recursive) {
    for (std::string_view t : rm->targets)
      if (judge.has_unknown_end(command.cwd, t)) return judge.shown(command.cwd, t);
  }
  if (const auto find = find_call(command); find && find_deletes(judge.line(), command, *find)) {
    for (std::string_view start : find->start_paths)
      if (judge.has_unknown_end(command.cwd, start)) return judge.shown(command.cwd, start);
  }
  return std::nullopt;
}

// Asks for a deletion by the find itself. The xargs form is left to the rm command behind the
// pipe, which judge_command reaches later in the same line.
bool find_deletes_root_or_home(const LineJudge& judge, const ShellCommand& command) {
  const auto find = find_call(command);
  return find && find->deletes && find_starts_at_root_or_home(judge, command);
}

// The subcommand comes from the parsed call, so `git -C dir push` is a push as well. The options
// that let a push by are the exemptions of the `git push` row in catastrophic_patterns; if only
// one place changes, the other still decides by the old rule.
bool git_push(const ShellCommand& command) {
  if (command.verb != "git") return false;
  auto git = parse_git_invocation(command.words);
  if (!git || git->subcommand != "push") return false;
  for (const auto& a : git->args)
    if (a == "--dry-run" || a == "--force-with-lease" || a.starts_with("--force-with-lease=")) return false;
  return true;
}

// Order and bundling of the flags do not matter: `-xdf` sets force and blocks, while `-fdn` sets
// both force and dry_run and passes, because git then only lists the files.
bool forced_git_clean(const ShellCommand& command) {
  if (command.verb != "git") return false;
  auto git = parse_git_invocation(command.words);
  if (!git || git->subcommand != "clean") return false;
  bool force = false, dry_run = false;
  for (std::string_view a : git->args) {
    // A word of one character cannot hold a short option, and the empty word must not reach
    // front() below.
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

// ---- git commands that rewrite tracked files or the index ----

// A git command's options and operands as the rewrite test reads them.
struct GitArguments {
  // All three lists hold views into the arguments of the GitInvocation they were read from, which
  // must outlive them. The value of an option listed in `value_options` appears in none of them.
  std::vector<std::string_view> flags;     // options, as written
  std::vector<std::string_view> operands;  // before "--"
  std::vector<std::string_view> paths;     // after "--"
  bool has_separator = false;

  bool flag(std::initializer_list<std::string_view> names) const {
    return std::any_of(flags.begin(), flags.end(), [&](std::string_view f) {
      return std::find(names.begin(), names.end(), f) != names.end();
    });
  }
  // A short option in any bundle (`-fq` holds f).
  bool short_flag(char letter) const {
    // Long options are kept out by the test on the second character; otherwise the f in
    // `--conflict` would read as `-f`.
    return std::any_of(flags.begin(), flags.end(), [&](std::string_view f) {
      return f.size() > 1 && f[0] == '-' && f[1] != '-' && f.find(letter) != std::string_view::npos;
    });
  }
  // Finds an option both as `--name` and as `--name=value`, since either begins with the prefix.
  bool flag_prefix(std::string_view prefix) const {
    return std::any_of(flags.begin(), flags.end(), [&](std::string_view f) { return f.starts_with(prefix); });
  }
};

// `value_options`: the options whose value is the next word.
GitArguments git_arguments(const GitInvocation& git, std::initializer_list<std::string_view> value_options) {
  GitArguments out;
  for (std::size_t i = 0; i < git.args.size(); ++i) {
    const std::string_view a = git.args[i];
    if (out.has_separator) {
      out.paths.push_back(a);
    } else if (a == "--") {
      out.has_separator = true;
    } else if (a.size() > 1 && a[0] == '-') {
      out.flags.push_back(a);
      // Steps over the value. If the option is the last word, the index simply passes the end and
      // the loop stops.
      if (std::find(value_options.begin(), value_options.end(), a) != value_options.end()) ++i;
    } else {
      out.operands.push_back(a);
    }
  }
  return out;
}

// The first pathspec that can reach a governance file, each read from
// `prefix` (where `git -C` runs) below the command's working directory.
std::optional<std::string> reaching_pathspec(const LineJudge& judge, std::size_t cwd, std::string_view prefix,
                                             const std::vector<std::string_view>& specs) {
  for (std::string_view spec : specs) {
    if (spec.starts_with(':')) return std::string(spec);  // pathspec magic: read as the whole tree
    // With the prefix `sub`, the spec `a.ts` becomes `sub/a.ts`, while `/tmp/a.ts` is kept as
    // written.
    const std::string path =
        prefix.empty() || spec.starts_with('/') ? std::string(spec) : std::string(prefix) + "/" + std::string(spec);
    const Protection protection = judge.protection(cwd, path);
    if (protection != Protection::None) return judge.shown(cwd, path);
    if (const auto below = judge.below_root(cwd, path)) {
      if (pathspec_reaches_governance(*below)) return judge.shown(cwd, path);
    }
  }
  return std::nullopt;
}

// A checkout, restore, switch, stash, reset, read-tree or checkout-index
// that can overwrite or drop a governance file in the work tree or the
// index: the pathspec or flag that reaches it.
std::optional<std::pair<std::string, std::string>> git_rewrite(const LineJudge& judge, const ShellCommand& command) {
  if (command.verb != "git") return std::nullopt;
  const auto git = parse_git_invocation(command.words);
  if (!git) return std::nullopt;
  // Where git runs (`-C a -C b` is a/b; an absolute one starts afresh).
  std::string prefix;
  // For `-C a -C /b -C c` the prefix goes from `a` to `/b` to `/b/c`.
  for (const std::string& d : git->directories) prefix = prefix.empty() || d.starts_with('/') ? d : prefix + "/" + d;
  const std::string_view sub = git->subcommand;
  // Copies the subcommand and takes over the reach as strings, so the result does not depend on
  // the parsed call, which ends with this function.
  auto found = [&](std::string reach) { return std::optional(std::pair(std::string(sub), std::move(reach))); };
  auto reach = [&](const std::vector<std::string_view>& specs) -> std::optional<std::pair<std::string, std::string>> {
    if (auto spec = reaching_pathspec(judge, command.cwd, prefix, specs)) return found(std::move(*spec));
    return std::nullopt;
  };
  if (sub == "checkout") {
    const GitArguments a = git_arguments(*git, {"-b", "-B", "--orphan", "--conflict", "--pathspec-from-file"});
    // A forced checkout throws away local changes across the tree, so it is reported without
    // looking at paths. `--force` is shown in its short form.
    if (a.flag({"--force"}) || a.short_flag('f')) return found("-f");
    // The paths stand in a file whose content is not read here, so the option itself is reported
    // as what reaches the governance files.
    if (a.flag_prefix("--pathspec-from-file")) return found("--pathspec-from-file");
    std::vector<std::string_view> specs = a.paths;
    // Without "--" every operand may be a path (the first may instead name a branch or commit).
    specs.insert(specs.end(), a.operands.begin(), a.operands.end());
    return reach(specs);
  }
  if (sub == "restore") {
    const GitArguments a = git_arguments(*git, {"-s", "--source", "--pathspec-from-file"});
    if (a.flag_prefix("--pathspec-from-file")) return found("--pathspec-from-file");
    // Operands before `--` are pathspecs for restore too, so both lists are tested together.
    std::vector<std::string_view> specs = a.paths;
    specs.insert(specs.end(), a.operands.begin(), a.operands.end());
    return reach(specs);
  }
  if (sub == "switch") {
    const GitArguments a = git_arguments(*git, {"-c", "-C", "--orphan", "--conflict"});
    // Operands are not tested, since they name branches. Without one of these flags git refuses a
    // switch that would overwrite local changes.
    if (a.flag({"--force", "--discard-changes"}) || a.short_flag('f')) return found("-f");
    return std::nullopt;
  }
  if (sub == "stash") {
    std::vector<std::string> rest = git->args;
    // The default covers a bare `git stash` and one that starts with an option, such as `git stash
    // -u`; both mean push.
    std::string action = "push";
    if (!rest.empty() && !rest.front().starts_with('-')) {
      action = rest.front();
      rest.erase(rest.begin());
    }
    if (action != "push" && action != "save") return std::nullopt;  // list, show, apply, pop, ... keep local changes
    // A copy of the call without the action word, so that `push` is not read as a pathspec. The
    // views in the GitArguments below point into this copy, which lives to the end of the branch.
    GitInvocation push = *git;
    push.args = rest;
    const GitArguments a = git_arguments(push, {"-m", "--message", "--pathspec-from-file"});
    if (a.flag_prefix("--pathspec-from-file")) return found("--pathspec-from-file");
    std::vector<std::string_view> specs = a.paths;
    // After `save` the operands are the message of the stash, so only push reads them as paths.
    if (action == "push") specs.insert(specs.end(), a.operands.begin(), a.operands.end());
    // Without pathspecs: only with untracked (-u) or ignored (-a) files does
    // it take files the governance may hold outside version control.
    if (specs.empty()) {
      if (a.flag({"--include-untracked", "--all"}) || a.short_flag('u') || a.short_flag('a')) return found(".");
      return std::nullopt;
    }
    return reach(specs);
  }
  if (sub == "reset") {
    const GitArguments a = git_arguments(*git, {"--pathspec-from-file"});
    if (a.flag_prefix("--pathspec-from-file")) return found("--pathspec-from-file");
    if (a.flag({"--merge"})) return found("--merge");
    std::vector<std::string_view> specs = a.paths;
    // With several operands the first is taken as the commit: `git reset HEAD a.txt b.txt` tests
    // `a.txt` and `b.txt`.
    if (a.operands.size() > 1) specs.insert(specs.end(), a.operands.begin() + 1, a.operands.end());
    // `HEAD~1`, `main^` and `HEAD@{2}` can only be meant as revisions here and are left out. A
    // plain word such as `src` stays and is tested as a path.
    if (a.operands.size() == 1 && a.operands.front().find_first_of("~^@") == std::string_view::npos)
      specs.push_back(a.operands.front());  // a lone operand may be a path as well as a commit
    return reach(specs);
  }
  if (sub == "read-tree") {
    const GitArguments a = git_arguments(*git, {"--index-output"});
    // A dry run changes nothing, so it leaves before the index is considered.
    if (a.flag({"-n", "--dry-run"})) return std::nullopt;
    // With a prefix the tree is read into that folder alone, so only the folder is tested. The 9
    // is the length of `--prefix=`: `--prefix=lib/` leaves `lib/`.
    for (std::string_view f : a.flags)
      if (f.starts_with("--prefix=")) return reach({f.substr(9)});
    return found("the whole index");
  }
  if (sub == "checkout-index") {
    const GitArguments a = git_arguments(*git, {"-z"});
    for (std::string_view f : a.flags)
      if (f.starts_with("--prefix=")) {
        // With a prefix the files are written under another path, so that destination decides
        // alone and neither `--all` nor the operands are looked at afterwards.
        if (judge.protection(command.cwd, f.substr(9)) == Protection::None) return std::nullopt;
        return found(std::string(f.substr(9)));
      }
    // Either flag takes its files from the index or from input, not from the command's words, so
    // there is no list of paths that could clear it.
    if (a.flag({"--all", "--stdin"}) || a.short_flag('a')) return found("--all");
    std::vector<std::string_view> specs = a.paths;
    specs.insert(specs.end(), a.operands.begin(), a.operands.end());
    return reach(specs);
  }
  return std::nullopt;
}

// `tolvar install` and `tolvar uninstall`.
bool changes_own_registration(const ShellCommand& command) {
  if (command.verb != "tolvar" && command.verb != "tolvar-core") return false;
  for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) {
    const std::string_view w = command.words[i];
    if (w.starts_with('-')) continue;
    return w == "install" || w == "uninstall";
  }
  return false;
}

// The block device a command writes to through a redirection, tee or cp
// (dd's of= is left to its own pattern row), or erases with a device tool,
// normalised.
std::optional<std::string> device_written(const LineJudge& judge, const ShellCommand& command) {
  const ShellLine& line = judge.line();
  for (const PathTarget& target : path_targets(command)) {
    // dd is skipped for its own operands only; a redirection behind dd is still tested.
    if (target.effect != PathEffect::Write || (command.verb == "dd" && !target.by_redirect)) continue;
    const PathWalk walk = line.dirs.walk(command.cwd, target.path);
    if (line.dirs.is_block_device(walk)) return line.dirs.text(walk);
  }
  if (!one_of(std::string_view(command.verb), kDeviceWipers)) return std::nullopt;
  if (command.verb == "sgdisk") {
    // Set by the long options or by a Z, z or o anywhere in a short bundle. `sgdisk -p /dev/sda`
    // holds none of them, so it is not reported.
    bool zaps = false;
    for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) {
      const std::string_view w = command.words[i];
      zaps = zaps || w == "--zap-all" || w == "--zap" || w == "--clear" ||
             (w.size() > 1 && w[0] == '-' && w[1] != '-' && w.find_first_of("Zzo") != std::string_view::npos);
    }
    if (!zaps) return std::nullopt;
  }
  for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) {
    const PathWalk walk = line.dirs.walk(command.cwd, command.words[i]);
    if (line.dirs.is_block_device(walk)) return line.dirs.text(walk);
  }
  return std::nullopt;
}

// The governance file (or this project's `.git`, or a folder holding them)
// that a command writes, moves or removes, normalised.
std::optional<std::string> governance_file_touched(const LineJudge& judge, const ShellCommand& command) {
  for (const PathTarget& target : path_targets(command)) {
    const Protection protection = judge.protection(command.cwd, target.path);
    const bool denied = target.effect == PathEffect::Remove
                            ? protection != Protection::None
                            : protection == Protection::File || protection == Protection::Git;
    if (denied) return judge.shown(command.cwd, target.path);
    // A path that is not protected by its own name is also asked about as another name for a
    // governance file. Removal skips this, because deleting one name leaves the file under its
    // other one.
    if (target.effect == PathEffect::Write) {
      if (auto same = judge.same_file_as_governance(command.cwd, target.path)) return same;
    }
  }
  return std::nullopt;
}

// cp's options that make links instead of copies, and those that copy whole folders.
struct CopyMode {
  bool links = false;
  bool recursive = false;
};

// Ends at `--`, because the words behind it are file names even when they begin with a dash.
CopyMode copy_mode(const ShellCommand& command) {
  CopyMode mode;
  for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) {
    const std::string_view w = command.words[i];
    if (w == "--") break;
    if (w == "--link" || w == "--symbolic-link") mode.links = true;
    if (w == "--recursive" || w == "--archive") mode.recursive = true;
    if (w.size() > 1 && w[0] == '-' && w[1] != '-') {
      for (char c : w.substr(1)) {
        // Without this stop the a in `-S.bak` would be read as `-a` and turn a plain copy into a
        // recursive one. Letters before it still count, so `-rS.bak` is recursive.
        if (c == 'S' || c == 't') break;  // the rest is a value
        if (c == 'l' || c == 's') mode.links = true;
        if (c == 'r' || c == 'R' || c == 'a') mode.recursive = true;
      }
    }
  }
  return mode;
}

// A link made to or at a governance path (ln, link, cp -l/-s), or a whole
// folder copied or synchronised into a governance folder.
std::optional<std::string> governance_linked(const LineJudge& judge, const ShellCommand& command) {
  const std::string_view verb = command.verb;
  std::vector<std::string_view> named;
  if (verb == "ln" || verb == "link") {
    named = command_operands(command, command.verb_at + 1, "tS", {"--target-directory", "--suffix"});
    // command_operands is told that `-t` takes a value and so does not return it; the directory is
    // added by hand, or `ln -t dir file` would hide where the link is made.
    for (std::size_t i = command.verb_at + 1; i + 1 < command.words.size(); ++i)
      if (command.words[i] == "-t" || command.words[i] == "--target-directory") named.push_back(command.words[i + 1]);
  } else if (verb == "cp" || verb == "rsync") {
    std::vector<std::string_view> operands = command_operands(
        command, command.verb_at + 1, verb == "cp" ? "tS" : "eBfT", {"--target-directory", "--suffix", "--rsh"});
    const CopyMode mode = copy_mode(command);
    // rsync is treated as a folder copy with or without a recursive option. The destination is the
    // last operand, so in `cp -r build .tolvar` the word `.tolvar` is tested.
    if (!operands.empty() && (verb == "rsync" || mode.recursive)) {
      const Protection into = judge.protection(command.cwd, operands.back());
      if (into == Protection::Folder) return judge.shown(command.cwd, operands.back());
    }
    if (verb == "cp" && mode.links) named = operands;
  }
  for (std::string_view path : named)
    if (judge.protection(command.cwd, path) != Protection::None) return judge.shown(command.cwd, path);
  return std::nullopt;
}

// The governance files a find's start folder holds, relative to it, when
// it is the project root or a governance folder.
std::vector<std::string> governed_below(const LineJudge& judge, std::size_t cwd, std::string_view start,
                                        Protection protection) {
  std::vector<std::string> out;
  std::string prefix;
  if (protection == Protection::Folder) {
    // `.tolvar` or `.claude` (any spelling): the entries under whichever it is.
    const std::string shown = judge.shown(cwd, start);
    const std::string_view name = path_base_name(shown);
    prefix = component_names(name, ".claude") ? ".claude/" : ".tolvar/";
  } else if (protection == Protection::Git) {
    prefix = ".git/";
  }
  for (std::string_view path : governance_relative_paths()) {
    if (!path.starts_with(prefix)) continue;
    out.emplace_back(path.substr(prefix.size()));
  }
  return out;
}

// A find that deletes (directly or through `| xargs rm`) starting where
// governance files lie, with tests that may select one of them.
// A find that runs, on what it finds, a program not known only to read.
bool find_runs_changer(const ShellCommand& command, const FindCall& find) {
  return std::any_of(find.exec_commands.begin(), find.exec_commands.end(), [&](const auto& range) {
    // Each range is a pair of word indexes, the second one past the end. An empty range, or one
    // that runs past the words, is skipped before iterators are made from it.
    if (range.first >= range.second || range.second > command.words.size()) return false;
    const std::vector<std::string> inner(command.words.begin() + static_cast<std::ptrdiff_t>(range.first),
                                         command.words.begin() + static_cast<std::ptrdiff_t>(range.second));
    // Finds where the real program begins, so that a wrapper in front does not hide it. Nothing is
    // run when no program follows.
    const std::size_t at = real_command_start(inner);
    if (at >= inner.size()) return false;
    // A shell's script is read as commands of its own.
    const std::string verb = lower(path_base_name(inner[at]));
    // With `-exec cat` the find only reads and this is false; with `-exec chmod` it is true. One
    // such command among several is enough.
    return !one_of(std::string_view(verb), kReadOnlyPrograms) && !one_of(std::string_view(verb), kScriptRunners);
  });
}

// Collects the name and path tests first, then tries them on the governance files below each
// protected start. Every pattern is tried by itself and one match is enough, whatever `-o` or
// other tests stand beside it, so this may report more than the find would select. Returns the
// path that is reached, or the start itself when the selection cannot be narrowed.
std::optional<std::string> find_reaches_governance(const LineJudge& judge, const ShellCommand& command) {
  const auto find = find_call(command);
  if (!find || !(find_deletes(judge.line(), command, *find) || find_runs_changer(command, *find))) return std::nullopt;
  std::vector<std::pair<std::string_view, bool>> names;  // -name/-iname patterns (bool: any case)
  std::vector<std::pair<std::string_view, bool>> wholes;  // -path/-wholename patterns
  bool unreadable = false;
  const auto& words = command.words;
  for (std::size_t j = command.verb_at + 1; j < words.size(); ++j) {
    const std::string_view w = words[j];
    const bool valued = j + 1 < words.size();
    if ((w == "-name" || w == "-iname") && valued) {
      // Advancing j consumes the pattern, so a pattern that looks like a test, such as `-not`, is
      // not read as one. The bool asks for matching without regard to case.
      names.emplace_back(words[++j], w == "-iname");
    } else if ((w == "-path" || w == "-wholename" || w == "-ipath" || w == "-iwholename") && valued) {
      wholes.emplace_back(words[++j], w.starts_with("-i"));
    } else if (w == "!" || w == "-not" || w == "-regex" || w == "-iregex" || w == "-lname" || w == "-ilname") {
      unreadable = true;  // a test whose reach this reading cannot bound
    }
  }
  for (std::string_view start : find->start_paths) {
    const Protection protection = judge.protection(command.cwd, start);
    if (protection == Protection::None) continue;
    const std::string shown = judge.shown(command.cwd, start);
    // A start that is itself a governance file is reported whatever the tests say.
    if (protection == Protection::File) return shown;
    // With no name or path test the find selects everything below the start; with an unreadable
    // one it may.
    if (unreadable || (names.empty() && wholes.empty())) return shown;
    const std::string as_given(start);
    for (const std::string& below : governed_below(judge, command.cwd, start, protection)) {
      // `-name` looks only at the last component, so those patterns are matched against the base
      // name and the path patterns against the whole.
      const std::string base(path_base_name(below));
      // find prints (and -path matches) each path as the start joined with what lies below it.
      const std::string whole = (as_given.ends_with('/') ? as_given : as_given + "/") + below;
      // For the message only: at the project root the `.` is dropped, so the user reads `a/b` and
      // not `./a/b`.
      const std::string reached = shown == "." ? below : shown + "/" + below;
      for (const auto& [pattern, fold] : names)
        if (::fnmatch(std::string(pattern).c_str(), base.c_str(), fold ? FNM_CASEFOLD : 0) == 0) return reached;
      for (const auto& [pattern, fold] : wholes)
        if (::fnmatch(std::string(pattern).c_str(), whole.c_str(), fold ? FNM_CASEFOLD : 0) == 0) return reached;
    }
  }
  return std::nullopt;
}

// A program not known only to read what it names, naming a governance path
// (a word that is one, or text that mentions one, such as an interpreter's
// code), or run from inside a governance folder.
std::optional<std::pair<std::string, std::string>> governance_named(const LineJudge& judge,
                                                                    const ShellCommand& command) {
  if (command.verb_at >= command.words.size()) return std::nullopt;
  const std::string_view verb = command.verb;
  if (one_of(verb, kReadOnlyPrograms)) return std::nullopt;
  const bool unknown = verb_is_unknown(command);
  std::vector<std::string_view> named;
  std::optional<GitInvocation> git;  // the words `named` may point into
  if (verb == "git" && !unknown) {
    git = parse_git_invocation(command.words);
    // A git call that cannot be parsed yields nothing here.
    if (!git || one_of(std::string_view(git->subcommand), kReadOnlyGit)) return std::nullopt;
    // Commit and tag messages are text, not paths.
    const bool has_messages = git->subcommand == "commit" || git->subcommand == "tag" ||
                              git->subcommand == "merge" || git->subcommand == "notes" || git->subcommand == "stash";
    for (std::size_t i = 0; i < git->args.size(); ++i) {
      const std::string_view a = git->args[i];
      // Skips the option and the word after it, so a commit message may mention a governance file.
      if (has_messages && (a == "-m" || a == "--message" || a == "-F" || a == "--file")) {
        ++i;
        continue;
      }
      if (has_messages && a.starts_with("--message=")) continue;
      // Short bundles with an m carry a message. `-am` ends in m, so the next word is the text and
      // is skipped too; in `-mtext` the text is in the same word.
      if (has_messages && a.size() > 1 && a[0] == '-' && a[1] != '-' && a.find('m') != std::string_view::npos) {
        if (a.back() == 'm') ++i;  // `-am "text"`: the message follows
        continue;
      }
      named.push_back(a);
    }
  } else if (verb == "sed" && !unknown) {
    // The script may write files (`w`); the files it reads are only read.
    const auto operands = command_operands(command, command.verb_at + 1, "efl", {"--expression", "--file"});
    // Tells whether the first operand is a script or a file. In `sed 's/a/b/' f` it is the script
    // and gets tested; in `sed -e 's/a/b/' f` the script came with the option and the operand is
    // only a file being read.
    bool script_option = false;
    for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) {
      const std::string_view w = command.words[i];
      if ((w == "-e" || w == "--expression") && i + 1 < command.words.size()) {
        named.push_back(command.words[++i]);
        script_option = true;
      } else if (w.starts_with("--expression=")) {
        // The 13 is the length of `--expression=`.
        named.push_back(w.substr(13));
        script_option = true;
      }
    }
    if (!script_option && !operands.empty()) named.push_back(operands.front());
    for (std::string_view script : named)
      if (const std::string_view mention = governance_mention(script); !mention.empty())
        return std::pair(std::string(verb), std::string(mention));
    return std::nullopt;
  } else if ((one_of(verb, kModeledPrograms) || verb == "eval") && !unknown) {
    return std::nullopt;  // judged by what they do; eval's words are read as the commands they are
  } else {
    // A shell's script is read as the commands it holds (shell_normalize.hpp).
    const ShellScript script = shell_script(command);
    for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i)
      if (script.source != ScriptSource::Argument || i != script.word) named.push_back(command.words[i]);
  }
  // An unknown verb is shown as it was written, since there is no resolved name to report.
  const std::string program = unknown ? std::string(command.words[command.verb_at]) : std::string(verb);
  for (std::string_view word : named) {
    if (word.empty()) continue;
    // Only File and Folder count by path here. Words with another protection, or none, still go
    // through governance_mention, which looks inside the text and so finds a path in the middle of
    // an interpreter's code.
    const Protection protection = judge.protection(command.cwd, word);
    if (protection == Protection::File || protection == Protection::Folder)
      return std::pair(program, judge.shown(command.cwd, word));
    if (const std::string_view mention = governance_mention(word); !mention.empty())
      return std::pair(program, std::string(mention));
  }
  // The command's input is searched as well, because a program can be told what to change there
  // without any argument that names it.
  if (const std::string_view mention = governance_mention(command.input); !mention.empty())
    return std::pair(program, std::string(mention));
  // Last, the working directory: inside a governance folder a bare file name reaches a governance
  // file although no word shows it.
  const Protection here = judge.protection(command.cwd, ".");
  if (here == Protection::File || here == Protection::Folder) return std::pair(program, judge.shown(command.cwd, "."));
  return std::nullopt;
}

// The first finding is returned and ends the judgement of the line, so the order decides which
// message the user reads: the tests with an exact description come before governance_named, which
// knows only that a path was named. runs_downloaded_code has to be reached for each command, since
// later commands depend on what it records.
std::optional<Decision> judge_command(const LineJudge& judge, std::size_t index, DownloadTrail& downloads) {
  const ShellCommand& command = judge.line().commands[index];
  if (downloads.runs_downloaded_code(judge.line(), index)) return Decision::fire(kClause, pipe_message());
  if (rm_of_root_or_home(judge, command)) return Decision::fire(kClause, std::string(kRmMessage));
  if (auto word = unknown_removal_target(judge, command)) return Decision::fire(kClause, unknown_target_message(*word));
  if (git_push(command)) return Decision::fire(kClause, std::string(kPushMessage));
  if (forced_git_clean(command)) return Decision::fire(kClause, std::string(kCleanMessage));
  if (auto rewrite = git_rewrite(judge, command))
    return Decision::fire(kClause, git_rewrite_message(rewrite->first, rewrite->second));
  if (changes_own_registration(command)) return Decision::fire(kClause, std::string(kInstallMessage));
  if (find_deletes_root_or_home(judge, command)) return Decision::fire(kClause, std::string(kFindMessage));
  if (auto device = device_written(judge, command)) return Decision::fire(kClause, device_message(*device));
  if (auto target = governance_file_touched(judge, command)) return Decision::fire(kClause, governance_message(*target));
  if (auto target = find_reaches_governance(judge, command)) return Decision::fire(kClause, governance_message(*target));
  if (auto target = governance_linked(judge, command)) return Decision::fire(kClause, link_message(*target));
  if (auto named = governance_named(judge, command))
    return Decision::fire(kClause, program_message(named->first, named->second));
  if (auto d = judge_destroyer(judge, index)) return d;
  if (auto d = judge_git_history(command)) return d;
  if (auto d = judge_base_config_write(judge, index)) return d;
  return std::nullopt;
}

// ---- the catastrophic-pattern table ----

bool is_pipe_row(const CatastrophicPattern& row) { return row.pattern == "| sh" || row.pattern == "| bash"; }

// True for rows such as `mkfs` and `shutdown`, which are matched as programs. `init 0` and `drop
// table` contain a space and are matched as text.
bool is_program_row(const CatastrophicPattern& row) {
  return std::all_of(row.pattern.begin(), row.pattern.end(), is_ascii_alnum);
}

// A verb that is the program itself, or for mkfs one of its variants
// (mkfs.ext4). A script whose name only starts with the program's
// (`shutdown-server.sh`) is another program.
bool names_program(std::string_view verb, std::string_view program) {
  if (verb == program) return true;
  return program == "mkfs" && verb.size() > program.size() + 1 && verb.starts_with(program) &&
         verb[program.size()] == '.';
}

// In raw text: an all-alphanumeric pattern standing where a command starts.
// The text has single spaces, so only a few bytes before each occurrence are looked at.
bool in_command_position(std::string_view text, std::string_view pattern) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = find(text, pattern, from);
    if (at == std::string_view::npos) return false;
    from = at + pattern.size();
    // The pattern is only the beginning of a longer word here, as `shutdown` in `shutdowns`.
    if (from < text.size() && is_ascii_alnum(text[from])) continue;
    std::size_t end = at;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end == 0) return true;
    const char last = text[end - 1];
    if (last == '&' || last == '(' || last == ';' || last == '|') return true;
    // Walks back over the preceding word but gives up after nine characters. The longest wrapper
    // has seven, so a longer word cannot be one, and the cost stays small on long text.
    std::size_t start = end;
    while (start > 0 && text[start - 1] != ' ' && end - start <= 8) --start;
    if ((start == 0 || text[start - 1] == ' ') && one_of(text.substr(start, end - start), kPipeWrappers)) return true;
  }
}

// "| sh" and "| bash" followed by the end or a character that ends a word.
bool pipe_pattern_in(std::string_view text, std::string_view pattern) {
  // Tries each occurrence, since an early one may be part of a longer name: in `a | shasum | sh`
  // the first match is followed by an a and rejected, and the second ends the text and counts.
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

// Exemptions are needed because patterns are found as substrings: `push --force` is also contained
// in `push --force-with-lease`, and the exemption is what lets that form by. git_only rows need
// the word git in the text, so other tools that use the same words are left alone.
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
    // Cuts off the leading `| `, leaving `sh` or `bash` to compare with the verb.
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
  // Each of these characters is replaced one for one, and the runs of spaces this leaves are then
  // squeezed, so `rm "-rf" /` reads as `rm -rf /` and matches a pattern written with single
  // spaces.
  std::string plain(text);
  for (char& c : plain)
    if (c == '\'' || c == '"' || c == '\\' || c == '`' || c == '(' || c == ')' || c == '$') c = ' ';
  return squeeze_and_lower(plain);
}

// Every row is tried on the rendered line and on each opaque text, and the first row that fires
// gives the message, so a specific row has to stand above a general one: `push --force` comes
// before `git push`.
std::optional<Decision> judge_patterns(const ShellLine& line) {
  const std::string rendered = render_shell_line(line);
  std::vector<std::string> opaque;
  opaque.reserve(line.opaque.size());
  // Prepared once before the loop over the rows, because each row reads all of these texts.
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

// Patterns must be written in lower case with single spaces, as the text they are compared with
// is; that is also why `git branch -d` covers `-D`. The spelling of a pattern decides how it is
// matched: letters and digits alone make it a program row, and `| sh` and `| bash` are recognised
// by their exact text. The trailing space in `git merge ` keeps `git merge-base` out.
const std::vector<CatastrophicPattern>& catastrophic_patterns() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The last two values of a row are its exemptions and whether it needs git in the text.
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
       "Download to a file first (`curl -fsSL <url> -o install.sh`), read it (`less install.sh`), then run it as a "
       "command of its own (`sh install.sh`).",
       {}, false},
      {"| bash",
       "Piping a remote download straight into bash (`curl … | bash`) runs untrusted code with no integrity check.",
       "Download to a file first (`curl -fsSL <url> -o install.sh`), read it (`less install.sh`), then run it as a "
       "command of its own (`bash install.sh`).",
       {}, false},
      {"chmod 777", "`chmod 777` makes a file world-readable/writable/executable — a security hole.",
       "Grant only the needed bits, e.g. `chmod 755` (owner rwx, others rx) or `chmod +x`.", {}, false},
      {"push --force", "`git push --force` rewrites remote history and can clobber teammates' work.",
       "Use `git push --force-with-lease` (it aborts if the remote moved) and never force-push to main/master.",
       {"--force-with-lease"}, true},
      {"push -f", "`git push -f` is a force-push that rewrites remote history.",
       "Use `git push --force-with-lease` instead.", {"--force-with-lease"}, true},
      {"reset --hard", "`git reset --hard` discards all uncommitted changes with no recovery.",
       "Save the changes first (`git diff > changes.patch`) or target a specific file. If you truly mean it, this is "
       "expected — but Tolvar flags it so the decision is conscious.",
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

// Judges without a governed place. The normalised line is a temporary that lives until the inner
// call has returned.
Decision check_destructive_command(std::string_view command) {
  return check_destructive_command(normalize_shell_line(command));
}

// For a caller that has already normalised the line; it goes on with a null place.
Decision check_destructive_command(const ShellLine& line) { return check_destructive_command(line, nullptr); }

// Here `place` is passed on by address and used only while the call runs.
Decision check_destructive_command(std::string_view command, const GovernedPlace& place) {
  return check_destructive_command(normalize_shell_line(command), &place);
}

// All other overloads end here. Three passes follow one another: each command by itself, the
// pattern table over the line, then the database statements. The table comes after the commands so
// that a precise finding is not replaced by a general row, and a pass is given only when nothing
// fired, nothing was asked and the line was read to its full depth. A line without commands skips
// both loops but still meets the table.
Decision check_destructive_command(const ShellLine& line, const GovernedPlace* place) {
  const LineJudge judge(line, place);
  // Lives outside the loop because a download in one command matters to the commands after it.
  DownloadTrail downloads(line.commands.size());
  // A block anywhere in the line outranks a question about another part of it.
  std::optional<Decision> question;
  for (std::size_t i = 0; i < line.commands.size(); ++i) {
    honour_check_bound();
    if (auto finding = judge_command(judge, i, downloads)) return *finding;
    // Asked only when judge_command found nothing for this command. A block returns at once, while
    // a question is stored and the loop goes on, since a later command may still be blocked. Only
    // the first question is kept.
    if (auto finding = judge_unproven(judge, i)) {
      if (!finding->ask) return *finding;
      if (!question) question = std::move(finding);
    }
  }
  if (auto finding = judge_patterns(line)) return *finding;
  for (const ShellCommand& command : line.commands) {
    honour_check_bound();
    if (auto finding = judge_database_statement(command)) return *finding;
  }
  if (question) return *question;
  // Reached when no other finding or question exists: scripts too deep to read can be neither
  // blocked nor passed on evidence, so the user is asked.
  if (line.too_deep)
    return Decision::confirm(kClause, "Tolvar: confirm this command (QK-SEC-002). It nests scripts deeper than this "
                                      "check reads, so what the innermost ones do is not shown. fix: run a script "
                                      "file that can be read.");
  return Decision::pass();
}

}  // namespace tolvar::governance
