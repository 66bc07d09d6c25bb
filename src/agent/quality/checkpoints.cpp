#include "agent/quality/checkpoints.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "core/atomic_write.hpp"
#include "core/log.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "host/base_floor.hpp"
#include "host/project_git.hpp"
#include "platform/child_io.hpp"
#include "platform/deadline.hpp"
#include "platform/process.hpp"

namespace tolvar::agent::quality {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "tolvar::checkpoints";

// The identity of every checkpoint commit; a local, non-routable address.
constexpr std::string_view kCommitEmail = "tolvar@localhost";
constexpr std::string_view kCommitName = "Tolvar";

// Written once, when the shadow repository is created.
constexpr std::string_view kExcludeFile =
    "/.git/\nnode_modules/\ntarget/\ndist/\nbuild/\n.next/\n.nuxt/\n.output/\n.venv/\n__pycache__/\n.tolvar/\n*.log";

// Variables that would send git to another object store or repository than
// the one named on the command line (git sets some of them while it runs
// hooks); the project's own `.git` must stay out of reach. The index is
// named explicitly instead (the shadow repository's own).
constexpr std::array<std::string_view, 6> kRedirectingGitVariables = {
    "GIT_DIR", "GIT_WORK_TREE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR", "GIT_NAMESPACE",
};

// Standard error left to drain once git has exited.
constexpr auto kStreamDrain = std::chrono::seconds(2);
constexpr std::size_t kLoggedStderrBytes = 2048;

// The shortest name git gives a commit in a repository without packs.
constexpr std::size_t kShortHashDigits = 7;
// Loose objects past which git would pack on its own (its `gc.auto`), judged
// as git judges it: the entries of one of the 256 object folders, times 256.
constexpr std::size_t kLooseObjectsBeforePacking = 6700;
constexpr std::string_view kSampledObjectFolder = "17";

fs::path absolute_root(const fs::path& root) {
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  return ec ? root : absolute;
}

// A shadow repository that is a symbolic link (a checked-out project can carry
// one) would send our commits, or a fresh `git init`, into whatever it names.
bool repo_dir_is_link(const fs::path& root) {
  std::error_code ec;
  return fs::is_symlink(checkpoint_repo_dir(root), ec);
}

std::optional<GitOutcome> run_spawn(platform::SpawnOptions options) {
  try {
    platform::Child child = platform::Child::spawn(options);
    platform::ChildIo io(child, platform::ChildIoOptions{});
    GitOutcome outcome;
    while (true) {
      const auto wake = io.read_stdout(outcome.out, platform::Deadline::never());
      if (wake == platform::ChildIo::Wake::Data) continue;
      if (wake == platform::ChildIo::Wake::End) break;
      return std::nullopt;
    }
    if (io.wait_exit(platform::Deadline::never()) != platform::ChildIo::Wake::Exited) return std::nullopt;
    io.finish_streams(platform::Deadline::after(kStreamDrain));
    outcome.exit_code = child.exit_code().value_or(-1);
    outcome.err = io.stderr_bytes().bytes();
    return outcome;
  } catch (const std::exception& e) {
    log::debug(kLogTarget, fmt::format("git could not be started: {}", e.what()));
    return std::nullopt;
  }
}

// The git runs of one checkpoint operation on the shadow repository of one
// root. The start (git's neutral settings, the floor, the environment) is
// prepared once, with its one read of git's configuration, and serves every
// step of the operation.
class ShadowGit {
 public:
  explicit ShadowGit(const fs::path& root)
      : base_(absolute_root(root)), repo_(checkpoint_repo_dir(base_)), start_(prepare({}, base_)) {}

  const fs::path& repo() const { return repo_; }

