#include "host/governance_watch.hpp"

#include <cerrno>
#include <chrono>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "governance/audit_log.hpp"
#include "host/base_floor.hpp"
#include "host/floor_notices.hpp"
#include "host/placeholder_record.hpp"
#include "i18n/catalog.hpp"
#include "platform/fd.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;
using Kind = GovernanceWatch::Kept::Kind;

namespace {

constexpr std::string_view kWatchLogTarget = "tolvar_host::floor";
constexpr std::string_view kAuditFolder = ".tolvar/audit";
// The folders that hold governance files, watched so none is swapped for a
// link that would carry tolvar's reads and writes elsewhere.
constexpr std::string_view kWatchedFolders[] = {".claude", ".tolvar", ".tolvar/audit", ".git/hooks"};
constexpr unsigned kRotatedGenerations = 3;
// How long a restoration waits for an audit writer's lock before it goes on
// without it (a writer holds it for one append).
constexpr auto kAuditLockWait = std::chrono::seconds(3);

bool is_hooks_path(std::string_view relative) { return relative.starts_with(kGitHooksFolder); }

// Whether `.git` is a real folder: git hooks are only watched in one.
bool has_real_git_folder(const fs::path& root) {
  struct stat info {};
  return ::lstat((root / ".git").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> read_regular_file(const fs::path& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = platform::read_some(fd.get(), block, sizeof block);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

long long changed_ns(const struct stat& info) {
  return static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
}

// Whether the placeholder kept as standing in at `path` is still there,
// untouched: the very file, its change time the same, and still reading as
// a placeholder.
bool still_standing_in(const fs::path& path, const GovernanceWatch::Kept::StandIn& stand_in) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_dev == stand_in.device && info.st_ino == stand_in.inode &&
         changed_ns(info) == stand_in.changed_ns && reads_as_placeholder(path, info);
}

GovernanceWatch::Kept read_kept_once(const fs::path& path, std::optional<struct stat>& seen) {
  GovernanceWatch::Kept kept;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return kept;
  seen = info;
  // What a floor put in place of an absent file is tolvar's, and absent.
  if (S_ISREG(info.st_mode) && is_floor_placeholder(path)) {
    kept.stand_in = GovernanceWatch::Kept::StandIn{info.st_dev, info.st_ino, changed_ns(info)};
    return kept;
  }
  if (S_ISDIR(info.st_mode) && is_floor_made_folder(path)) return kept;
  kept.mode = static_cast<fs::perms>(info.st_mode & 07777);
  if (S_ISLNK(info.st_mode)) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return kept;
    kept.kind = Kind::Link;
    kept.bytes = target.string();
  } else if (S_ISDIR(info.st_mode)) {
    kept.kind = Kind::Folder;
  } else if (S_ISREG(info.st_mode)) {
    kept.kind = Kind::File;
    auto bytes = read_regular_file(path);
    if (bytes) kept.bytes = std::move(*bytes);
    else kept.unreadable = true;
  } else {
    kept.kind = Kind::Other;
  }
  return kept;
}

// What `path` holds, read until two looks agree (the same file, a regular
// one unchanged in between): a stand-in can go while it is looked at (its
// floor ends, or a later start clears an ended floor's, record and all), and
// a file seen there but judged once it had gone is no state of the project.
GovernanceWatch::Kept read_kept(const fs::path& path) {
  constexpr int kLooks = 16;
  GovernanceWatch::Kept kept;
  for (int look = 0; look < kLooks; ++look) {
    std::optional<struct stat> seen;
    kept = read_kept_once(path, seen);
    struct stat now {};
    const bool there = ::lstat(path.c_str(), &now) == 0;
    if (!seen && !there) break;
    if (seen && there && seen->st_dev == now.st_dev && seen->st_ino == now.st_ino && seen->st_mode == now.st_mode &&
        (!S_ISREG(now.st_mode) || changed_ns(*seen) == changed_ns(now)))
      break;
  }
  return kept;
}

bool same_state(const GovernanceWatch::Kept& a, const GovernanceWatch::Kept& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::File:
      return !a.unreadable && !b.unreadable && a.bytes == b.bytes && a.mode == b.mode;
    case Kind::Folder:
      return a.mode == b.mode;
    case Kind::Link:
      return a.bytes == b.bytes;
    case Kind::Absent:
    case Kind::Other:
      return true;
  }
  return true;
}

// The git hooks git would run: every entry of the folder but the samples.
std::vector<std::string> live_hook_entries(const fs::path& root) {
  std::vector<std::string> out;
  if (!has_real_git_folder(root)) return out;
  const fs::path folder = root / kGitHooksFolder;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".sample")) out.push_back(std::string(kGitHooksFolder) + "/" + name);
  }
  return out;
}

