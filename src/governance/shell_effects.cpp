/*
 * Turns one parsed shell command into a list of paths, each tagged as written or removed. Output
 * redirections are collected first, then a dispatcher picks a helper by the command's verb, and
 * each helper appends to the same output vector. The helpers read only the command's words, so
 * nothing here touches the disk or resolves a path. Where the words leave the outcome open, as
 * with a copy whose destination may be a file or a folder, both possible paths are listed. A verb
 * the dispatcher does not know adds nothing beyond its redirections.
 */
#include "governance/shell_effects.hpp"

#include <optional>

#include "governance/shell_command.hpp"

namespace tolvar::governance {

namespace {

using Targets = std::vector<PathTarget>;

// Drops empty paths, so callers may pass on a value that turned out empty, as in `of=`, without
// checking it. The target owns its string and does not depend on the command it was read from.
void add_target(Targets& out, std::string path, PathEffect effect, bool by_redirect = false) {
  if (!path.empty()) out.push_back({std::move(path), effect, by_redirect});
}

std::string joined(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// The value of -t DIR, -tDIR, a bundle ending in t, or --target-directory[=]DIR.
std::optional<std::string_view> target_directory(const ShellCommand& command) {
  const auto& words = command.words;
  for (std::size_t j = command.verb_at + 1; j < words.size(); ++j) {
    const std::string_view w = words[j];
    // After `--` a word such as `-t` is a file name.
    if (w == "--") break;
    if (w.starts_with("--target-directory=")) return w.substr(w.find('=') + 1);
    if (w == "--target-directory") return j + 1 < words.size() ? std::optional(std::string_view(words[j + 1])) : std::nullopt;
    if (w.size() < 2 || w[0] != '-' || w[1] == '-') continue;
    // The first t in a bundle takes the value: `-vtout` gives `out`, while `-vt` ends at the t and
    // takes the next word.
    const std::size_t t = w.find('t');
    if (t == std::string_view::npos) continue;
    if (t + 1 < w.size()) return w.substr(t + 1);
    return j + 1 < words.size() ? std::optional(std::string_view(words[j + 1])) : std::nullopt;
  }
  return std::nullopt;
}

// mv, cp, install and ln: the destination, and the destination folder joined
// with each source's name (the file a copy into a folder creates).
void copy_targets(Targets& out, const ShellCommand& command, bool moves) {
  // Options that take a separate value are named here so that the value is not counted as a source
  // or destination. Only install reads -m, -o and -g that way.
  std::vector<std::string_view> operands =
      command_operands(command, command.verb_at + 1, command.verb == "install" ? "tSmog" : "tS",
                       {"--target-directory", "--suffix", "--mode", "--owner", "--group"});
  std::string_view dest;
  if (auto dir = target_directory(command)) {
    dest = *dir;
    // With the folder given by option, every remaining operand is a source. The folder's own name
    // is erased in case it is among them.
    std::erase(operands, dest);
  } else if (operands.size() >= 2) {
    dest = operands.back();
    operands.pop_back();
  } else if (command.verb == "ln" && operands.size() == 1) {
    // links into the working directory
    add_target(out, std::string(path_base_name(operands.front())), PathEffect::Write);
    return;
  } else {
    return;
  }
  // The words do not tell whether the destination is a folder, so both readings are reported: `mv
  // a/x b` gives a write to `b`, a removal of `a/x` and a write to `b/x`.
  add_target(out, std::string(dest), PathEffect::Write);
  for (std::string_view source : operands) {
    if (moves) add_target(out, std::string(source), PathEffect::Remove);
    add_target(out, joined(dest, path_base_name(source)), PathEffect::Write);
  }
}

// Gives every operand the same effect. The two option lists keep values out of the result: in
// `shred -n 3 f` only `f` is a target.
void operand_targets(Targets& out, const ShellCommand& command, std::string_view value_options,
                     std::initializer_list<std::string_view> long_values, PathEffect effect) {
  for (std::string_view path : command_operands(command, command.verb_at + 1, value_options, long_values))
    add_target(out, std::string(path), effect);
}

// sed -i and perl -i: the files edited in place. `script_options` give the
// program as a value (sed -e/-f, perl -e/-E); without one the first operand
// is the program.
void in_place_targets(Targets& out, const ShellCommand& command, std::string_view script_options) {
  const auto& words = command.words;
  bool in_place = false;
  bool script_given = false;
  bool options_ended = false;
  std::vector<std::string_view> operands;
  for (std::size_t j = command.verb_at + 1; j < words.size(); ++j) {
    const std::string_view w = words[j];
    // Operands are kept until the whole command is read, because -i may come after them. A lone
    // `-` counts as an operand.
    if (options_ended || w.size() < 2 || w[0] != '-') {
      operands.push_back(w);
    } else if (w == "--") {
      options_ended = true;
    } else if (w.starts_with("--")) {
      in_place = in_place || w.starts_with("--in-place");
      const bool script = w.starts_with("--expression") || w.starts_with("--file");
      script_given = script_given || script;
      // Without `=` the program is the next word, which must not be taken for a file.
      if (script && w.find('=') == std::string_view::npos) ++j;
    } else {
      // Letters are read left to right until one takes the rest of the word. In `perl -pi -e
      // 's/a/b/' f`, `-pi` sets in_place, `-e` skips the program, and `f` is the only operand
      // left.
      for (std::size_t k = 1; k < w.size(); ++k) {
        if (w[k] == 'i') {
          in_place = true;
          break;  // the rest is the backup suffix
        }
        if (script_options.find(w[k]) != std::string_view::npos) {
          script_given = true;
          if (k + 1 == w.size()) ++j;
          break;
        }
      }
    }
  }
  if (!in_place) return;
  // In `sed -i s/a/b/ f` no option gave the program, so index 0 holds it and the files start at 1.
  for (std::size_t k = script_given ? 0 : 1; k < operands.size(); ++k)
    add_target(out, std::string(operands[k]), PathEffect::Write);
}

void git_targets(Targets& out, const ShellCommand& command) {
  auto git = parse_git_invocation(command.words);
  if (!git || (git->subcommand != "rm" && git->subcommand != "mv")) return;
  ShellCommand args;
  args.verb = git->subcommand;
  // This word stands in the command name's place, so the shared helpers start reading at the
  // subcommand's own arguments.
  args.words.push_back("git-" + git->subcommand);
  args.words.insert(args.words.end(), git->args.begin(), git->args.end());
  if (git->subcommand == "mv") {
    copy_targets(out, args, true);
  } else {
    operand_targets(out, args, "", {}, PathEffect::Remove);
  }
}

// The files find's -fprint, -fprint0, -fprintf and -fls write its list into.
// What it deletes is judged with its tests (see shell_check.cpp).
void find_targets(Targets& out, const ShellCommand& command) {
  const auto& words = command.words;
  // Stopping one word early guarantees that `words[j + 1]` exists.
  for (std::size_t j = command.verb_at + 1; j + 1 < words.size(); ++j)
    if (words[j] == "-fprint" || words[j] == "-fprint0" || words[j] == "-fprintf" || words[j] == "-fls")
      add_target(out, words[j + 1], PathEffect::Write);
}

// sort's -o FILE, -oFILE, --output=FILE and --output FILE.
void sort_targets(Targets& out, const ShellCommand& command) {
  const auto& words = command.words;
  for (std::size_t j = command.verb_at + 1; j < words.size(); ++j) {
    const std::string_view w = words[j];
    if (w == "--") break;
    if (w.starts_with("--output=")) {
      add_target(out, std::string(w.substr(9)), PathEffect::Write);
    } else if ((w == "-o" || w == "--output") && j + 1 < words.size()) {
      add_target(out, words[++j], PathEffect::Write);
    } else if (w.size() > 2 && w[0] == '-' && w[1] != '-') {
      const std::size_t o = w.find('o');
      if (o != std::string_view::npos && o + 1 < w.size()) add_target(out, std::string(w.substr(o + 1)), PathEffect::Write);
      // In `-ro out` the o ends the bundle and the file is the next word. Without an o, `o + 1`
      // wraps to 0 and cannot equal the size, so this test fails as it should.
      if (o + 1 == w.size() && j + 1 < words.size()) add_target(out, words[++j], PathEffect::Write);
    }
  }
}

// rsync: the destination (emptied of what the sources lack under --delete),
// and the sources themselves under --remove-source-files.
void rsync_targets(Targets& out, const ShellCommand& command) {
  std::vector<std::string_view> operands =
      command_operands(command, command.verb_at + 1, "eBfT", {"--rsh", "--exclude", "--include", "--filter"});
  if (operands.size() < 2) return;
  bool deletes = false;
  bool removes_sources = false;
  for (std::size_t j = command.verb_at + 1; j < command.words.size(); ++j) {
    // The prefix also covers variants such as `--delete-after`.
    deletes = deletes || command.words[j].starts_with("--delete") || command.words[j] == "--del";
    removes_sources = removes_sources || command.words[j] == "--remove-source-files";
  }
  const std::string_view dest = operands.back();
  operands.pop_back();
  add_target(out, std::string(dest), deletes ? PathEffect::Remove : PathEffect::Write);
  for (std::string_view source : operands) {
    if (removes_sources) add_target(out, std::string(source), PathEffect::Remove);
    // A trailing slash means the folder's contents: `rsync -a src/ out` creates no `out/src`, but
    // `rsync -a src out` does.
    if (!source.ends_with('/')) add_target(out, joined(dest, path_base_name(source)), PathEffect::Write);
  }
}

void program_targets(Targets& out, const ShellCommand& command) {
  const std::string_view verb = command.verb;
  if (verb == "rm" || verb == "rmdir" || verb == "unlink") {
    operand_targets(out, command, "", {}, PathEffect::Remove);
  } else if (verb == "shred") {
    // shred destroys the contents even when the file's name stays, so its operands count as
    // removed.
    operand_targets(out, command, "ns", {"--iterations", "--size"}, PathEffect::Remove);
  } else if (verb == "mv") {
    copy_targets(out, command, true);
  } else if (verb == "cp" || verb == "install" || verb == "ln") {
    copy_targets(out, command, false);
  } else if (verb == "tee") {
    operand_targets(out, command, "", {}, PathEffect::Write);
  } else if (verb == "touch") {
    operand_targets(out, command, "dtr", {"--date", "--reference"}, PathEffect::Write);
  } else if (verb == "mkdir") {
    operand_targets(out, command, "m", {"--mode"}, PathEffect::Write);
  } else if (verb == "sort") {
    sort_targets(out, command);
  } else if (verb == "uniq") {
    const auto operands = command_operands(command, command.verb_at + 1, "fsw", {"--skip-fields", "--skip-chars",
                                                                                 "--check-chars", "--group"});
    // The first operand is the input, which is only read.
    if (operands.size() >= 2) add_target(out, std::string(operands[1]), PathEffect::Write);
  } else if (verb == "rsync") {
    rsync_targets(out, command);
  } else if (verb == "truncate") {
    operand_targets(out, command, "sr", {"--size", "--reference"}, PathEffect::Write);
  } else if (verb == "sed") {
    in_place_targets(out, command, "ef");
  } else if (verb == "perl") {
    in_place_targets(out, command, "eE");
  } else if (verb == "dd") {
    // dd takes its operands as `key=value` in any order, so each word is tested.
    for (std::size_t j = command.verb_at + 1; j < command.words.size(); ++j)
      if (command.words[j].starts_with("of=")) add_target(out, command.words[j].substr(3), PathEffect::Write);
  } else if (verb == "git") {
    git_targets(out, command);
  } else if (verb == "find") {
    find_targets(out, command);
  }
}

}  // namespace

std::vector<PathTarget> path_targets(const ShellCommand& command) {
  Targets out;
  for (const Redirect& r : command.redirects) {
    // Reads, here-documents and duplicated descriptors such as `2>&1` name no file that is
    // written. `<>` is included because it opens the file for writing and creates it if absent.
    if (r.kind == RedirectKind::Write || r.kind == RedirectKind::Append || r.kind == RedirectKind::ReadWrite)
      add_target(out, r.target, PathEffect::Write, true);
  }
  // A command made only of assignments or redirections, such as `> f`, has no verb word to
  // dispatch on.
  if (command.verb_at < command.words.size()) program_targets(out, command);
  return out;
}

}  // namespace tolvar::governance
