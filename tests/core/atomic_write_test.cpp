/*
 * Checks that write_atomic leaves either the old or the new content at a path, whole, and no
 * temporary file after a reported failure. Tests work in a fresh directory, write, then read the
 * file back and count the directory's entries, since a forgotten temporary file would raise the
 * count. Two tests fork a child that runs out of room or is killed, and the parent inspects what
 * it left. The write root is global state, so the test that sets it must clear it again.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/write_root.hpp"

namespace tolvar {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side apart. The directory is
    // removed first because a process id can come round again after a run that was cut short.
    dir_ = fs::temp_directory_path() / ("tolvar-atomic-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file that cannot be opened reads as an empty string.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(AtomicWrite, ReplacesAndCreatesWithoutLeftovers) {
  const fs::path target = dir_ / "demo-prd.md";
  // The longer text goes first: overwriting in place without truncating would leave its tail
  // behind.
  write_atomic(target, "first version, longer than the second");
  write_atomic(target, "second");
  EXPECT_EQ(slurp(target), "second");
  write_atomic(dir_ / ".tolvarrc", "x = 1\n");
  EXPECT_EQ(slurp(dir_ / ".tolvarrc"), "x = 1\n");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(AtomicWrite, TemporaryNamesAreUniqueAndBesideTheTarget) {
  // The temporary file sits beside the target because a rename cannot cross file systems. The last
  // extension gives way to .tmp- and a suffix; .tolvarrc has no extension by the rules of
  // std::filesystem, so its name is kept whole.
  const fs::path a = atomic_temp_path(dir_ / "archive.tar.gz");
  const fs::path b = atomic_temp_path(dir_ / "archive.tar.gz");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir_);
  EXPECT_EQ(a.filename().string().rfind("archive.tar.tmp-", 0), 0u) << a;
  EXPECT_EQ(atomic_temp_path(dir_ / ".tolvarrc").filename().string().rfind(".tolvarrc.tmp-", 0), 0u);
}

TEST_F(AtomicWrite, MissingDirectoryFailsAndCreatesNothing) {
  EXPECT_THROW(write_atomic(dir_ / "missing" / "x.json", "{}"), Error);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(entries(), 0u);
}

// A rename the kernel refuses for anything but a mount point leaves the
// target as it was and says so, with nothing left over.
TEST_F(AtomicWrite, ARefusedRenameLeavesTheTargetAsItWas) {
  const fs::path target = dir_ / "report.json";
  fs::create_directories(target / "inside");
  try {
    write_atomic(target, "{}");
    FAIL() << "a directory cannot take the content";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("report.json"), std::string::npos) << error.what();
    ASSERT_EQ(error.causes().size(), 1u);
    EXPECT_NE(error.causes()[0].find("replacing the target"), std::string::npos) << error.causes()[0];
  }
  EXPECT_EQ(entries(), 1u) << "no temporary file remains";
  EXPECT_TRUE(fs::is_directory(target / "inside"));
}

// A write that runs out of room (here a file-size limit, as a full disk
// would) fails and leaves the last good copy whole.
TEST_F(AtomicWrite, AWriteThatRunsOutOfRoomKeepsTheOldCopy) {
  const fs::path target = dir_ / "compliance.json";
  const std::string old_copy(3000, 'o');
  write_atomic(target, old_copy);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit binds the child alone, and the 3000-byte copy is already written; 4000 bytes then
  // run into 2048. Ignoring SIGXFSZ turns a deadly signal into a failed write that can be
  // reported. Leaving through _exit skips the fixture's TearDown, which would delete the directory
  // under the parent.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2048, 2048};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      write_atomic(target, std::string(4000, 'n'));
    } catch (const Error&) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the failed write is reported";
  EXPECT_EQ(slurp(target), old_copy);
  EXPECT_EQ(entries(), 1u) << "no temporary file remains";
}

// Below the write root a linked folder on the way is refused and a link at
// the target's name is replaced: nothing outside the project changes.
TEST_F(AtomicWrite, BelowTheWriteRootLinksAreNeverWrittenThrough) {
  const fs::path project = dir_ / "project";
  const fs::path outside = dir_ / "outside";
  fs::create_directories(project / ".tolvar");
  fs::create_directories(outside);
  // The unnamed stream closes at the end of the statement, so the text is on disk before the links
  // are used.
  std::ofstream(outside / "bashrc") << "keep me\n";
  fs::create_directory_symlink(outside, project / "output");
  fs::create_symlink(outside / "bashrc", project / ".tolvar" / "runtime-proof.json");
  set_write_root(project);
  // A failed ASSERT returns from the test early; the destructor clears the root then too, so later
  // tests do not inherit it.
  struct Reset {
    ~Reset() { clear_write_root(); }
  } reset;

  try {
    write_atomic(project / "output" / "demo-prd.md", "# PRD\n");
    FAIL() << "a linked output folder is refused";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("refusing"), std::string::npos) << error.what();
    ASSERT_FALSE(error.causes().empty());
    EXPECT_NE(error.causes()[0].find("symbolic link"), std::string::npos) << error.causes()[0];
  }
  EXPECT_FALSE(fs::exists(outside / "demo-prd.md"));

  write_atomic(project / ".tolvar" / "runtime-proof.json", "{}");
  EXPECT_FALSE(fs::is_symlink(project / ".tolvar" / "runtime-proof.json"));
  EXPECT_EQ(slurp(project / ".tolvar" / "runtime-proof.json"), "{}");
  EXPECT_EQ(slurp(outside / "bashrc"), "keep me\n");

  // Appending refuses a linked folder and a linked file alike.
  fs::create_symlink(outside / "bashrc", project / ".tolvar" / "runs.jsonl");
  EXPECT_LT(open_for_append(project / ".tolvar" / "runs.jsonl", 0644), 0);
  EXPECT_LT(open_for_append(project / "output" / "log.jsonl", 0644), 0);
  // An ordinary name below the root still opens, so the two refusals above come from the links.
  const int fd = open_for_append(project / ".tolvar" / "verify.jsonl", 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(slurp(outside / "bashrc"), "keep me\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// A process killed at any moment of a write leaves the old or the new content, whole.
TEST_F(AtomicWrite, KilledWriterNeverLeavesAHalfFile) {
  const fs::path target = dir_ / "state.json";
  // Different letters and lengths make a mixed or cut-off file unequal to both.
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 19, 'b');
  write_atomic(target, a);
  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      for (int i = 0;; ++i) {
        // Even turns write b and odd ones a; one byte goes to the parent after each finished
        // write.
        write_atomic(target, i % 2 ? a : b);
        const char tick = 'x';
        if (::write(ready[1], &tick, 1) != 1) ::_exit(1);
      }
    }
    ::close(ready[1]);
    char ticks[4];
    std::size_t got = 0;
    // Rounds wait for one to four finished writes before the kill: round 6 waits for 6 % 4 + 1 =
    // 3. The parent has closed its own write end, so a child that dies early makes read return 0
    // instead of blocking.
    while (got < static_cast<std::size_t>(round % 4) + 1) {
      const ssize_t n = ::read(ready[0], ticks, static_cast<std::size_t>(round % 4) + 1 - got);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    ::kill(child, SIGKILL);
    // The child must be gone before the file is read, or it could still be replacing it.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    const std::string now = slurp(target);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace tolvar