void remove_whatever_is_there(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);  // a link goes itself, never what it points at
  if (ec) throw Error("cannot remove " + path.string() + ": " + ec.message());
}

void make_folder(const fs::path& path, fs::perms mode) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw Error("cannot create " + path.string() + ": " + ec.message());
  fs::permissions(path, mode, ec);
}

void write_file_with_mode(const fs::path& path, const std::string& bytes, fs::perms mode) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  write_atomic(path, bytes);
  fs::permissions(path, mode, ec);
  if (ec) throw Error("cannot set the mode of " + path.string() + ": " + ec.message());
}

void make_link(const fs::path& path, const std::string& target) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fs::create_symlink(target, path, ec);
  if (ec) throw Error("cannot link " + path.string() + ": " + ec.message());
}

// What a difference is called in the log and the audit.
std::string difference_name(const GovernanceWatch::Kept& kept, const GovernanceWatch::Kept& now) {
  if (kept.kind == Kind::Absent) return "created";
  if (now.kind == Kind::Absent) return "removed";
  if (kept.kind != now.kind) return "replaced";
  // A file whose read bit was taken cannot be read back, even when only its mode changed.
  if (kept.kind == Kind::File && kept.mode != now.mode && (now.unreadable || kept.bytes == now.bytes))
    return "mode changed";
  if (kept.kind == Kind::Folder) return "mode changed";
  return "modified";
}

// Puts one watched path back; false when it was already as kept.
bool put_back(const fs::path& path, const GovernanceWatch::Kept& kept, bool folder, std::string& what) {
  const GovernanceWatch::Kept now = read_kept(path);
  // Nothing to put back from: a special file, or one tolvar could not read either.
  if (kept.kind == Kind::Other || kept.unreadable) return false;
  if (kept.stand_in && now.kind != Kind::Absent && still_standing_in(path, *kept.stand_in)) return false;
  if (folder) {
    // A folder that was not there may be made (tolvar and its hook make
    // .tolvar/audit); only a link in its place is removed.
    if (kept.kind == Kind::Absent && now.kind != Kind::Link) return false;
    if (kept.kind == Kind::Folder && now.kind == Kind::Folder) {
      if (now.mode == kept.mode) return false;
      std::error_code ec;
      fs::permissions(path, kept.mode, ec);
      if (ec) throw Error("cannot set the mode of " + path.string() + ": " + ec.message());
      what = "mode changed";
      return true;
    }
  }
  if (same_state(kept, now)) return false;
  what = difference_name(kept, now);
  if (kept.kind == Kind::File && now.kind == Kind::File) {
    write_file_with_mode(path, kept.bytes, kept.mode);
    return true;
  }
  if (now.kind != Kind::Absent) remove_whatever_is_there(path);
  if (kept.kind == Kind::File) write_file_with_mode(path, kept.bytes, kept.mode);
  else if (kept.kind == Kind::Folder) make_folder(path, kept.mode);
  else if (kept.kind == Kind::Link) make_link(path, kept.bytes);
  return true;
}

// The generation a file of the audit folder is: 0 for a live log, 1 to 3
// for a rotated one; nothing for any other file.
std::optional<std::pair<std::string, unsigned>> audit_log_generation(const std::string& name) {
  if (name.starts_with(".")) return std::nullopt;  // the writers' lock files
  if (name.ends_with(".jsonl")) return std::pair{name, 0u};
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 2 != name.size()) return std::nullopt;
  const char digit = name.back();
  if (digit < '1' || digit > '0' + static_cast<char>(kRotatedGenerations)) return std::nullopt;
  const std::string live = name.substr(0, dot);
  if (!live.ends_with(".jsonl")) return std::nullopt;
  return std::pair{live, static_cast<unsigned>(digit - '0')};
}

