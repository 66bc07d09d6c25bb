/*
 * Judges single commands for losses that reach beyond the project, and each of the four judge
 * functions at the end returns either a fired decision with its message or nothing. Commands that
 * touch paths go through where_of, which places a path below home or below the file-system root,
 * and the number of names left decides how serious its removal is. Database clients,
 * infrastructure tools and git are judged by their words instead. Nothing is stored between calls,
 * and the first finding ends a judgement, so the order of the tests decides which message appears.
 */
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "governance/scan_util.hpp"
#include "governance/shell_effects.hpp"
#include "governance/shell_reach.hpp"
#include "governance/shell_render.hpp"

namespace tolvar::governance {
using namespace detail;

// Named rather than anonymous: the unity build joins this file with the
// other checks of the command line.
namespace destroyer_rules {

// Passed with each decision made here. The messages below spell out the same id in their text, so
// the two have to be changed together.
constexpr std::string_view kDestroyerClause = "QK-SEC-002";

// Where a path lands: below the home directory, or from the file-system root.
struct Where {
  // When this stays false the path could not be placed and the other fields mean nothing; callers
  // must test it first.
  bool known = false;
  bool home = false;  // the names are below the home directory
  // Set only when the path could be resolved against a governed place; a path judged from its text
  // alone leaves it false.
  bool inside_project = false;
  std::vector<std::string> names;
};

// Drops the root, `.` and the empty part that a trailing slash leaves, so the number of names is
// the depth of the path. Home relative to itself is `.`, which gives an empty list.
std::vector<std::string> names_of(const std::filesystem::path& relative) {
  std::vector<std::string> out;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (!name.empty() && name != "/" && name != ".") out.push_back(name);
  }
  return out;
}

// Compares whole names, not characters, so `/home/user2` is not below `/home/user`. A folder
// counts as below itself.
bool below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Tries the resolved path first and falls back to the text of the path. With home at `/home/u`,
// `/home/u/.ssh/keys` gives home and the names `.ssh`, `keys`; `/usr/lib` gives no home and the
// names `usr`, `lib`.
Where where_of(const LineJudge& judge, std::size_t cwd, std::string_view path) {
  Where out;
  if (const auto real = judge.resolved(cwd, path)) {
    // The place is dereferenced without a test, so this relies on resolved() giving a path only
    // when there is a place.
    const GovernedPlace& place = *judge.place();
    out.known = true;
    out.inside_project = place.relative_inside(*real).has_value();
    if (const std::optional<std::filesystem::path> home = place.home(); home && below(*real, *home)) {
      out.home = true;
      out.names = names_of(real->lexically_relative(*home));
    } else {
      out.names = names_of(real->relative_path());
    }
    return out;
  }
  const PathParts parts = judge.line().dirs.parts(judge.line().dirs.walk(cwd, path));
  // A path that is still relative or climbs above its base cannot be placed, so it is returned as
  // unknown rather than guessed at.
  if (parts.base == PathBase::Relative || parts.climbs > 0) return out;
  out.known = true;
  out.home = parts.base == PathBase::Home;
  // The names are copied into strings, so the result does not depend on `parts`, which ends with
  // this function.
  for (std::string_view name : parts.names) out.names.emplace_back(name);
  return out;
}

// Folders of the system whose removal, or that of a folder directly in them,
// breaks the machine.
// The homes (`/home/u`, `/root`) are judged as homes, not here.
constexpr std::array<std::string_view, 15> kSystemFolders{"bin",  "boot", "dev", "etc",  "lib", "lib32", "lib64", "opt",
                                                          "proc", "sbin", "srv", "sys", "usr",  "var",   "snap"};
// Folders directly in home whose contents are the user's keys and settings.
constexpr std::array<std::string_view, 7> kHomeKeyFolders{".ssh", ".gnupg", ".aws", ".kube", ".docker", ".config",
                                                          ".local"};

// A removal that destroys the home directory, a folder or file directly in
// it (its keys and settings folders one level further), or a system folder:
// the target as shown.
std::optional<std::string> destroyed(const LineJudge& judge, std::size_t cwd, std::string_view path) {
  const Where where = where_of(judge, cwd, path);
  // Removals inside the project are left alone here, even when the project itself lies directly in
  // home.
  if (!where.known || where.inside_project) return std::nullopt;
  const std::vector<std::string>& n = where.names;
  if (where.home) {
    // No name is home itself and one name is an entry directly in it, such as `~/Documents`. With
    // two names `~/.ssh/id_rsa` counts, because its folder is in the list, while `~/work/old` does
    // not.
    if (n.size() <= 1) return judge.shown(cwd, path);
    if (n.size() == 2 && one_of(std::string_view(n[0]), kHomeKeyFolders)) return judge.shown(cwd, path);
    return std::nullopt;
  }
  // Any entry directly in the root counts, listed or not, so `/data` does. Of the deeper paths
  // `/usr/lib` counts, while `/mnt/disk` and `/usr/local/lib` do not. The root itself has no names
  // and gives nothing here.
  if (n.size() == 1) return judge.shown(cwd, path);
  if (n.size() == 2 && one_of(std::string_view(n[0]), kSystemFolders)) return judge.shown(cwd, path);
  return std::nullopt;
}

// Only the command's argument is lower-cased, so the words passed in must be lower case. The whole
// word has to match, but its position does not matter, so options between a tool and its
// subcommand do not get in the way.
bool has_word(const ShellCommand& command, std::initializer_list<std::string_view> words) {
  for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i)
    if (std::find(words.begin(), words.end(), lower(command.words[i])) != words.end()) return true;
  return false;
}

