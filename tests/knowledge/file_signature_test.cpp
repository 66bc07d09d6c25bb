/*
 * Checks the text that a list of files and roots is turned into: a schema line, then for each
 * readable file its key, a tab and the first 16 hexadecimal digits of its digest. The layout cases
 * go through the `signature` helper, while the cache cases keep a digest map or a
 * `FileDigestCache` across calls to see when a file is read again. Where a table path is given, a
 * newly made `FileDigestCache` plays the next process, since the table is all it shares with the
 * earlier one.
 */
#include "knowledge/file_signature.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/sha256.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// First 16 hexadecimal characters of the SHA-256 of "hello" and "world"
// (as `sha256sum` gives them).
constexpr const char* kHello = "2cf24dba5fb0a30e";
constexpr const char* kWorld = "486ea46224d1bb4f";

// The digest map starts empty on each call, so no result can lean on a digest an earlier call left
// behind.
std::string signature(const std::vector<fs::path>& files, const std::vector<fs::path>& roots) {
  FileDigests cache;
  return corpus_file_signature(files, roots, cache);
}

TEST(CorpusFileSignature, EmptyListIsTheSchemaLineAndALineFeed) {
  // Only the bare schema line ends in a line feed; with files, line feeds stand between the lines
  // and none follows the last.
  EXPECT_EQ(signature({}, {}), "schema=v5\n");
}

TEST(CorpusFileSignature, LinesSortedByKeyRelativeToTheirRoot) {
  TempDir dir;
  const fs::path kb = dir.path() / "kb";
  write_file(kb / "z.md", "hello");
  write_file(kb / "design" / "tokens.md", "world");
  // The files are passed with z.md first, so the expected order can only come from sorting the
  // keys.
  EXPECT_EQ(signature({kb / "z.md", kb / "design" / "tokens.md"}, {kb}),
            fmt::format("schema=v5\ndesign/tokens.md\t{}\nz.md\t{}", kWorld, kHello));
  // A root given with a trailing separator is the same root.
  EXPECT_EQ(signature({kb / "z.md"}, {kb.string() + "/"}), fmt::format("schema=v5\nz.md\t{}", kHello));
}

TEST(CorpusFileSignature, FirstMatchingRootInListOrderGivesTheKey) {
  TempDir dir;
  const fs::path outer = dir.path() / "kb";
  const fs::path inner = outer / "learned";
  write_file(inner / "note.md", "hello");
  EXPECT_EQ(signature({inner / "note.md"}, {outer, inner}), fmt::format("schema=v5\nlearned/note.md\t{}", kHello));
  // List order decides, not the longest match: with the outer root first the key keeps "learned/",
  // with the inner root first it is cut to "note.md".
  EXPECT_EQ(signature({inner / "note.md"}, {inner, outer}), fmt::format("schema=v5\nnote.md\t{}", kHello));
  // Prefixes are whole components: "kb" is no root of "kbx/…".
  write_file(dir.path() / "kbx" / "a.md", "hello");
  // Comparing characters instead of components would take "kb" as a prefix of "kbx"; with no root
  // matching, the key falls back to the bare file name.
  EXPECT_EQ(signature({dir.path() / "kbx" / "a.md"}, {outer}), fmt::format("schema=v5\na.md\t{}", kHello));
}

TEST(CorpusFileSignature, FilesOutsideEveryRootKeepTheirNameAndSortByDigest) {
  TempDir dir;
  write_file(dir.path() / "one" / "same.md", "world");
  write_file(dir.path() / "two" / "same.md", "hello");
  // Both keys are "same.md", so the digest breaks the tie: "2cf2…" sorts before "486e…", the
  // reverse of the order passed in.
  EXPECT_EQ(signature({dir.path() / "one" / "same.md", dir.path() / "two" / "same.md"}, {dir.path() / "kb"}),
            fmt::format("schema=v5\nsame.md\t{}\nsame.md\t{}", kHello, kWorld));
}

TEST(CorpusFileSignature, UnreadableOrVanishedFilesAreLeftOut) {
  TempDir dir;
  write_file(dir.path() / "a.md", "hello");
  fs::create_directories(dir.path() / "dir.md");
  // One path does not exist and one is a directory; neither may add a line or make the whole call
  // fail.
  const std::string with_gone =
      signature({dir.path() / "a.md", dir.path() / "gone.md", dir.path() / "dir.md"}, {dir.path()});
  EXPECT_EQ(with_gone, fmt::format("schema=v5\na.md\t{}", kHello));
}

