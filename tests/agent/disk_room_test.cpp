// Whether the project's disk is full: the decision on statvfs's figures, and
// the failure text that names the disk, what is free and what to do.

#include "agent/quality/disk_room.hpp"

#include <gtest/gtest.h>

#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

constexpr std::uint64_t kBlock = 4096;

struct RoomCase {
  const char* name;
  DiskFigures disk;
  bool privileged;
  DiskRoom expected;
};

// block size, free (root's too), free to users, inodes, free (root's too), free to users
const RoomCase kRoomCases[] = {
    {"plenty", {kBlock, 100000, 90000, 50000, 40000, 40000}, false, DiskRoom::Room},
    {"no block left", {kBlock, 0, 0, 50000, 40000, 40000}, false, DiskRoom::BlocksFull},
    {"less than a megabyte", {kBlock, 255, 255, 50000, 40000, 40000}, false, DiskRoom::BlocksFull},
    {"exactly a megabyte", {kBlock, 256, 256, 50000, 40000, 40000}, false, DiskRoom::Room},
    {"only root's reserve, as a user", {kBlock, 50000, 0, 50000, 40000, 40000}, false, DiskRoom::BlocksFull},
    {"only root's reserve, as root", {kBlock, 50000, 0, 50000, 40000, 40000}, true, DiskRoom::Room},
    {"no inode left", {kBlock, 100000, 90000, 50000, 0, 0}, false, DiskRoom::InodesFull},
    {"a few inodes", {kBlock, 100000, 90000, 50000, 15, 15}, false, DiskRoom::InodesFull},
    {"inodes only in root's reserve, as root", {kBlock, 100000, 90000, 50000, 500, 0}, true, DiskRoom::Room},
    {"inodes only in root's reserve, as a user", {kBlock, 100000, 90000, 50000, 500, 0}, false, DiskRoom::InodesFull},
    {"no inode count kept (btrfs)", {kBlock, 100000, 90000, 0, 0, 0}, false, DiskRoom::Room},
    {"both full: blocks first", {kBlock, 0, 0, 50000, 0, 0}, false, DiskRoom::BlocksFull},
};

TEST(DiskRoom, TheTableOfFiguresDecidesFullBlocksAndInodes) {
  for (const RoomCase& c : kRoomCases) EXPECT_EQ(judge_disk_room(c.disk, c.privileged), c.expected) << c.name;
}

TEST(DiskRoom, RootCountsTheReservedBlocks) {
  const DiskFigures disk{kBlock, 1000, 10, 100, 50, 50};
  EXPECT_EQ(free_bytes(disk, false), 10 * kBlock);
  EXPECT_EQ(free_bytes(disk, true), 1000 * kBlock);
}

// A disk with room and a base that said nothing of it: no failure of the
// disk's. The base's own ENOSPC words name the disk even if room came back.
TEST(DiskRoom, TheBasesOwnNoSpaceWordsNameTheDisk) {
  test_support::ScopedLang lang(i18n::Lang::En);
  test_support::TempDir root;
  EXPECT_EQ(full_disk_failure(root.path()), std::nullopt);
  EXPECT_EQ(full_disk_failure(root.path(), "Error: connection reset"), std::nullopt);
  const std::optional<std::string> said =
      full_disk_failure(root.path(), "write src/app.ts: No space left on device (os error 28)");
  ASSERT_TRUE(said);
  EXPECT_NE(said->find("disk holding the project is full"), std::string::npos) << *said;
  EXPECT_NE(said->find("tolvar continue"), std::string::npos) << *said;
  EXPECT_NE(said->find("inodes free"), std::string::npos) << *said;
}

}  // namespace
}  // namespace tolvar::agent::quality