  std::optional<GitOutcome> run(const std::vector<std::string>& args) const {
    platform::SpawnOptions options = start_;
    options.args = {"--git-dir", repo_.string(), "--work-tree", base_.string()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return run_spawn(std::move(options));
  }

  // The start of `git <args>` (git-dir and work tree included) on its own.
  static platform::SpawnOptions prepare(std::vector<std::string> args, const fs::path& base) {
    // In the root, so that the pathspec "." always means the whole work tree.
    platform::SpawnOptions options = host::project_git(std::move(args), base);
    // An empty value removes the variable from the child's environment.
    for (const std::string_view name : kRedirectingGitVariables)
      options.env.emplace_back(std::string(name), std::string());
    options.env.emplace_back("GIT_INDEX_FILE", (checkpoint_repo_dir(base) / "index").string());
    return options;
  }

 private:
  fs::path base_;
  fs::path repo_;
  platform::SpawnOptions start_;
};

// Whether a step ran and exited with 0; a failed step's standard error is logged.
bool step_succeeded(const std::optional<GitOutcome>& outcome, std::string_view step) {
  if (!outcome) return false;
  if (outcome->exit_code == 0) return true;
  const std::string err = text::decode_utf8_lossy(outcome->err);
  log::warn(kLogTarget, fmt::format("checkpoint {} failed (git exit {}): {}", step, outcome->exit_code,
                                    text::truncate_bytes(text::trim(err), kLoggedStderrBytes)));
  return false;
}

// The single line a plumbing command prints (an object name), trimmed.
std::optional<std::string> printed_name(const std::optional<GitOutcome>& outcome, std::string_view step) {
  if (!step_succeeded(outcome, step)) return std::nullopt;
  const std::string name(text::trim(text::decode_utf8_lossy(outcome->out)));
  if (name.empty()) return std::nullopt;
  return name;
}

void write_exclude_file(const fs::path& repo) {
  const fs::path info = repo / "info";
  std::error_code ec;
  fs::create_directory(info, ec);
  // Only into a real directory; the file itself is replaced, never written through.
  if (!fs::is_directory(fs::symlink_status(info, ec))) return;
  try {
    write_atomic(info / "exclude", kExcludeFile);
  } catch (const std::exception& e) {
    log::debug(kLogTarget, fmt::format("checkpoint exclude file not written: {}", e.what()));
  }
}

bool is_object_name(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> read_small_text(const fs::path& file) {
  files::RegularFileRead read = files::read_regular_file(file, files::LinkPolicy::Refuse, 1 << 20);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return std::move(read.bytes);
}

// The commit HEAD names, read from the repository's files: HEAD itself, the
// loose ref it points to, or that ref's line in packed-refs. Nothing when the
// files do not say (no commit yet, or a store this reader does not know),
// and the caller asks git.
std::optional<std::string> head_commit_from_files(const fs::path& repo) {
  const std::optional<std::string> head = read_small_text(repo / "HEAD");
  if (!head) return std::nullopt;
  const std::string_view line = text::trim(*head);
  if (is_object_name(line)) return std::string(line);  // detached
  if (!line.starts_with("ref: refs/")) return std::nullopt;
  const std::string_view ref = text::trim(line.substr(5));
  if (ref.find("..") != std::string_view::npos) return std::nullopt;
  if (const std::optional<std::string> loose = read_small_text(repo / std::string(ref))) {
    const std::string_view name = text::trim(*loose);
    return is_object_name(name) ? std::optional<std::string>(std::string(name)) : std::nullopt;
  }
  const std::optional<std::string> packed = read_small_text(repo / "packed-refs");
  if (!packed) return std::nullopt;
  std::size_t pos = 0;
  while (pos < packed->size()) {
    const std::size_t end = std::min(packed->find('\n', pos), packed->size());
    const std::string_view entry = std::string_view(*packed).substr(pos, end - pos);
    pos = end + 1;
    const std::size_t space = entry.find(' ');
    if (space == std::string_view::npos || entry.substr(space + 1) != ref) continue;
    const std::string_view name = entry.substr(0, space);
    return is_object_name(name) ? std::optional<std::string>(std::string(name)) : std::nullopt;
  }
  return std::nullopt;
}

// The commit HEAD names: from the files, else from git; nothing before the
// first checkpoint.
std::optional<std::string> head_commit(const ShadowGit& git) {
  if (std::optional<std::string> named = head_commit_from_files(git.repo())) return named;
  const auto probe = git.run({"rev-parse", "--verify", "-q", "HEAD^{commit}"});
  if (!probe || probe->exit_code != 0) return std::nullopt;
  const std::string name(text::trim(text::decode_utf8_lossy(probe->out)));
  return is_object_name(name) ? std::optional<std::string>(name) : std::nullopt;
}

// Whether the repository keeps objects anywhere but its loose folders.
bool has_packed_or_borrowed_objects(const fs::path& repo) {
  std::error_code ec;
  if (fs::exists(repo / "objects" / "info" / "alternates", ec)) return true;
  fs::directory_iterator it(repo / "objects" / "pack", ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return true;
    if (it->path().extension() == ".pack") return true;
  }
  return false;
}

// The short name git prints for `full`: its first seven digits, or more
// while another object shares them. Only loose objects are looked at; a
// repository with packs asks git.
std::optional<std::string> short_name(const ShadowGit& git, const std::string& full) {
  if (!has_packed_or_borrowed_objects(git.repo())) {
    std::error_code ec;
    const std::string folder = full.substr(0, 2);
    const std::string rest = full.substr(2);
    std::size_t digits = kShortHashDigits;
    bool found_self = false;
    fs::directory_iterator it(git.repo() / "objects" / folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name == rest) {
        found_self = true;
        continue;
      }
      std::size_t shared = 0;
      while (shared < name.size() && shared < rest.size() && name[shared] == rest[shared]) ++shared;
      digits = std::max(digits, std::min(full.size(), shared + 2 + 1));
    }
    if (!ec && found_self) return full.substr(0, digits);
  }
  return printed_name(git.run({"rev-parse", "--short", full}), "naming");
}

// The tree of each checkpoint this process made, by commit: the next
// "only if changed" compares with it without asking git.
class KnownTrees {
 public:
  std::optional<std::string> tree_of(const std::string& commit) {
    const std::lock_guard lock(mutex_);
    if (commit != commit_) return std::nullopt;
    return tree_;
  }
  void keep(std::string commit, std::string tree) {
    const std::lock_guard lock(mutex_);
    commit_ = std::move(commit);
    tree_ = std::move(tree);
  }