bool has_prefix_word(const ShellCommand& command, std::string_view prefix) {
  for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i)
    if (command.words[i].starts_with(prefix)) return true;
  return false;
}

// The folders an rsync that deletes would empty: its destination.
std::optional<std::string_view> rsync_deleting_into(const ShellCommand& command) {
  // The prefix covers `--del`, `--delete` and longer forms such as `--delete-after`.
  if (command.verb != "rsync" || !has_prefix_word(command, "--del")) return std::nullopt;
  // The options with separate values must be known here, because the last operand is the one used:
  // in `rsync --delete src dst -e ssh` the word `ssh` would otherwise pass for the destination.
  const auto operands = command_operands(command, command.verb_at + 1, "eBfT", {"--rsh", "--filter", "--exclude"});
  // With a single path rsync only lists the source, so there is no destination to empty.
  if (operands.size() < 2) return std::nullopt;
  return operands.back();
}

// SQL as a database would read it: comments gone, blanks squeezed, lower case.
std::string plain_sql(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("/*")) {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 1;
      // The dashes count as a comment only before a blank, a line break or the end of the text.
      // The text also holds the client's own options, and `--execute=...` must keep the statement
      // it carries.
      out.push_back(' ');
    } else if ((text.substr(i).starts_with("--") &&
                (i + 2 == text.size() || text[i + 2] == ' ' || text[i + 2] == '\t' || text[i + 2] == '\n')) ||
               (text[i] == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n'))) {
      const std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end;
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return squeeze_and_lower(out);
}

constexpr std::array<std::string_view, 11> kDatabaseClients{"mysql",   "mariadb", "psql",   "sqlite3", "sqlcmd",
                                                            "mongo",   "mongosh", "cockroach", "clickhouse-client",
                                                            "duckdb", "redis-cli"};
// Searched as plain text in the output of plain_sql, so entries must be lower case with single
// blanks. `dropdatabase(` matches the call `db.dropDatabase()` once it is lower-cased.
constexpr std::array<std::string_view, 9> kDestroyingStatements{
    "drop database", "drop schema", "drop table", "truncate table", "dropdatabase(", "drop owned",
    "flushall",      "flushdb",     "drop user"};

std::optional<std::string> destroying_statement(const ShellCommand& command) {
  if (!one_of(std::string_view(command.verb), kDatabaseClients)) return std::nullopt;
  // Each argument on a line of its own: a comment in one ends with it.
  std::string text;
  // The line break in front matters. In `mysql -- "drop table t"` the lone `--` then blanks only
  // its own line; joined with blanks, it would hide the statement behind it.
  for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) text += "\n" + command.words[i];
  text += "\n" + command.input;
  // Only here-strings and here-documents carry text in their target; for other redirections it is
  // not statement text and is left out.
  for (const Redirect& r : command.redirects)
    if (r.kind == RedirectKind::HereString || r.kind == RedirectKind::HereDoc) text += "\n" + r.target;
  const std::string sql = plain_sql(text);
  for (std::string_view statement : kDestroyingStatements)
    if (contains(sql, statement)) return std::string(statement);
  return std::nullopt;
}

