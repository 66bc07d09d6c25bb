#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/atomic_write.hpp"
#include "core/error.hpp"

namespace tolvar {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tolvar-atomic-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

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
  write_atomic(target, "first version, longer than the second");
  write_atomic(target, "second");
  EXPECT_EQ(slurp(target), "second");
  write_atomic(dir_ / ".tolvarrc", "x = 1\n");
  EXPECT_EQ(slurp(dir_ / ".tolvarrc"), "x = 1\n");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(AtomicWrite, TemporaryNamesAreUniqueAndBesideTheTarget) {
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

// The rename refused, the target is written in place; here that fails too
// (a directory), and its error is the one reported, with nothing left over.
TEST_F(AtomicWrite, RefusedRenameFallsBackToTheTargetItself) {
  const fs::path target = dir_ / "report.json";
  fs::create_directories(target / "inside");
  try {
    write_atomic(target, "{}");
    FAIL() << "a directory cannot take the content";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("report.json"), std::string::npos) << error.what();
    ASSERT_EQ(error.causes().size(), 1u);
    EXPECT_NE(error.causes()[0].find("after a refused rename"), std::string::npos) << error.causes()[0];
  }
  EXPECT_EQ(entries(), 1u) << "no temporary file remains";
  EXPECT_TRUE(fs::is_directory(target / "inside"));
}

// A process killed at any moment of a write leaves the old or the new content, whole.
TEST_F(AtomicWrite, KilledWriterNeverLeavesAHalfFile) {
  const fs::path target = dir_ / "state.json";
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
        write_atomic(target, i % 2 ? a : b);
        const char tick = 'x';
        if (::write(ready[1], &tick, 1) != 1) ::_exit(1);
      }
    }
    ::close(ready[1]);
    char ticks[4];
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(round % 4) + 1) {
      const ssize_t n = ::read(ready[0], ticks, static_cast<std::size_t>(round % 4) + 1 - got);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    const std::string now = slurp(target);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace tolvar