 private:
  std::mutex mutex_;
  std::string commit_;
  std::string tree_;
};

KnownTrees& known_trees() {
  // Never destroyed: a checkpoint may still be taken on a task the UI left
  // running while the program's statics go at exit.
  static KnownTrees& trees = *new KnownTrees;
  return trees;
}

// A label as `git commit -m` keeps it: trailing white space cut from each
// line, runs of empty lines made one, none at either end.
std::string cleaned_message(std::string_view label) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos <= label.size()) {
    const std::size_t end = std::min(label.find('\n', pos), label.size());
    std::string_view line = label.substr(pos, end - pos);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                             line.back() == '\v' || line.back() == '\f'))
      line.remove_suffix(1);
    if (!line.empty() || (!lines.empty() && !lines.back().empty())) lines.push_back(line);
    pos = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string message;
  for (const std::string_view line : lines) {
    message += line;
    message += '\n';
  }
  return message;
}

// Lets git pack the repository once as many loose objects have gathered as
// would make it pack after a commit of its own. Git packs in the background
// (detached), so the caller never waits for a repack.
void pack_when_due(const ShadowGit& git) {
  std::error_code ec;
  std::size_t sampled = 0;
  fs::directory_iterator it(git.repo() / "objects" / std::string(kSampledObjectFolder), ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) ++sampled;
  if (sampled * 256 <= kLooseObjectsBeforePacking) return;
  (void)step_succeeded(git.run({"-c", "gc.autoDetach=true", "gc", "--auto", "--quiet"}), "packing");
}

// The pathspecs staging leaves out: the excludes, and the empty stand-ins a
// running floor keeps for absent governance files: a checkpoint taken during
// a session would otherwise bring back, on restore, files the user never had.
std::vector<std::string> staging_excludes(const fs::path& root) {
  std::vector<std::string> excludes(CHECKPOINT_EXCLUDES.begin(), CHECKPOINT_EXCLUDES.end());
  for (const std::string_view file : host::kGovernanceFiles)
    if (host::is_floor_placeholder(root / file)) excludes.push_back(":(exclude,literal)" + std::string(file));
  return excludes;
}