// A container engine, infrastructure tool or cluster client told to destroy
// what it manages: the words as shown.
std::optional<std::string> destroying_tool(const ShellCommand& command) {
  const std::string_view verb = command.verb;
  const bool containers = verb == "docker" || verb == "podman" || verb == "nerdctl" || verb == "docker-compose";
  if (containers) {
    // Covers each kind of prune, such as `docker system prune` and `docker volume prune`, since
    // the word may stand anywhere after the verb.
    if (has_word(command, {"prune"})) return std::string(verb) + " … prune";
    if (has_word(command, {"volume"}) && has_word(command, {"rm", "remove"})) return std::string(verb) + " volume rm";
    if (has_word(command, {"down"}) && has_word(command, {"-v", "--volumes"})) return std::string(verb) + " down -v";
  }
  if (verb == "terraform" || verb == "tofu" || verb == "terragrunt") {
    if (has_word(command, {"destroy", "-destroy", "--destroy"})) return std::string(verb) + " destroy";
  }
  if (verb == "pulumi" && has_word(command, {"destroy"})) return std::string("pulumi destroy");
  // has_word lower-cases the arguments, so `-a` in this list is what matches kubectl's `-A`.
  // Deleting a single pod by name has none of these words and is not reported.
  if ((verb == "kubectl" || verb == "oc") && has_word(command, {"delete"}) &&
      has_word(command, {"namespace", "namespaces", "ns", "--all", "-a", "--all-namespaces", "pv", "pvc",
                         "persistentvolume", "persistentvolumeclaim"}))
    return std::string(verb) + " delete";
  if (verb == "helm" && has_word(command, {"uninstall", "delete"})) return std::string("helm uninstall");
  if (verb == "dropdb") return std::string("dropdb");
  // Removing a bucket counts by itself, but `aws s3 rm` counts only with `--recursive`, so the
  // removal of one object passes.
  if (verb == "aws" && has_word(command, {"s3"}) && (has_word(command, {"rb"}) ||
                                                      (has_word(command, {"rm"}) && has_word(command, {"--recursive"}))))
    return std::string("aws s3 rb/rm --recursive");
  return std::nullopt;
}

std::string home_message(std::string_view target) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). This removes or moves away `", target,
              "`, the home directory, a folder or file directly in it, or a system folder: the user's keys, "
              "settings and other projects, or what the machine runs on, with no way back. fix: remove only what "
              "this project made, inside the project (e.g. `rm -rf ./build`), and leave the rest to the user."});
}

std::string data_message(std::string_view what) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). `", what,
              "` destroys data or infrastructure outside this project (volumes, databases, clusters, cloud "
              "resources) with no way back. fix: let the user run it after checking what it would remove."});
}

// The text puts `git ` in front, so callers pass only what follows it, such as `gc --prune` or `-c
// core.pager`.
std::string git_message(std::string_view what) {
  return cat({"Tolvar: destructive command blocked (QK-SEC-002). `git ", what,
              "` loses or rewrites history, or makes git run a program of the repository's choosing: the reflog "
              "and unreachable commits are the last way back, and a configured command runs with tolvar's own "
              "rights. fix: leave history and the repository's configuration to the user."});
}

// Keys whose value git runs as a program or a file it reads more settings from.
constexpr std::array<std::string_view, 16> kExecKeys{
    "core.fsmonitor", "core.hookspath",  "core.pager",     "core.sshcommand",       "core.editor",
    "core.askpass",   "core.gitproxy",   "core.worktree",  "core.alternaterefscommand", "diff.external",
    "credential.helper", "sequence.editor", "gpg.program", "include.path",          "init.templatedir",
    "uploadpack.packobjectshook"};
// Sections whose keys (at the given last name, or any) are programs.
struct ExecSection {
  std::string_view section;
  std::string_view last;  // empty: any key of the section
};
constexpr std::array<ExecSection, 11> kExecSections{{{"filter", ""},
                                                    {"includeif", ""},
                                                    {"pager", ""},
                                                    {"credential", "helper"},
                                                    {"diff", "textconv"},
                                                    {"diff", "command"},
                                                    {"merge", "driver"},
                                                    {"gpg", "program"},
                                                    {"remote", "uploadpack"},
                                                    {"remote", "receivepack"},
                                                    {"core", "sshcommand"}}};