fs::path generation_path(const fs::path& live, unsigned generation) {
  return generation == 0 ? live : governance::rotated_path(live, generation);
}

// The rows of `now` that are not among the kept rows, in their order.
std::string rows_added_since(std::string_view now, std::string_view kept) {
  std::set<std::string_view> known;
  for (std::size_t pos = 0; pos < kept.size();) {
    const std::size_t end = std::min(kept.find('\n', pos), kept.size());
    known.insert(kept.substr(pos, end - pos));
    pos = end + 1;
  }
  std::string out;
  for (std::size_t pos = 0; pos < now.size();) {
    const std::size_t end = std::min(now.find('\n', pos), now.size());
    const std::string_view row = now.substr(pos, end - pos);
    if (!row.empty() && !known.contains(row)) out.append(row).push_back('\n');
    pos = end + 1;
  }
  return out;
}

// The log's rotation lock, held while a log is compared and put back so no
// rotation moves rows meanwhile (a row a hook appends to the replaced file
// is written again by the hook itself). After a few seconds of waiting the
// restoration goes on without it.
class AuditWriterLock {
 public:
  explicit AuditWriterLock(const fs::path& log) {
    const auto give_up = std::chrono::steady_clock::now() + kAuditLockWait;
    for (;;) {
      if (auto taken = governance::RotationLock::try_acquire(governance::rotation_lock_path(log))) {
        lock_.emplace(std::move(*taken));
        return;
      }
      if (std::chrono::steady_clock::now() >= give_up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  std::optional<governance::RotationLock> lock_;
};

std::string restoration_reason(const Restoration& r) {
  if (r.what == "created") return "governance watch: " + r.path + " was created by the base; removed";
  if (r.what == "rows removed") return "governance watch: audit rows removed from " + r.path + " by the base; put back";
  return "governance watch: " + r.path + " was " + r.what + " by the base; put back from tolvar's copy";
}

}  // namespace

GovernanceWatch::GovernanceWatch(fs::path root) : root_(std::move(root)) {
  keep_files();
  keep_audit();
}

void GovernanceWatch::keep_files() {
  files_.clear();
  const bool with_git = has_real_git_folder(root_);
  for (std::string_view folder : kWatchedFolders) {
    if (is_hooks_path(folder) && !with_git) continue;
    files_[std::string(folder)] = Entry{read_kept(root_ / folder), true};
  }
  for (std::string_view file : kGovernanceFiles) files_[std::string(file)] = Entry{read_kept(root_ / file), false};
  for (const std::string& hook : live_hook_entries(root_)) files_[hook] = Entry{read_kept(root_ / hook), false};
}

void GovernanceWatch::keep_audit() {
  logs_.clear();
  const fs::path folder = root_ / kAuditFolder;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto generation = audit_log_generation(it->path().filename().string());
    if (!generation) continue;
    auto bytes = read_regular_file(it->path());
    if (!bytes) continue;
    KeptLog& log = logs_[generation->first];
    log.resize(kRotatedGenerations + 1);
    log[generation->second] = std::move(*bytes);
  }
}

void GovernanceWatch::adopt_present_files() { keep_files(); }

void GovernanceWatch::adopt_present_file(const std::string& relative) {
  if (!files_.contains(relative)) return;
  for (auto& [path, entry] : files_) {
    const bool holds = entry.folder && relative.size() > path.size() && relative.starts_with(path) &&
                       relative[path.size()] == '/';
    if (path == relative || holds) entry.kept = read_kept(root_ / path);
  }
}

void GovernanceWatch::restore_files(std::vector<Restoration>& out) {
  const bool with_git = has_real_git_folder(root_);
  // Hooks that appeared since: kept as absent, so they go.
  std::map<std::string, Entry> watched = files_;
  for (const std::string& hook : live_hook_entries(root_)) watched.try_emplace(hook, Entry{Kept{}, false});
  for (const auto& [relative, entry] : watched) {
    // Without a real .git folder there are no hooks git would run.
    if (is_hooks_path(relative) && !with_git) continue;
    try {
      std::string what;
      if (put_back(root_ / relative, entry.kept, entry.folder, what)) out.push_back(Restoration{relative, what});
    } catch (const std::exception& e) {
      log::error(kWatchLogTarget, "governance watch: cannot put back " + relative + ": " + e.what());
      left_changed_ = true;
    }
  }
}

void GovernanceWatch::restore_audit(std::vector<Restoration>& out) {
  const fs::path folder = root_ / kAuditFolder;
  for (const auto& [name, kept] : logs_) {
    // The lowest generation that held rows tells how often the log was
    // rotated since: its rows are now at the head of that many generations up.
    std::optional<unsigned> lowest;
    for (unsigned g = 0; g < kept.size() && !lowest; ++g)
      if (kept[g] && !kept[g]->empty()) lowest = g;
    if (!lowest) continue;
    const fs::path live = folder / name;
    try {
      const AuditWriterLock lock(live);
      KeptLog now(kRotatedGenerations + 1);
      for (unsigned g = 0; g <= kRotatedGenerations; ++g) now[g] = read_regular_file(generation_path(live, g));
      unsigned shift = 0;
      for (unsigned k = 0; *lowest + k <= kRotatedGenerations; ++k) {
        const auto& candidate = now[*lowest + k];
        if (candidate && candidate->starts_with(*kept[*lowest])) {
          shift = k;
          break;
        }
      }
      for (unsigned g = 0; g < kept.size(); ++g) {
        if (!kept[g] || kept[g]->empty()) continue;
        const unsigned at = g + shift;
        if (at > kRotatedGenerations) continue;  // rotated out by the writers
        const std::optional<std::string>& present = now[at];
        if (present && present->starts_with(*kept[g])) continue;
        std::string restored = *kept[g];
        if (restored.back() != '\n') restored.push_back('\n');
        restored += rows_added_since(present.value_or(std::string()), *kept[g]);
        const fs::path path = generation_path(live, at);
        if (!present) {
          struct stat info {};
          if (::lstat(path.c_str(), &info) == 0) remove_whatever_is_there(path);
        }
        write_file_with_mode(path, restored, fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
        out.push_back(Restoration{(fs::path(kAuditFolder) / path.filename()).string(), "rows removed"});
      }
    } catch (const std::exception& e) {
      log::error(kWatchLogTarget, "governance watch: cannot put back the rows of " + name + ": " + e.what());
      left_changed_ = true;
    }
  }
}

void GovernanceWatch::record(const std::vector<Restoration>& restored) const {
  for (const Restoration& r : restored) {
    const std::string reason = restoration_reason(r);
    tell_floor_notice(i18n::t_args("base.floor_restored", {r.path}));
    governance::append_tool_call_audit(root_, "tolvar/floor", r.path, "block", "QK-SEC-001", reason, "");
  }
}

std::vector<Restoration> GovernanceWatch::check() {
  left_changed_ = false;
  std::vector<Restoration> restored;
  restore_files(restored);
  restore_audit(restored);
  record(restored);
  try {
    keep_audit();
  } catch (const std::exception& e) {
    log::error(kWatchLogTarget, std::string("governance watch: cannot read the audit: ") + e.what());
  }
  return restored;
}

WatchedCall::WatchedCall(const std::optional<fs::path>& root) {
  if (root) watch_.emplace(*root);
}

FloorRelease WatchedCall::finish() noexcept {
  if (!watch_) return FloorRelease::Clean;
  FloorRelease release = FloorRelease::Clean;
  try {
    if (!watch_->check().empty()) release = FloorRelease::PutBack;
    if (watch_->left_changed()) release = FloorRelease::Incomplete;
  } catch (const std::exception& e) {
    log::error(kWatchLogTarget, std::string("governance watch: the check failed: ") + e.what());
    release = FloorRelease::Incomplete;
  }
  watch_.reset();
  return release;
}

}  // namespace tolvar::host