TEST(CorpusFileSignature, CacheSkipsFilesWhoseStampIsUnchanged) {
  TempDir dir;
  const fs::path file = dir.path() / "a.md";
  write_file(file, "hello");
  FileDigests cache;
  EXPECT_EQ(corpus_file_signature({file}, {dir.path()}, cache), fmt::format("schema=v5\na.md\t{}", kHello));
  // A digest planted under the file's stamp is taken: the file is not read.
  ASSERT_EQ(cache.size(), 1u);
  // The file still holds "hello", so the digest of "world" can appear below only if the map was
  // believed. The size check above makes `begin()` this file's entry.
  cache.begin()->second.digest = kWorld;
  EXPECT_EQ(corpus_file_signature({file}, {dir.path()}, cache), fmt::format("schema=v5\na.md\t{}", kWorld));
}

// Same size, the modification time set back: the change time still moved,
// so the file is read again, by this process and by the next one.
TEST(CorpusFileSignature, AnEditKeepingSizeAndTimeIsStillSeen) {
  TempDir dir;
  const fs::path file = dir.path() / "a.md";
  const fs::path table = dir.path() / "index" / "digests.tsv";
  write_file(file, "hello");
  // Taken before the edit, so that it can be put back afterwards; "hello" and "world" are both
  // five bytes, which leaves the change time as the only part of the stamp that differs.
  const auto written = fs::last_write_time(file);
  FileDigestCache process;
  EXPECT_EQ(process.signature({file}, {dir.path()}, table), fmt::format("schema=v5\na.md\t{}", kHello));
  EXPECT_EQ(FileDigestCache().signature({file}, {dir.path()}, table), fmt::format("schema=v5\na.md\t{}", kHello));

  write_file(file, "world");
  fs::last_write_time(file, written);
  // `process` still remembers the digest of "hello" in memory, whereas the temporary on the next
  // line can know the file only through the table.
  EXPECT_EQ(process.signature({file}, {dir.path()}, table), fmt::format("schema=v5\na.md\t{}", kWorld));
  EXPECT_EQ(FileDigestCache().signature({file}, {dir.path()}, table), fmt::format("schema=v5\na.md\t{}", kWorld));
}

// The table written by one process gives the next its digests: a digest
// planted in the table is what a new process's signature holds.
TEST(CorpusFileSignature, TheNextProcessTakesDigestsFromTheTable) {
  TempDir dir;
  const fs::path file = dir.path() / "a.md";
  const fs::path table = dir.path() / "digests.tsv";
  write_file(file, "hello");
  (void)FileDigestCache().signature({file}, {dir.path()}, table);
  const std::string text = read_file(table);
  const std::string real = *platform::sha256_file_hex(file);
  // Without a match, `find` would give `npos` and the `replace` below would throw instead of
  // failing the test cleanly.
  ASSERT_NE(text.find(real), std::string::npos);
  std::string planted = text;
  // As long as the digest it replaces, so the row keeps its shape; the signature then shows the
  // first 16 of these 64 characters.
  planted.replace(planted.find(real), real.size(), std::string(64, 'a'));
  write_file(table, planted);
  EXPECT_EQ(FileDigestCache().signature({file}, {dir.path()}, table), "schema=v5\na.md\taaaaaaaaaaaaaaaa");
}

TEST(CorpusFileSignature, TouchingWithoutChangingBytesKeepsTheSignature) {
  TempDir dir;
  const fs::path file = dir.path() / "a.md";
  write_file(file, "hello");
  FileDigestCache cache;
  const std::string first = cache.signature({file}, {dir.path()});
  // Moving the time by seven seconds changes the stamp but not the digest, and no time is part of
  // a signature line.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(7));
  EXPECT_EQ(cache.signature({file}, {dir.path()}), first);
}

TEST(CorpusFileSignature, KeyIsValidUtf8) {
  TempDir dir;
  const fs::path file = dir.path() / "bad\xFFname.md";
  write_file(file, "hello");
  // The byte 0xFF can never occur in UTF-8; the key holds U+FFFD, the three bytes EF BF BD, in its
  // place.
  EXPECT_EQ(signature({file}, {dir.path()}), fmt::format("schema=v5\nbad\xEF\xBF\xBDname.md\t{}", kHello));
}

}  // namespace
}  // namespace tolvar::knowledge