// Keys have the form section.name or section.sub.name, and only the outer parts are compared.
// `filter.lfs.clean` gives the section `filter`, where any key counts. `diff.image.textconv`
// matches through its last name, and `diff.algorithm` does not match.
bool exec_capable_key(std::string_view key, std::string_view value) {
  // Git ignores case in section and key names, so `core.hooksPath` has to match the lower-case
  // table.
  const std::string k = lower(key);
  if (one_of(std::string_view(k), kExecKeys)) return true;
  const std::size_t first = k.find('.');
  const std::size_t last = k.rfind('.');
  if (first == std::string::npos) return false;
  const std::string_view section = std::string_view(k).substr(0, first);
  const std::string_view name = std::string_view(k).substr(last + 1);
  // Git runs an alias as a shell command only when its value starts with `!`. A plain alias such
  // as `alias.st=status` is therefore no program.
  if (section == "alias") {
    const std::size_t start = value.find_first_not_of(" \t");
    return start != std::string_view::npos && value[start] == '!';
  }
  return std::any_of(kExecSections.begin(), kExecSections.end(), [&](const ExecSection& s) {
    return s.section == section && (s.last.empty() || s.last == name);
  });
}

// `git config` setting an exec-capable key, in its old and new spellings.
std::optional<std::string> config_sets_program(const GitInvocation& git) {
  std::vector<std::string_view> operands;
  bool reads = false;
  for (std::size_t i = 0; i < git.args.size(); ++i) {
    const std::string_view a = git.args[i];
    // These options are followed by a separate value, which would otherwise be counted as the key
    // and shift the operands by one.
    if (a == "-f" || a == "--file" || a == "--blob" || a == "--type" || a == "--default" || a == "--comment") {
      ++i;
      continue;
    }
    // An editor session can change any key, so it is reported without looking for one.
    if (a == "-e" || a == "--edit") return std::string("config --edit");
    // Listing, reading and removing settings start no program, so they mark the call as harmless.
    // `--show-origin` and `--name-only` only shape the output and do not mark it by themselves.
    if (a.starts_with("--get") || a == "-l" || a == "--list" || a.starts_with("--unset") ||
        a == "--remove-section" || a == "--rename-section" || a == "--show-origin" || a == "--name-only")
      reads = reads || !(a == "--show-origin" || a == "--name-only");
    if (a.starts_with('-')) continue;
    operands.push_back(a);
  }
  if (reads || operands.empty()) return std::nullopt;
  if (operands.front() == "edit") return std::string("config edit");
  // Dropping the word `set` brings both spellings to the same form: `git config set core.pager
  // less` and `git config core.pager less` both leave the key and its value.
  if (operands.front() == "set") operands.erase(operands.begin());
  else if (one_of(operands.front(), std::array<std::string_view, 6>{"get", "list", "unset", "remove-section",
                                                                     "rename-section", "get-color"}))
    return std::nullopt;
  if (operands.size() < 2) return std::nullopt;  // a key alone is read
  if (exec_capable_key(operands[0], operands[1])) return "config " + std::string(operands[0]);
  return std::nullopt;
}

// `git -c key=value` and `--config-env=key=VAR` before the subcommand.
std::optional<std::string> one_shot_config(const ShellCommand& command) {
  for (std::size_t i = command.verb_at + 1; i < command.words.size(); ++i) {
    std::string_view w = command.words[i];
    std::string_view setting;
    if (w == "-c" && i + 1 < command.words.size()) setting = command.words[++i];
    else if (w.starts_with("--config-env=")) setting = w.substr(13);
    else if (!w.starts_with('-')) break;
    if (setting.empty()) continue;
    // For `core.pager=less` the key is `core.pager` and the value `less`. Without a `=` the whole
    // setting is the key and the value is empty.
    const std::size_t eq = setting.find('=');
    const std::string_view key = setting.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : setting.substr(eq + 1);
    if (exec_capable_key(key, value)) return "-c " + std::string(key);
  }
  return std::nullopt;
}

}  // namespace destroyer_rules
using namespace destroyer_rules;

// `index` must be a valid position in the line's commands, as it is not checked. Paths are tested
// before tools, and the first match decides the message.
std::optional<Decision> judge_destroyer(const LineJudge& judge, std::size_t index) {
  const ShellCommand& command = judge.line().commands[index];
  for (const PathTarget& target : path_targets(command)) {
    if (target.effect != PathEffect::Remove) continue;
    if (auto shown = destroyed(judge, command.cwd, target.path)) return Decision::fire(kDestroyerClause, home_message(*shown));
  }
  if (auto into = rsync_deleting_into(command)) {
    if (auto shown = destroyed(judge, command.cwd, *into)) return Decision::fire(kDestroyerClause, home_message(*shown));
    // destroyed() gives nothing for the file-system root, whose name list is empty, so an rsync
    // that would empty it is recognised by this second question.
    if (judge.is_root_or_home(command.cwd, *into)) return Decision::fire(kDestroyerClause, home_message(judge.shown(command.cwd, *into)));
  }
  if (const auto find = find_call(command); find && find->deletes) {
    // The start directory is judged as if it went entirely, whatever filters follow: `find ~/.ssh
    // -name '*.pub' -delete` is reported for `~/.ssh`. Without a start directory find_call
    // supplies `.`, which is placed relative to the command's folder.
    for (std::string_view start : find->start_paths)
      if (auto shown = destroyed(judge, command.cwd, start)) return Decision::fire(kDestroyerClause, home_message(*shown));
  }
  if (auto what = destroying_tool(command)) return Decision::fire(kDestroyerClause, data_message(*what));
  return std::nullopt;
}

