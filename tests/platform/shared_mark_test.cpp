// The mark floors share on a stand-in: seen through any other descriptor,
// never through its own holder's, gone with the holder; and the interrupt
// clean-up that removes a stand-in only while no other holder marks it.

#include "platform/shared_mark.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/interrupt_cleanup.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::platform {
// Named, so these helpers never meet another test file's in one batch.
namespace shared_mark_test {

namespace fs = std::filesystem;

UniqueFd open_read(const fs::path& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

TEST(SharedMarkTest, AMarkIsSeenThroughAnyOtherDescriptorAndGoesWithItsHolder) {
  test_support::TempDir dir;
  const fs::path file = dir.path() / "stand-in";
  test_support::write_file(file, "{}");
  for (const fs::path& path : {file, dir.path()}) {
    SCOPED_TRACE(path.string());
    UniqueFd looker = open_read(path);
    ASSERT_TRUE(looker);
    EXPECT_FALSE(others_hold_shared_mark(looker.get()));
    UniqueFd holder = open_read(path);
    ASSERT_TRUE(hold_shared_mark(holder.get()));
    EXPECT_TRUE(others_hold_shared_mark(looker.get()));
    // Its own mark is no other holder's.
    EXPECT_FALSE(others_hold_shared_mark(holder.get()));
    // A second holder: each sees the other.
    UniqueFd second = open_read(path);
    ASSERT_TRUE(hold_shared_mark(second.get()));
    EXPECT_TRUE(others_hold_shared_mark(holder.get()));
    second.reset();
    EXPECT_FALSE(others_hold_shared_mark(holder.get()));
    holder.reset();
    EXPECT_FALSE(others_hold_shared_mark(looker.get()));
  }
}

TEST(SharedMarkTest, TheInterruptCleanUpLeavesAStandInAnotherHolderMarks) {
  test_support::TempDir dir;
  const fs::path file = dir.path() / "stand-in";
  test_support::write_file(file, "");
  UniqueFd mine = open_read(file);
  ASSERT_TRUE(hold_shared_mark(mine.get()));
  UniqueFd other = open_read(file);
  ASSERT_TRUE(hold_shared_mark(other.get()));
  remove_on_interrupt(file, mine.get());
  run_interrupt_cleanup();
  EXPECT_TRUE(fs::exists(file)) << "removed while another floor held it";
  other.reset();
  run_interrupt_cleanup();
  EXPECT_FALSE(fs::exists(file)) << "kept when no other floor held it";
  forget_on_interrupt(file);
}

}  // namespace shared_mark_test
}  // namespace tolvar::platform
