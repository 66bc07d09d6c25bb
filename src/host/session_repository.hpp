#pragma once

// The user's repository under a session: a base never writes it. The
// session's git works on a repository of tolvar's own (the session
// repository) that reads the user's objects through an alternate and starts
// with a copy of the user's refs, HEAD, index and configuration; the floor
// shows it where the project's git dir is, with the user's git dirs
// read-only. What the session did reaches the user's repository only when
// tolvar imports it after the session: `git fetch` from the session
// repository (objects checked as fsckObjects checks them), then the refs,
// each moved only as a fast-forward of what the user has now and otherwise
// kept aside under refs/tolvar/<session>/, with a line saying how to merge.
//
// Each session repository lives beside a record and a lock file under
// ~/.tolvar/git-sessions/<project>/<session>/; the process that owns the
// session holds the lock for as long as it lives. Any later start imports
// and removes the sessions whose lock nobody holds (their tolvar ended
// mid-session), and touches nothing of a live one. An import is idempotent
// and every step leaves the user's repository valid, so a kill at any point
// leaves it to be resumed.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/user_git.hpp"
#include "platform/ending_signals.hpp"
#include "platform/read_only_floor.hpp"

namespace tolvar::host {

// What became of one ref the session changed.
struct RefOutcome {
  enum class Kind {
    // The user's ref now points where the session left it.
    Imported,
    // Not a fast-forward of the user's ref, or a ref of a kind tolvar never
    // moves for a session (a moved tag, stash, notes, remotes, replace
    // refs), or a branch the user deleted meanwhile: kept at `kept_at`.
    KeptAside,
    // The session deleted it; the user's ref is left as it is.
    DeletedInSession,
    // The session changed it but the user deleted it meanwhile: it stays
    // deleted, the session's copy is kept at `kept_at`.
    DeletedByUser,
  };
  Kind kind = Kind::Imported;
  std::string ref;
  std::string from;  // the object at the session's start; empty: new
  std::string to;    // the object at its end; empty: deleted
  std::string kept_at;
};

// What an import did, for the lines the user reads.
struct ImportReport {
  enum class Status {
    // The session changed no ref.
    NothingToImport,
    Imported,
    // git's transfer checks refused the session's objects: nothing imported,
    // the session repository is kept.
    ObjectsRefused,
    // The disk is full: nothing lost, the import resumes at the next start.
    DiskFull,
    // git failed otherwise; the session repository is kept.
    Failed,
  };
  Status status = Status::NothingToImport;
  std::filesystem::path project;
  std::filesystem::path session_repository;
  std::vector<RefOutcome> refs;
  // The user's index was replaced by the session's (the current branch
  // moved and the user's index was as at the start).
  bool index_taken = false;
  // The current branch moved but the user's index could not be replaced.
  bool index_stale = false;
  // The branch the session left checked out, where it differs from the user's.
  std::string session_branch;
  // git's own words, when it failed.
  std::string detail;
  // Left by a tolvar that ended mid-session, brought in by a later start.
  bool resumed = false;
};

// The lines a report prints, in the user's language; none when there is
// nothing to say.
std::vector<std::string> import_report_lines(const ImportReport& report);

class SessionRecord;

// A live session repository, owned through its lock by this process.
class SessionRepository {
 public:
  // Makes the session repository of the project at `root` (as the kernel
  // resolves it). Nothing where the project has no repository or it cannot
  // be made: the floor then keeps the user's git dirs read-only as a whole.
  // The submodules whose git dirs lie in the repository's `modules` get
  // session repositories of their own, shown there, so the base can commit
  // in them too; their commits come in through the same import.
  static std::unique_ptr<SessionRepository> open(const std::filesystem::path& root);
  ~SessionRepository();
  SessionRepository(const SessionRepository&) = delete;
  SessionRepository& operator=(const SessionRepository&) = delete;

  // The floor's entries that show the session repository in place of the
  // user's git dir, the user's hooks, submodules' git dirs and objects
  // read-only within it; applied where the `.git` of the root is pinned.
  void show_on(platform::ReadOnlyFloor& floor, bool landlock) const;
  // What the base's environment must change: GIT_DIR and GIT_WORK_TREE
  // where the floor cannot show it at `.git` (GIT_DIR set, Landlock), and
  // every variable that would send git elsewhere emptied.
  std::vector<std::pair<std::string, std::string>> base_environment(bool landlock) const;

  const std::filesystem::path& path() const;
  // The project's root, as the kernel resolves it.
  const std::filesystem::path& root() const;
  const UserGitDirs& user() const;

  // Imports what the session did into the user's repository and, once that
  // is whole, removes the session repository. Call once the session's tree
  // has ended. A repository that cannot be imported stays for the next start.
  ImportReport finish();
  // Imports what the session did so far, while its base lives on (after a
  // turn): the same import, and the session repository stays; what it
  // brought in becomes the session's starting point for the next one, so a
  // kill later loses at most what came after it.
  ImportReport import_now();

 private:
  explicit SessionRepository(std::unique_ptr<SessionRecord> record);
  static std::unique_ptr<SessionRepository> open_one(const std::filesystem::path& root, bool with_modules);
  // Shows this (a submodule's) session repository at `at`, the place of its
  // git dir in the superproject's session repository.
  void show_as_module(platform::ReadOnlyFloor& floor, const std::filesystem::path& at) const;
  // While the session lives, a signal that ends tolvar unwinds: its base
  // is stopped and the session imported on the way out.
  platform::UnwindOnEnding unwind_;
  std::unique_ptr<SessionRecord> record_;
  // By the name of their folder in `modules`.
  std::vector<std::pair<std::string, std::unique_ptr<SessionRepository>>> modules_;
  std::filesystem::path repo_;
  std::mutex mutex_;
  bool finished_ = false;
};

// Imports, and tells, what this process's live sessions in the project at
// `root` did so far: called as a turn of the base ends.
void import_session_turns(const std::filesystem::path& root);

// Imports and removes the session repositories of `root` whose owner has
// ended; one report each. A live one is left alone.
std::vector<ImportReport> import_ended_sessions(const std::filesystem::path& root);

// The folder of the session repositories of the project at `root`; nothing
// without a HOME.
std::optional<std::filesystem::path> session_folder_for(const std::filesystem::path& root);

}  // namespace tolvar::host
