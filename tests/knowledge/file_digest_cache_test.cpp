// Digests of files remembered across processes by the file's stamp: a
// remembered digest is used while the stamp holds, and a changed file, a
// damaged table or an unreadable file never yields a wrong one.

#include "knowledge/file_digest_cache.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/sha256.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr std::string_view kPlanted = "0000000000000000000000000000000000000000000000000000000000000000";

// The table with every remembered digest replaced by `kPlanted`: a later
// answer of `kPlanted` can only have come from the table.
void plant(const fs::path& table) {
  std::string planted;
  std::ifstream in(table);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = 0;
    for (int i = 0; i < 5; ++i) at = line.find('\t', at) + 1;
    planted += line.substr(0, at) + std::string(kPlanted) + line.substr(at + 64) + "\n";
  }
  write_file(table, planted);
}

TEST(FileDigestCache, ARememberedDigestHoldsWhileTheFileStaysTheSame) {
  TempDir dir;
  const fs::path weights = dir.path() / "model.safetensors";
  const fs::path table = dir.path() / "home" / "digests.tsv";
  write_file(weights, "weights v1");
  const std::string real = *platform::sha256_file_hex(weights);
  EXPECT_EQ(cached_file_digest(weights, table), real);
  ASSERT_TRUE(fs::exists(table));
  plant(table);
  EXPECT_EQ(cached_file_digest(weights, table), std::string(kPlanted)) << "the file was read again";

  // A new content (and so a new stamp) is read, whatever the table says.
  write_file(weights, "weights v2, longer");
  const std::string second = *platform::sha256_file_hex(weights);
  EXPECT_EQ(cached_file_digest(weights, table), second);
  EXPECT_EQ(cached_file_digest(weights, table), second);
}

TEST(FileDigestCache, ADamagedTableOrAMissingFileNeverGivesAWrongDigest) {
  TempDir dir;
  const fs::path weights = dir.path() / "config.json";
  const fs::path table = dir.path() / "digests.tsv";
  write_file(weights, "{}");
  const std::string real = *platform::sha256_file_hex(weights);
  for (const std::string& damaged : {std::string("garbage\n"), std::string("1\t2\t3\n"),
                                    std::string("x\ty\tz\tw\tv\t") + std::string(kPlanted) + "\t" + weights.string() + "\n",
                                    // The older table's shape, without the change time.
                                    std::string("1\t2\t3\t4\t") + std::string(kPlanted) + "\t" + weights.string() + "\n",
                                    std::string(1000, '\t')}) {
    write_file(table, damaged);
    EXPECT_EQ(cached_file_digest(weights, table), real) << damaged.substr(0, 40);
  }
  EXPECT_EQ(cached_file_digest(dir.path() / "absent.bin", table), std::nullopt);
  EXPECT_EQ(cached_file_digest(dir.path(), table), std::nullopt) << "a folder has no digest";
  // A pipe is never opened, which would wait for a writer.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(cached_file_digest(dir.path() / "pipe.md", table), std::nullopt);
  // A table that cannot be written still gives the digest.
  write_file(dir.path() / "blocker", "");
  EXPECT_EQ(cached_file_digest(weights, dir.path() / "blocker" / "digests.tsv"), real);
}


// An edit that keeps the size and sets the modification time back (as
// `touch -d` does) still changes the change time, which no program can set:
// the file is read again.
TEST(FileDigestCache, AnEditWithItsTimeSetBackIsReadAgain) {
  TempDir dir;
  const fs::path file = dir.path() / "doc.md";
  const fs::path table = dir.path() / "digests.tsv";
  write_file(file, "hello");
  const auto written = fs::last_write_time(file);
  ASSERT_TRUE(cached_file_digest(file, table));
  write_file(file, "world");
  fs::last_write_time(file, written);
  EXPECT_EQ(cached_file_digest(file, table), platform::sha256_file_hex(file));
}

// One table serves many files: each is read once, and a second table opened
// on the same file (the next process) reads none of them again.
TEST(FileDigestCache, ATableRemembersManyFilesForTheNextProcess) {
  TempDir dir;
  const fs::path table = dir.path() / "kb" / "digests.tsv";
  std::vector<fs::path> files;
  for (const char* name : {"a.md", "b.md", "c.md"}) {
    files.push_back(dir.path() / name);
    write_file(files.back(), std::string("text of ") + name);
  }
  {
    DigestTable first(table);
    for (const fs::path& file : files) EXPECT_EQ(first.digest(file), platform::sha256_file_hex(file));
    first.save();
  }
  plant(table);
  DigestTable next(table);
  for (const fs::path& file : files) EXPECT_EQ(next.digest(file), std::string(kPlanted)) << file;
  // One file changes: only its row is taken afresh.
  write_file(files[1], "other text");
  EXPECT_EQ(next.digest(files[1]), platform::sha256_file_hex(files[1]));
  EXPECT_EQ(next.digest(files[0]), std::string(kPlanted));
}

}  // namespace
}  // namespace tolvar::knowledge
