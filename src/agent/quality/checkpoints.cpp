#include "agent/quality/checkpoints.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/atomic_write.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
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

// Variables that would send git to another index, object store or repository
// than the one named on the command line (git sets some of them while it runs
// hooks); the project's own `.git` must stay out of reach.
constexpr std::array<std::string_view, 7> kRedirectingGitVariables = {
    "GIT_DIR",        "GIT_WORK_TREE",  "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR", "GIT_NAMESPACE",
};

// Standard error left to drain once git has exited.
constexpr auto kStreamDrain = std::chrono::seconds(2);
constexpr std::size_t kLoggedStderrBytes = 2048;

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

std::optional<GitOutcome> run_git(const fs::path& root, const std::vector<std::string>& args) {
  // In the root, so that the pathspec "." always means the whole work tree.
  platform::SpawnOptions options = host::project_git(args, root);
  // An empty value removes the variable from the child's environment.
  for (const std::string_view name : kRedirectingGitVariables)
    options.env.emplace_back(std::string(name), std::string());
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

// Whether a step ran and exited with 0; a failed step's standard error is logged.
bool step_succeeded(const std::optional<GitOutcome>& outcome, std::string_view step) {
  if (!outcome) return false;
  if (outcome->exit_code == 0) return true;
  const std::string err = text::decode_utf8_lossy(outcome->err);
  log::warn(kLogTarget, fmt::format("checkpoint {} failed (git exit {}): {}", step, outcome->exit_code,
                                    text::truncate_bytes(text::trim(err), kLoggedStderrBytes)));
  return false;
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

std::optional<std::string> commit_work_tree(const fs::path& root, std::string_view label, bool skip_unchanged) {
  if (!ensure_checkpoint_repo(root)) return std::nullopt;
  if (!step_succeeded(checkpoint_add_pathspecs(root), "staging")) return std::nullopt;
  if (skip_unchanged) {
    // The staged tree against the last checkpoint; before the first one git
    // compares with the empty tree, so "no difference" there still needs
    // the check that a first checkpoint exists (only then is it skipped).
    const auto diff = checkpoint_git(root, {"diff", "--cached", "--quiet"});
    if (diff && diff->exit_code == 0 && has_checkpoint_repo(root)) return std::nullopt;
  }
  const auto commit = checkpoint_git(root, {"-c", fmt::format("user.email={}", kCommitEmail), "-c",
                                            fmt::format("user.name={}", kCommitName), "-c", "commit.gpgsign=false",
                                            "commit", "-q", "--no-verify", "--allow-empty", "-m", std::string(label)});
  if (!step_succeeded(commit, "commit")) return std::nullopt;
  return checkpoint_head_short(root);
}

}  // namespace

fs::path checkpoint_repo_dir(const fs::path& root) { return root / ".tolvar" / "checkpoints.git"; }

std::optional<GitOutcome> checkpoint_git(const fs::path& root, const std::vector<std::string>& args) {
  if (repo_dir_is_link(root)) return std::nullopt;
  const fs::path base = absolute_root(root);
  std::vector<std::string> argv = {"--git-dir", checkpoint_repo_dir(base).string(), "--work-tree", base.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_git(base, argv);
}

std::optional<GitOutcome> checkpoint_add_pathspecs(const fs::path& root) {
  std::vector<std::string> args = {"add", "-A", "--force", "--", "."};
  args.insert(args.end(), CHECKPOINT_EXCLUDES.begin(), CHECKPOINT_EXCLUDES.end());
  return checkpoint_git(root, args);
}

bool has_checkpoint_repo(const fs::path& root) {
  std::error_code ec;
  if (!fs::exists(checkpoint_repo_dir(root) / "HEAD", ec)) return false;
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
  const auto outcome = checkpoint_git(root, {"rev-parse", "--short", "HEAD"});
  if (!outcome || outcome->exit_code != 0) return std::nullopt;
  const std::string decoded = text::decode_utf8_lossy(outcome->out);
  const std::string_view hash = text::trim(decoded);
  if (hash.empty()) return std::nullopt;
  return std::string(hash);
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
