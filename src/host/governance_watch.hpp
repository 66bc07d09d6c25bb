#pragma once

// tolvar's own copy of a project's governance files and audit rows, kept in
// memory while a base runs, and the check that puts back whatever the base
// changed. It holds whether or not the kernel floor does (the base can always
// write the audit folder, and a folder's mode), and it is the whole floor
// where the kernel refuses.
//
// What it keeps: each governance file (content and mode, a link's target, or
// its absence), the git hooks other than the *.sample ones git never runs,
// the modes of the .tolvar, .claude, .tolvar/audit and .git/hooks folders,
// and every row of the audit logs (.tolvar/audit/*.jsonl and their rotated
// generations). A governance file modified, removed or created is put back to
// its kept state (created: removed); the audit is append-only for the base:
// rows it removed or cut are put back, rows added meanwhile stay after them,
// and a log rotated meanwhile (its rows moved to "<log>.1", ...) is no loss.
// Each restoration is logged and recorded as a QK-SEC-001 row of the audit.
//
// Not thread-safe: one thread at a time.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "host/floor_release.hpp"

namespace tolvar::host {

// One thing the check put back.
struct Restoration {
  std::string path;  // relative to the project root, e.g. ".tolvar/rules.toml"
  std::string what;  // "modified", "removed", "created", "mode changed", "replaced", "rows removed"
  bool operator==(const Restoration&) const = default;
};

class GovernanceWatch {
 public:
  // Keeps the present state of `root`'s governance files and audit rows.
  explicit GovernanceWatch(std::filesystem::path root);

  // Compares with what was kept and puts back every difference; the audit as
  // it then stands (new rows included) is what the next check protects.
  // Never throws: a file that cannot be put back is logged and tried again
  // at the next check.
  std::vector<Restoration> check();

  // Whether the last check left something it could not put back.
  bool left_changed() const noexcept { return left_changed_; }

  // Takes the governance files as they are now as the state to keep (the
  // audit keeps its own record): for a change tolvar or its user made while
  // no base was at work.
  void adopt_present_files();

  // Takes one governance file (relative to the root), and the watched
  // folders that hold it, as they are now: for a change tolvar made itself
  // while a base may be at work. A path the watch does not keep is ignored.
  void adopt_present_file(const std::string& relative);

  const std::filesystem::path& root() const noexcept { return root_; }

  // What is kept of one path.
  struct Kept {
    enum class Kind { Absent, File, Folder, Link, Other };
    Kind kind = Kind::Absent;
    std::string bytes;  // a file's content, a link's target
    std::filesystem::perms mode = std::filesystem::perms::none;
    bool unreadable = false;  // a file whose content could not be read
    // Absent, with a floor's placeholder standing in: that very file, still
    // untouched, is no change later, even once no floor holds it any more
    // (its floor ended, or was killed, between two checks).
    struct StandIn {
      dev_t device = 0;
      ino_t inode = 0;
      long long changed_ns = 0;
    };
    std::optional<StandIn> stand_in;
  };
  // A log's live file and its rotated generations 1 to 3.
  using KeptLog = std::vector<std::optional<std::string>>;

 private:
  void keep_files();
  void keep_audit();
  void restore_files(std::vector<Restoration>& out);
  void restore_audit(std::vector<Restoration>& out);
  void record(const std::vector<Restoration>& restored) const;

  struct Entry {
    Kept kept;
    bool folder = false;  // a folder that holds governance files
  };

  std::filesystem::path root_;
  std::map<std::string, Entry> files_;  // by relative path; a folder sorts before its content
  std::map<std::string, KeptLog> logs_;  // by the live file's name in .tolvar/audit
  bool left_changed_ = false;
};

// The watch around one single-shot base call: keeps the state when made and
// checks at finish(), or when dropped unfinished. Declared before the call's
// child, it is dropped after the child's whole process tree has been ended.
class WatchedCall {
 public:
  // Watches nothing without a root.
  explicit WatchedCall(const std::optional<std::filesystem::path>& root);
  // A backstop for a holder that never finished.
  ~WatchedCall() { (void)finish(); }
  WatchedCall(const WatchedCall&) = delete;
  WatchedCall& operator=(const WatchedCall&) = delete;

  // Checks once, after the call's tree has ended, and stops watching:
  // PutBack when the check put anything back, Incomplete when it failed.
  FloorRelease finish() noexcept;

 private:
  std::optional<GovernanceWatch> watch_;
};

}  // namespace tolvar::host