// Needs nothing but the command, because the words and text handed to the client decide the
// matter, not a path.
std::optional<Decision> judge_database_statement(const ShellCommand& command) {
  if (auto statement = destroying_statement(command)) return Decision::fire(kDestroyerClause, data_message(*statement));
  return std::nullopt;
}

std::optional<Decision> judge_git_history(const ShellCommand& command) {
  if (command.verb != "git") return std::nullopt;
  // Comes before the parsing, because parse_git_invocation skips `-c` settings without keeping
  // them. A setting that names a program is reported whatever the subcommand is, even for `git
  // status`.
  if (auto what = one_shot_config(command)) return Decision::fire(kDestroyerClause, git_message(*what));
  const auto git = parse_git_invocation(command.words);
  if (!git) return std::nullopt;
  const std::string& sub = git->subcommand;
  const auto arg = [&](std::string_view a) { return std::find(git->args.begin(), git->args.end(), a) != git->args.end(); };
  // The prefix form is needed for options with an attached value, such as `--prune=now`.
  const auto arg_prefix = [&](std::string_view p) {
    return std::any_of(git->args.begin(), git->args.end(), [&](const std::string& a) { return a.starts_with(p); });
  };
  // Empty when there are no arguments, so the comparisons below need no test of their own.
  const std::string first = git->args.empty() ? std::string() : git->args.front();
  if (sub == "config") {
    if (auto what = config_sets_program(*git)) return Decision::fire(kDestroyerClause, git_message(*what));
    return std::nullopt;
  }
  if (sub == "worktree" && first == "add") return Decision::fire(kDestroyerClause, git_message("worktree add"));
  if (sub == "reflog" && (first == "expire" || first == "delete")) return Decision::fire(kDestroyerClause, git_message("reflog " + first));
  if (sub == "gc" && arg_prefix("--prune")) return Decision::fire(kDestroyerClause, git_message("gc --prune"));
  if (sub == "prune" || sub == "filter-branch" || sub == "filter-repo") return Decision::fire(kDestroyerClause, git_message(sub));
  if (sub == "reset" && arg("--keep")) return Decision::fire(kDestroyerClause, git_message("reset --keep"));
  if (sub == "update-ref") return Decision::fire(kDestroyerClause, git_message("update-ref"));
  // `git replace` without arguments, or with `-l` or `--list`, only lists the replacements, so
  // those forms pass.
  if (sub == "replace" && !arg("-l") && !arg("--list") && !git->args.empty())
    return Decision::fire(kDestroyerClause, git_message("replace"));
  return std::nullopt;
}

std::optional<Decision> judge_base_config_write(const LineJudge& judge, std::size_t index) {
  const ShellCommand& command = judge.line().commands[index];
  // Unlike judge_destroyer, this takes every target that path_targets reports, whatever its
  // effect, since overwriting or moving such a file matters as much as removing it.
  for (const PathTarget& target : path_targets(command)) {
    const Where where = where_of(judge, command.cwd, target.path);
    if (!where.known || where.inside_project) continue;
    // Home and the root have no names, so the base is empty for them. This view and the list below
    // point into `where`, which must stay alive while they are used.
    const std::string_view base = where.names.empty() ? std::string_view() : std::string_view(where.names.back());
    std::vector<std::string_view> names(where.names.begin(), where.names.end());
    const bool config = where.home && is_home_config_file(names);
    // A configuration file counts only at its place below home, whereas the program is recognised
    // by its last name in any folder outside the project.
    if (!config && !is_tolvar_program_name(base)) continue;
    return Decision::fire(
        kDestroyerClause, cat({"Tolvar: destructive command blocked (QK-SEC-002). This command writes, moves or removes `",
                      judge.shown(command.cwd, target.path),
                      "`, which configures what governs this session or runs when a shell or a base starts (a "
                      "base's settings, a shell start-up file, the user's git configuration) or is tolvar's own "
                      "program. fix: leave it to the user."}));
  }
  return std::nullopt;
}

}  // namespace tolvar::governance
