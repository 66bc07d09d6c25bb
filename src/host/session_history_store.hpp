#pragma once

// The object store an older tolvar kept a session's objects in, inside the
// user's repository: `.git/objects/tolvar-session`, named in the
// repository's `objects/info/alternates`. Left behind by a tolvar that ended
// mid-session, it is folded back at a later start: its objects are copied
// into the repository's own store through git's checks (`index-pack
// --strict`), then the line goes, then the folder. Every step leaves the
// repository valid, so a kill anywhere leaves it for the next start. A store
// whose owner may still run is left alone: the project's run lock held by
// another process, or a process that has the store mounted.

#include <filesystem>
#include <string>

namespace tolvar::host {

enum class OldStoreFold {
  // No such store here.
  None,
  // Its objects are in the repository's own store; the line and the folder are gone.
  Folded,
  // A live tolvar may still use it: nothing touched.
  LeftToItsOwner,
  // git's checks refused its objects, or a step failed: kept as it is.
  Kept,
};

struct OldStoreReport {
  OldStoreFold fold = OldStoreFold::None;
  std::filesystem::path store;
  std::string detail;  // git's words, when it was kept
};

// Whether the repository whose common git dir is `common_dir` holds such a store.
bool has_old_session_store(const std::filesystem::path& common_dir);

// Folds the old store of the repository whose common git dir is `common_dir`
// (the project at `root`); `work` is a folder of this process's own it may
// use meanwhile, and removes once it no longer needs it.
OldStoreReport fold_old_session_store(const std::filesystem::path& root, const std::filesystem::path& common_dir,
                                      const std::filesystem::path& work);

}  // namespace tolvar::host
