/*
 * Exercises file operations that take a root directory and a path relative to it, and must not
 * leave that root. They return an error code that is false on success, so EXPECT_TRUE on a call
 * means it was refused.
 */
#include "platform/files_below.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_dir.hpp"

namespace tolvar::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(FilesBelow, WritesCreatingParentsAndReplacesARegularFile) {
  TempDir root;
  ASSERT_FALSE(write_file_below(root.path(), "a/b/c.txt", "one"));
  ASSERT_FALSE(write_file_below(root.path(), "a/b/c.txt", "two"));
  EXPECT_EQ(read_file(root.path() / "a/b/c.txt"), "two");
  EXPECT_EQ(write_file_below(root.path(), "a/b/c.txt", "three", WriteBelow{.exclusive = true}),
            std::errc::file_exists);
  EXPECT_EQ(write_file_below(root.path(), "x/y.txt", "z", WriteBelow{.create_parents = false}),
            std::errc::no_such_file_or_directory);
  // The refused write must not leave the missing parent behind.
  EXPECT_FALSE(fs::exists(root.path() / "x"));
}

TEST(FilesBelow, NeverWritesThroughALinkOrIntoAFifo) {
  TempDir root, outside;
  write_file(outside.path() / "victim", "keep me\n");
  // One link is the final name and the other a directory on the way, so both places where a path
  // can leave the root are covered.
  fs::create_symlink(outside.path() / "victim", root.path() / "TOLVAR.md");
  fs::create_directory_symlink(outside.path(), root.path() / ".tolvar");
  ASSERT_EQ(::mkfifo((root.path() / "pipe").c_str(), 0600), 0);

  EXPECT_TRUE(write_file_below(root.path(), "TOLVAR.md", "x"));
  EXPECT_TRUE(write_file_below(root.path(), ".tolvar/victim", "x"));
  EXPECT_TRUE(create_dirs_below(root.path(), ".tolvar/sub"));
  EXPECT_TRUE(remove_file_below(root.path(), ".tolvar/victim"));
  EXPECT_TRUE(write_file_below(root.path(), "pipe", "x"));  // refused at once, never waiting for a reader
  EXPECT_EQ(write_file_below(root.path(), "../escape", "x"), std::errc::invalid_argument);
  // Read after all the refused calls, so a write or removal that got through either link would
  // show here.
  EXPECT_EQ(read_file(outside.path() / "victim"), "keep me\n");
  EXPECT_FALSE(fs::exists(outside.path() / "sub"));
}

}  // namespace
}  // namespace tolvar::platform