// `git add` of the whole work tree but `excludes`.
std::vector<std::string> staging_args(const std::vector<std::string>& excludes) {
  std::vector<std::string> args = {"add", "-A", "--force", "--", "."};
  args.insert(args.end(), excludes.begin(), excludes.end());
  return args;
}

// Before the first checkpoint of a project with a repository of its own, the
// objects of its HEAD commit (not its history) are copied into the shadow
// repository in one pack: staging then finds every file that HEAD already
// holds stored and writes objects only for what differs. A project without
// a commit, or one git cannot read, is staged in full; nothing fails here.
// The copy runs beside the index's seeding and the staging (neither reads an
// object), so git's own upkeep after a fetch is left off: nothing may repack
// while staging writes.
bool seed_from_project_head(const ShadowGit& git, const fs::path& base) {
  const auto fetched = git.run({"-c", "fetch.unpackLimit=1", "-c", "maintenance.auto=false", "-c", "gc.auto=0",
                                "fetch", "--quiet", "--depth=1", "--no-tags", "--no-write-fetch-head",
                                "--no-recurse-submodules", base.string(), "HEAD"});
  if (fetched && fetched->exit_code == 0) return true;
  log::debug(kLogTarget, "the project's HEAD was not copied; the first checkpoint stages every file");
  return false;
}

// Whether the commit the project's HEAD names is in the shadow repository
// already (copied by an earlier step).
bool project_head_is_here(const ShadowGit& git, const fs::path& base) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(base / ".git", ec))) return false;
  const std::optional<std::string> head = head_commit_from_files(base / ".git");
  if (!head) return false;
  const auto probe = git.run({"cat-file", "-e", *head + "^{commit}"});
  return probe && probe->exit_code == 0;
}

// The copy of the project's HEAD, started on a thread of its own when the
// project has a repository and it is not here yet: `copied()` waits for it.
// Destroyed unasked, it waits too, so no git of it outlives the checkpoint.
class HeadCopy {
 public:
  HeadCopy(const ShadowGit& git, const fs::path& base) {
    std::error_code ec;
    if (!fs::exists(base / ".git", ec)) return;
    if (project_head_is_here(git, base)) {
      done_ = true;
      return;
    }
    try {
      copy_ = std::async(std::launch::async, [&git, base] { return seed_from_project_head(git, base); });
    } catch (const std::system_error&) {
      done_ = seed_from_project_head(git, base);
    }
  }
  HeadCopy(const HeadCopy&) = delete;
  HeadCopy& operator=(const HeadCopy&) = delete;
  ~HeadCopy() {
    if (copy_.valid()) copy_.wait();
  }

  bool copied() {
    if (copy_.valid()) done_ = copy_.get();
    return done_;
  }

 private:
  std::future<bool> copy_;
  bool done_ = false;
};

// The largest index of the project's repository taken as the first
// checkpoint's starting index.
constexpr std::uintmax_t kLargestSeedIndex = std::uintmax_t{256} << 20;

// Settings of the project's repository under which its index may record
// another object than the shadow repository's git makes of the same file (a
// clean filter, line-ending conversion on check-in).
constexpr std::string_view kConvertingSettings = R"(^(core\.autocrlf|filter\..*)$)";

// Whether a `git ls-files -v` listing shows only plain entries: no file git
// is told to take as unchanged without looking (assume-unchanged), none
// outside the work tree's checkout (skip-worktree), no merge conflict, and
// no attributes file (whose filters the two gits may apply apart).
bool plain_listing(std::string_view listing) {
  std::size_t pos = 0;
  while (pos < listing.size()) {
    const std::size_t end = std::min(listing.find('\n', pos), listing.size());
    const std::string_view line = listing.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() < 3 || line[0] != 'H' || line[1] != ' ') return false;
    const std::string_view path = line.substr(2);
    if (path == ".gitattributes" || path.ends_with("/.gitattributes")) return false;
  }
  return true;
}

