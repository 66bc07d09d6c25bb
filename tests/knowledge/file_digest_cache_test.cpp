// Digests of large model files remembered across processes by the file's
// stamp: a remembered digest is used while the stamp holds, and a changed
// file, a damaged table or an unreadable file never yields a wrong one.

#include "knowledge/file_digest_cache.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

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
    for (int i = 0; i < 4; ++i) at = line.find('\t', at) + 1;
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
                                    std::string("x\ty\tz\tw\t") + std::string(kPlanted) + "\t" + weights.string() + "\n",
                                    std::string(1000, '\t')}) {
    write_file(table, damaged);
    EXPECT_EQ(cached_file_digest(weights, table), real) << damaged.substr(0, 40);
  }
  EXPECT_EQ(cached_file_digest(dir.path() / "absent.bin", table), std::nullopt);
  EXPECT_EQ(cached_file_digest(dir.path(), table), std::nullopt) << "a folder has no digest";
  // A table that cannot be written still gives the digest.
  write_file(dir.path() / "blocker", "");
  EXPECT_EQ(cached_file_digest(weights, dir.path() / "blocker" / "digests.tsv"), real);
}

}  // namespace
}  // namespace tolvar::knowledge
