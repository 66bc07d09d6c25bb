#pragma once

// A mark several processes can hold at once on one file or folder, and any
// process can see without taking it: a read lock of an open file
// description's own (F_OFD_SETLK) on one byte far past the end of anything
// marked. The kernel drops it with the last descriptor of its holder, so a
// process killed outright holds nothing; a descriptor opened close-on-exec
// is never carried into a program started. No program but tolvar locks that
// byte, so a held mark is tolvar's.
//
// The decisions about what lies in one folder (make it, share it, remove it
// as the last holder) take the folder's turn, an flock on the folder, so no
// floor shares a stand-in between another's decision to remove it and the
// removal. Looking needs no turn: a stand-in is marked before it appears at
// its path, and its last holder keeps the mark until it is gone.

#include <filesystem>

#include "platform/fd.hpp"

namespace tolvar::platform {

// Marks what `fd` is open on (a file open for reading, or a folder) as held
// through it. False where the kernel refuses.
bool hold_shared_mark(int fd) noexcept;

// Whether an open file description other than `fd`'s holds the mark on what
// `fd` is open on. Async-signal-safe.
bool others_hold_shared_mark(int fd) noexcept;

// One folder's turn, taken for as long as this lives. A turn not given
// within a few seconds (a program that holds the folder's flock, which no
// program of tolvar's does for longer than one decision) is gone on
// without: the floors' start and end are never held up for good.
class FolderTurn {
 public:
  explicit FolderTurn(const std::filesystem::path& folder) noexcept;
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

 private:
  UniqueFd fd_;  // its flock goes with it
};

}  // namespace tolvar::platform
