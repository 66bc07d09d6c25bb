#pragma once

// Whether the disk holding the project has room left, and the failure a run
// ends with when it has not: a turn that changed nothing, or a base whose
// write failed, on a full disk is a full disk, never "no change".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::agent::quality {

// What statvfs says of one filesystem.
struct DiskFigures {
  std::uint64_t block_size = 0;
  std::uint64_t blocks_free = 0;   // free, counting the blocks kept for root
  std::uint64_t blocks_avail = 0;  // free to an ordinary user
  std::uint64_t files = 0;         // 0: the filesystem keeps no inode count
  std::uint64_t files_free = 0;
  std::uint64_t files_avail = 0;
};

enum class DiskRoom { Room, BlocksFull, InodesFull };

// Below this many free bytes (or inodes) no base can write a file of a
// project's size, so the disk counts as full.
inline constexpr std::uint64_t kFullBelowBytes = 1U << 20;
inline constexpr std::uint64_t kFullBelowInodes = 16;

// The one decision. `privileged`: the writer is root and may use the blocks
// and inodes the filesystem keeps back for root.
DiskRoom judge_disk_room(const DiskFigures& disk, bool privileged);

// The bytes free to the writer.
std::uint64_t free_bytes(const DiskFigures& disk, bool privileged);

// The failure text when the project's disk is full (or `base_text` says the
// base's write found no space): the mount, what is free and what to do, with
// the command that resumes. None while there is room and the base said
// nothing of it.
std::optional<std::string> full_disk_failure(const std::filesystem::path& project_root,
                                             std::string_view base_text = {});

}  // namespace tolvar::agent::quality
