/*
 * Checks that read_regular_file gives back the bytes of regular files and reports other kinds of
 * directory entry through its outcome. The fixture's temporary directory holds the entries a test
 * creates, and a table row names one of them with the link policy to read it under. The later
 * tests cover the size limit passed as third argument and a device outside that directory.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/regular_file.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace tolvar::files {
namespace {

namespace fs = std::filesystem;

using test_support::Watchdog;

// A Unix socket bound at `path` (not listening); the descriptor stays open for
// the life of the object.
class BoundSocket {
 public:
  explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // The size test comes before bind because strncpy cuts a long path, and bind would then create
    // the socket under a different name. It is strict so that the zeroed array keeps a final NUL:
    // with a 108-byte sun_path, 107 characters pass and 108 do not.
    bound_ = fd_ >= 0 && path.native().size() < sizeof address.sun_path &&
             ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

class RegularFile : public ::testing::Test {
 protected:
  fs::path at(const char* name) const { return dir_.path() / name; }
  test_support::TempDir dir_;
};

TEST_F(RegularFile, ReadsRegularFilesAndRefusesEverythingElseWithoutBlocking) {
  const Watchdog watchdog;
  // The length is explicit because the literal holds a NUL: 5 + 1 + 1 + 5 = 12 bytes, where a
  // plain C string would end after the first 5.
  test_support::write_file(at("plain.txt"), std::string("bytes\0\xff kept", 12));
  test_support::write_file(at("empty.txt"), "");
  // A blocking open of a FIFO for reading waits for a writer, and this test starts none.
  ASSERT_EQ(::mkfifo(at("fifo.ts").c_str(), 0600), 0);
  fs::create_directory(at("dir"));
  fs::create_symlink(at("plain.txt"), at("link.txt"));
  fs::create_symlink(at("fifo.ts"), at("link-to-fifo.ts"));
  fs::create_symlink(at("nowhere"), at("dangling"));
  const BoundSocket socket(at("sock"));
  ASSERT_TRUE(socket.bound());

  // The dangling link shows what the policy changes: followed, its target is missing, so the
  // outcome is Unreadable; refused, the link itself is found and is NotRegular.
  const struct {
    const char* name;
    LinkPolicy links;
    ReadOutcome outcome;
    std::string bytes;
  } cases[] = {
      {"plain.txt", LinkPolicy::Refuse, ReadOutcome::Read, std::string("bytes\0\xff kept", 12)},
      {"empty.txt", LinkPolicy::Refuse, ReadOutcome::Read, ""},
      {"link.txt", LinkPolicy::Follow, ReadOutcome::Read, std::string("bytes\0\xff kept", 12)},
      {"link.txt", LinkPolicy::Refuse, ReadOutcome::NotRegular, ""},
      {"fifo.ts", LinkPolicy::Refuse, ReadOutcome::NotRegular, ""},
      {"fifo.ts", LinkPolicy::Follow, ReadOutcome::NotRegular, ""},
      {"link-to-fifo.ts", LinkPolicy::Follow, ReadOutcome::NotRegular, ""},
      {"link-to-fifo.ts", LinkPolicy::Refuse, ReadOutcome::NotRegular, ""},
      {"sock", LinkPolicy::Follow, ReadOutcome::NotRegular, ""},
      {"dir", LinkPolicy::Follow, ReadOutcome::NotRegular, ""},
      {"missing", LinkPolicy::Follow, ReadOutcome::Unreadable, ""},
      {"dangling", LinkPolicy::Follow, ReadOutcome::Unreadable, ""},
      {"dangling", LinkPolicy::Refuse, ReadOutcome::NotRegular, ""},
  };
  for (const auto& c : cases) {
    const RegularFileRead read = read_regular_file(at(c.name), c.links);
    EXPECT_EQ(read.outcome, c.outcome) << c.name;
    EXPECT_EQ(read.bytes, c.bytes) << c.name;
  }
}

// A file past the bound is refused from its size, before anything is read:
// a 2 GiB sparse file costs nothing, and one at the bound is still read.
TEST_F(RegularFile, AFileLongerThanTheBoundIsTooLargeAndNotRead) {
  test_support::write_file(at("huge.js"), "");
  fs::resize_file(at("huge.js"), 2ULL << 30);
  const auto huge = read_regular_file(at("huge.js"), LinkPolicy::Refuse, kScanFileLimit);
  EXPECT_EQ(huge.outcome, ReadOutcome::TooLarge);
  EXPECT_TRUE(huge.bytes.empty());
  // The limit is inclusive: 64 bytes are read under a limit of 64 and are TooLarge under 63.
  test_support::write_file(at("edge.txt"), std::string(64, 'x'));
  EXPECT_EQ(read_regular_file(at("edge.txt"), LinkPolicy::Refuse, 64).outcome, ReadOutcome::Read);
  EXPECT_EQ(read_regular_file(at("edge.txt"), LinkPolicy::Refuse, 63).outcome, ReadOutcome::TooLarge);
  // A file whose size says nothing (one under /proc) is bounded by what it gives.
  EXPECT_EQ(read_regular_file("/proc/self/status", LinkPolicy::Follow, 8).outcome, ReadOutcome::TooLarge);
}

TEST_F(RegularFile, DeviceIsNotARegularFile) {
  // Reading /dev/null ends at once, so by its bytes alone it would pass for an empty file; the
  // outcome is what tells the two apart.
  const RegularFileRead read = read_regular_file("/dev/null", LinkPolicy::Follow);
  EXPECT_EQ(read.outcome, ReadOutcome::NotRegular);
}

}  // namespace
}  // namespace tolvar::files