// Whether any path of a listing (one per line, after its two-character tag)
// might fall under one of `excludes`, judged generously: a path with a
// folder component that a "<folder>/**" exclude names, one ending as a
// "*<suffix>" exclude ends, one a literal exclude names; an exclude of any
// other form may match anything. Only a listing nothing of which might match
// leaves the taking out of excluded entries (a git run that rewrites the
// whole index) undone.
bool may_hold_excluded(std::string_view listing, const std::vector<std::string>& excludes) {
  std::vector<std::string_view> folders;
  std::vector<std::string_view> suffixes;
  std::vector<std::string_view> literals;
  for (const std::string& exclude : excludes) {
    constexpr std::string_view kGlob = ":(exclude,glob)";
    constexpr std::string_view kLiteral = ":(exclude,literal)";
    const std::string_view spec(exclude);
    if (spec.starts_with(kLiteral)) {
      literals.push_back(spec.substr(kLiteral.size()));
      continue;
    }
    if (!spec.starts_with(kGlob)) return true;
    std::string_view pattern = spec.substr(kGlob.size());
    if (pattern.starts_with("**/")) pattern.remove_prefix(3);
    if (pattern.ends_with("/**")) pattern.remove_suffix(3);
    else if (pattern.starts_with("*") && pattern.size() > 1) {
      pattern.remove_prefix(1);
      if (pattern.find_first_of("*?[/") != std::string_view::npos) return true;
      suffixes.push_back(pattern);
      continue;
    } else {
      return true;
    }
    if (pattern.empty() || pattern.find_first_of("*?[/") != std::string_view::npos) return true;
    folders.push_back(pattern);
  }
  std::size_t pos = 0;
  while (pos < listing.size()) {
    const std::size_t end = std::min(listing.find('\n', pos), listing.size());
    const std::string_view line = listing.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() < 3) return true;
    const std::string_view path = line.substr(2);
    for (const std::string_view suffix : suffixes)
      if (path.ends_with(suffix)) return true;
    for (const std::string_view literal : literals)
      if (path == literal) return true;
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
      const std::string_view folder = path.substr(start, slash - start);
      if (std::find(folders.begin(), folders.end(), folder) != folders.end()) return true;
      start = slash + 1;
    }
  }
  return false;
}

// Starts the first checkpoint from the index of the project's own
// repository, when it has one at the root and git there converts nothing on
// check-in: staging then looks at each file's status and reads only the
// files whose status differs from what that index recorded, instead of every
// file of the tree. The copy keeps the index's modification time, so a file
// changed within the instant the index was written is still read again, as
// git itself would. Whatever the copy holds under the staging excludes is
// taken out. Nothing is seeded (and the first checkpoint stages every file)
// when any step is in doubt; returns whether it was.
bool seed_index_from_project(const ShadowGit& git, const fs::path& base, const std::vector<std::string>& excludes) {
  std::error_code ec;
  const fs::path project_git = base / ".git";
  const fs::path source = project_git / "index";
  const fs::path target = git.repo() / "index";
  if (!fs::is_directory(fs::symlink_status(project_git, ec)) || fs::exists(fs::symlink_status(target, ec))) return false;
  struct stat before {};
  if (::lstat(source.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
      static_cast<std::uintmax_t>(before.st_size) > kLargestSeedIndex)
    return false;
  const auto converting = run_spawn(host::project_git({"config", "--get-regexp", std::string(kConvertingSettings)}, base));
  if (!converting || converting->exit_code != 1) return false;  // 1: no such setting
  // Taken before the copy: an index rewritten meanwhile is newer than this
  // time, so its entries are only read again, never trusted for longer.
  const timespec times[2] = {before.st_mtim, before.st_mtim};
  const fs::path partial = git.repo() / "index.seeding";
  fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec);
  if (ec || ::utimensat(AT_FDCWD, partial.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    fs::remove(partial, ec);
    return false;
  }
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    return false;
  }
  const auto drop = [&](std::string_view why) {
    log::debug(kLogTarget, fmt::format("the project's index was not taken ({}); the first checkpoint stages every file", why));
    fs::remove(target, ec);
    return false;
  };
  const auto listing = git.run({"ls-files", "-v", "-z"});
  if (!listing || listing->exit_code != 0) return drop("unreadable here");
  std::string lines = listing->out;
  std::replace(lines.begin(), lines.end(), '\0', '\n');
  if (!plain_listing(lines)) return drop("entries git would not look at, or attributes");
  if (!may_hold_excluded(lines, excludes)) return true;
  std::vector<std::string> taken_out = {"-c", "core.untrackedCache=false", "rm", "--cached", "-r", "-q", "-f",
                                        "--ignore-unmatch", "--"};
  for (const std::string& exclude : excludes) {
    constexpr std::string_view kMark = ":(exclude,";
    if (exclude.starts_with(kMark)) taken_out.push_back(":(" + exclude.substr(kMark.size()));
  }
  if (!step_succeeded(git.run(taken_out), "seeding")) return drop("the excluded entries stayed");
  return true;
}

