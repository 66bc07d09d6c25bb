#include "host/session_history_store.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "core/log.hpp"
#include "host/fault_hook.hpp"
#include "host/session_git.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "tolvar_host::git_session";
// The name the older tolvar gave its store, and its line in the alternates.
constexpr std::string_view kOldStore = "tolvar-session";
// A test's fault hook: the process ends right after the named step of a fold.
constexpr const char* kFoldStopAfter = "TOLVAR_FOLD_STOP_AFTER";

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether another process holds an flock on `file` (as /proc/locks lists them).
bool locked_by_another(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a blocked waiter starts "1: -> FLOCK".
    char kind[16] = {}, pid_text[16] = {}, where[64] = {};
    if (line.find("->") != std::string::npos) continue;
    if (std::sscanf(line.c_str(), "%*s %15s %*s %*s %15s %63s", kind, pid_text, where) != 3) continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where, "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) continue;
    if (inode != info.st_ino || major_number != major(info.st_dev) || minor_number != minor(info.st_dev)) continue;
    if (std::strtol(pid_text, nullptr, 10) != ::getpid()) return true;
  }
  return false;
}

// Whether some process has a mount at or below `store` (the older floor
// bound the repository's objects inside it for its base's tree).
bool mounted_somewhere(const fs::path& store) {
  const std::string at = " " + store.string();
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream mounts(entry.path() / "mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
      const std::size_t found = line.find(at);
      if (found == std::string::npos) continue;
      const char next = found + at.size() < line.size() ? line[found + at.size()] : ' ';
      if (next == ' ' || next == '/') return true;
    }
  }
  return false;
}

std::string without_store_line(const std::string& text, const fs::path& store) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    if (line != kOldStore && line != store.string() && line != store.string() + "/") kept.append(line).append("\n");
    at = end + 1;
  }
  return kept;
}

OldStoreReport kept(OldStoreReport report, const std::string& why) {
  report.fold = OldStoreFold::Kept;
  report.detail = why.substr(0, 400);
  while (!report.detail.empty() && report.detail.back() == '\n') report.detail.pop_back();
  log::info(kLogTarget, "the old session store " + report.store.string() + " is kept: " + why);
  return report;
}

// Copies every object of `store` into the user's repository through
// index-pack's checks: a scratch repository whose only alternate is the
// store packs them, and the user's repository indexes that pack.
bool copy_objects(const fs::path& root, const fs::path& store, const fs::path& work, std::string& why) {
  const fs::path scratch = work / "scratch.git";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  const SessionGitRun made = session_git(root, {"init", "-q", "--bare", scratch.string()});
  if (!made.ok) {
    why = made.err;
    return false;
  }
  if (!write_whole_file(scratch / "objects" / "info" / "alternates", store.string() + "\n")) {
    why = "cannot write " + (scratch / "objects" / "info" / "alternates").string();
    return false;
  }
  const std::string on_scratch = "--git-dir=" + scratch.string();
  const SessionGitRun listed =
      session_git(root, {on_scratch, "cat-file", "--batch-all-objects", "--batch-check=%(objectname)"});
  if (!listed.ok) {
    why = listed.err;
    return false;
  }
  if (listed.out.empty()) return true;
  const fs::path list = work / "objects.list";
  if (!write_whole_file(list, listed.out)) {
    why = "cannot write " + list.string();
    return false;
  }
  const fs::path base = scratch / "objects" / "pack" / "fold";
  const SessionGitRun packed = session_git(root, {on_scratch, "pack-objects", "-q", base.string()}, list);
  std::string hash = packed.out;
  while (!hash.empty() && hash.back() == '\n') hash.pop_back();
  if (!packed.ok || hash.empty()) {
    why = packed.err;
    return false;
  }
  const fs::path pack = base.string() + "-" + hash + ".pack";
  stop_here_if_asked(kFoldStopAfter, "packed");
  const SessionGitRun indexed = session_git(
      root, {"-c", "transfer.fsckObjects=true", "index-pack", "--strict", "--stdin"}, pack);
  if (!indexed.ok) why = indexed.err;
  return indexed.ok;
}

}  // namespace

bool has_old_session_store(const fs::path& common_dir) { return is_folder(common_dir / "objects" / std::string(kOldStore)); }

OldStoreReport fold_old_session_store(const fs::path& root, const fs::path& common_dir, const fs::path& work) {
  OldStoreReport report;
  const fs::path objects = common_dir / "objects";
  report.store = objects / std::string(kOldStore);
  if (!is_folder(report.store)) return report;
  if (locked_by_another(root / ".tolvar" / "run.lock") || mounted_somewhere(report.store)) {
    report.fold = OldStoreFold::LeftToItsOwner;
    log::info(kLogTarget, "the old session store " + report.store.string() + " may still be in use: left alone");
    return report;
  }
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return kept(report, "cannot make " + work.string() + ": " + ec.message());
  std::string why;
  const bool copied = copy_objects(root, report.store, work, why);
  if (copied) stop_here_if_asked(kFoldStopAfter, "indexed");
  fs::remove_all(work, ec);
  if (!copied) return kept(report, why);
  // The objects are the repository's own now: the line, then the folder.
  const fs::path alternates = objects / "info" / "alternates";
  std::string text;
  if (read_whole_file(alternates, text)) {
    const std::string rest = without_store_line(text, report.store);
    if (rest != text) {
      const bool written = rest.empty() ? ::unlink(alternates.c_str()) == 0 : write_whole_file(alternates, rest);
      if (!written) return kept(report, "cannot rewrite " + alternates.string() + ": " + std::strerror(errno));
    }
  }
  stop_here_if_asked(kFoldStopAfter, "alternates");
  // Entry by entry: a removal cut off leaves a store nothing names, which
  // the next start folds (again, harmlessly) and removes.
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(report.store, ec)) entries.push_back(entry.path());
  for (const fs::path& entry : entries) {
    fs::remove_all(entry, ec);
    stop_here_if_asked(kFoldStopAfter, "removing");
  }
  fs::remove_all(report.store, ec);
  if (ec) log::info(kLogTarget, "cannot remove " + report.store.string() + ": " + ec.message());
  report.fold = OldStoreFold::Folded;
  return report;
}

}  // namespace tolvar::host