// `git add` arguments of one checkpoint. The first one streams the new
// objects into a single pack instead of one loose file each, so a large tree
// leaves nothing for a repack to do.
std::vector<std::string> staging_command(const std::vector<std::string>& excludes, bool first) {
  std::vector<std::string> args = staging_args(excludes);
  if (first) args.insert(args.begin(), {"-c", "core.bigFileThreshold=1"});
  return args;
}

// The checkpoint through git's plumbing: the work tree staged into the
// shadow repository's index, written as a tree, committed on HEAD's parent
// and HEAD moved to it, checked against the commit HEAD was at.
std::optional<std::string> commit_work_tree(const fs::path& root, std::string_view label, bool skip_unchanged) {
  if (!ensure_checkpoint_repo(root)) return std::nullopt;
  const std::string message = cleaned_message(label);
  if (message.empty()) {
    log::warn(kLogTarget, "checkpoint commit failed: an empty label");
    return std::nullopt;
  }
  const ShadowGit git(root);
  const std::optional<std::string> parent = head_commit(git);
  const std::vector<std::string> excludes = staging_excludes(root);
  const fs::path base = absolute_root(root);
  std::error_code ec;
  // Before the first checkpoint the index holds nothing that must stay: one
  // left by a first checkpoint that was stopped may name objects its copy
  // never brought.
  if (!parent) fs::remove(git.repo() / "index", ec);
  std::optional<HeadCopy> head_copy;
  if (!parent) head_copy.emplace(git, base);
  bool seeded = !parent && seed_index_from_project(git, base, excludes);
  if (!step_succeeded(git.run(staging_command(excludes, !parent)), "staging")) return std::nullopt;
  if (head_copy && !head_copy->copied() && seeded) {
    // The seeded entries name HEAD's objects, which are not here: staged
    // here in full instead.
    fs::remove(git.repo() / "index", ec);
    seeded = false;
    if (!step_succeeded(git.run(staging_command(excludes, true)), "staging")) return std::nullopt;
  }
  std::optional<std::string> tree = printed_name(git.run({"write-tree"}), "tree");
  if (!tree && seeded) {
    // The project's index named an object HEAD does not hold (a change
    // staged there and not committed): staged here in full instead.
    fs::remove(git.repo() / "index", ec);
    if (!step_succeeded(git.run(staging_command(excludes, true)), "staging")) return std::nullopt;
    tree = printed_name(git.run({"write-tree"}), "tree");
  }
  if (!tree) return std::nullopt;
  if (skip_unchanged && parent) {
    // Before the first checkpoint there is nothing to equal: it is made.
    std::optional<std::string> parent_tree = known_trees().tree_of(*parent);
    if (!parent_tree) parent_tree = printed_name(git.run({"rev-parse", *parent + "^{tree}"}), "comparison");
    if (parent_tree == tree) return std::nullopt;
  }
  std::vector<std::string> commit_tree = {"-c", fmt::format("user.email={}", kCommitEmail), "-c",
                                          fmt::format("user.name={}", kCommitName), "commit-tree", *tree};
  if (parent) commit_tree.insert(commit_tree.end(), {"-p", *parent});
  commit_tree.insert(commit_tree.end(), {"-m", message});
  const std::optional<std::string> commit = printed_name(git.run(commit_tree), "commit");
  if (!commit) return std::nullopt;
  std::vector<std::string> update = {"update-ref", "-m", "checkpoint: " + std::string(text::trim(message)), "HEAD",
                                     *commit};
  // Moved only from where it was read: a checkpoint taken meanwhile is kept.
  if (parent) update.push_back(*parent);
  if (!step_succeeded(git.run(update), "commit")) return std::nullopt;
  known_trees().keep(*commit, *tree);
  pack_when_due(git);
  return short_name(git, *commit);
}

}  // namespace

fs::path checkpoint_repo_dir(const fs::path& root) { return root / ".tolvar" / "checkpoints.git"; }

std::optional<GitOutcome> checkpoint_git(const fs::path& root, const std::vector<std::string>& args) {
  if (repo_dir_is_link(root)) return std::nullopt;
  const fs::path base = absolute_root(root);
  std::vector<std::string> argv = {"--git-dir", checkpoint_repo_dir(base).string(), "--work-tree", base.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_spawn(ShadowGit::prepare(std::move(argv), base));
}

std::optional<GitOutcome> checkpoint_add_pathspecs(const fs::path& root) {
  return checkpoint_git(root, staging_args(staging_excludes(root)));
}

bool has_checkpoint_repo(const fs::path& root) {
  std::error_code ec;
  if (repo_dir_is_link(root) || !fs::exists(checkpoint_repo_dir(root) / "HEAD", ec)) return false;
  if (head_commit_from_files(checkpoint_repo_dir(root))) return true;
  const auto probe = checkpoint_git(root, {"rev-parse", "--verify", "-q", "HEAD"});
  return probe && probe->exit_code == 0;
}

bool ensure_checkpoint_repo(const fs::path& root) {
  const fs::path repo = checkpoint_repo_dir(root);
  if (repo_dir_is_link(root)) {
    log::warn(kLogTarget, fmt::format("{} is a symbolic link; it is not used for checkpoints", repo.string()));
    return false;
  }
  std::error_code ec;
  if (fs::exists(repo / "HEAD", ec)) return true;
  fs::create_directories(repo, ec);
  if (ec) return false;
  if (!step_succeeded(checkpoint_git(root, {"init", "-q"}), "repository creation")) return false;
  write_exclude_file(repo);
  return true;
}

std::optional<std::string> checkpoint_head_short(const fs::path& root) {
  if (repo_dir_is_link(root)) return std::nullopt;
  std::error_code ec;
  if (!fs::exists(checkpoint_repo_dir(root) / "HEAD", ec)) return std::nullopt;
  const ShadowGit git(root);
  const std::optional<std::string> head = head_commit(git);
  if (!head) return std::nullopt;
  return short_name(git, *head);
}

void prepare_first_checkpoint(const fs::path& root) {
  if (!ensure_checkpoint_repo(root)) return;
  const ShadowGit git(root);
  if (head_commit(git)) return;
  const fs::path base = absolute_root(root);
  std::error_code ec;
  if (!fs::exists(base / ".git", ec) || project_head_is_here(git, base)) return;
  (void)seed_from_project_head(git, base);
}

std::optional<std::string> create_checkpoint(const fs::path& root, std::string_view label) {
  return commit_work_tree(root, label, false);
}

std::optional<std::string> checkpoint_if_changed(const fs::path& root, std::string_view label) {
  return commit_work_tree(root, label, true);
}

std::vector<CheckpointEntry> list_checkpoints(const fs::path& root, std::size_t max_count) {
  const auto outcome =
      checkpoint_git(root, {"log", "--all", "--pretty=%h%x1f%cI%x1f%s", "-n", std::to_string(max_count)});
  if (!outcome || outcome->exit_code != 0) return {};
  const std::string listing = text::decode_utf8_lossy(outcome->out);
  std::vector<CheckpointEntry> entries;
  std::size_t pos = 0;
  while (pos < listing.size()) {
    const std::size_t end = std::min(listing.find('\n', pos), listing.size());
    const std::string_view line = std::string_view(listing).substr(pos, end - pos);
    pos = end + 1;
    const std::size_t first = line.find('\x1f');
    if (first == std::string_view::npos) continue;
    const std::string_view rest = line.substr(first + 1);
    const std::size_t second = rest.find('\x1f');
    CheckpointEntry entry;
    entry.short_hash = std::string(line.substr(0, first));
    entry.committed_at = std::string(rest.substr(0, second));
    // The subject keeps any further separators: it is the caller's label.
    if (second != std::string_view::npos) entry.subject = std::string(rest.substr(second + 1));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tolvar::agent::quality
