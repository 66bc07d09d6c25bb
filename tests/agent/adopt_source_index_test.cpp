/*
 * Exercises saving and loading a project's source index on a real file system, with a temporary
 * directory standing in for the project root. Saving returns no value on success and a message on
 * failure, whose prefix tells the stage: "create index dir: " for the directories above the file,
 * "write index: " for the file itself. Loading returns an optional index and gives no reason when
 * it is empty. The failure cases put a link, FIFO, directory or plain file somewhere on the path,
 * then check the result and often that existing content survived.
 */
#include "agent/adopt/source_index.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "knowledge/chunking.hpp"
#include "knowledge/index_file.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace tolvar::agent::adopt {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

knowledge::Bm25Index sample_index() {
  std::vector<knowledge::Chunk> chunks = knowledge::chunk_knowledge_file(
      "src/server.py", "# server\nimport flask\n## routes\n@app.get('/api/users')\ndef users(): pass\n");
  return knowledge::build_index_from_chunks(std::move(chunks));
}

// Spells the location out by hand instead of calling source_index_path, so a changed layout makes
// these tests fail rather than move along with it.
fs::path index_file(const fs::path& root) { return root / ".tolvar" / "project-source-index" / "source.bin"; }

TEST(SourceIndex, PathLiesUnderTheProjectState) {
  EXPECT_EQ(source_index_path("/p"), fs::path("/p/.tolvar/project-source-index/source.bin"));
}

TEST(SourceIndex, SavedIndexLoadsBackEqual) {
  TempDir dir;
  const knowledge::Bm25Index index = sample_index();
  // An empty sample would let the round trip pass without any chunk having been stored and read
  // back.
  ASSERT_FALSE(index.chunks.empty());
  EXPECT_EQ(save_source_index(dir.path(), index), std::nullopt);
  // The stored form is the compact encoding, with no line break at the end.
  EXPECT_EQ(read_file(index_file(dir.path())), knowledge::encode_bm25_index(index));
  const auto loaded = load_source_index(dir.path());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, index);
}

TEST(SourceIndex, SavingReplacesTheWholeEarlierFile) {
  TempDir dir;
  // The old content is far longer than an encoded empty index, so a write that did not truncate
  // would leave trailing x bytes and fail the exact comparison below.
  write_file(index_file(dir.path()), std::string(100000, 'x'));
  const knowledge::Bm25Index empty;
  EXPECT_EQ(save_source_index(dir.path(), empty), std::nullopt);
  EXPECT_EQ(read_file(index_file(dir.path())), knowledge::encode_bm25_index(empty));
  EXPECT_TRUE(load_source_index(dir.path()).has_value());
}

TEST(SourceIndex, LoadGivesNoneForMissingEmptyOrMalformedFiles) {
  TempDir dir;
  EXPECT_FALSE(load_source_index(dir.path()).has_value());
  // The contents are, in order, a zero-length file, cut-off JSON, a term_map given as an object
  // instead of an array, and a null avg_doc_len.
  for (const std::string& content :
       {std::string(), std::string("{"), std::string(R"({"chunks":[],"postings":[],"term_map":{},"avg_doc_len":0,"doc_count":0})"),
        std::string(R"({"chunks":[],"postings":[],"term_map":[],"avg_doc_len":null,"doc_count":0})")}) {
    write_file(index_file(dir.path()), content);
    EXPECT_FALSE(load_source_index(dir.path()).has_value()) << content;
    EXPECT_EQ(read_file(index_file(dir.path())), content);  // left untouched
  }
  // Differs from the last rejected content only in avg_doc_len, 12 instead of null, which pins the
  // refusal on the null. The integer is read as 12.0 and is not checked against doc_count 0.
  write_file(index_file(dir.path()), R"({"chunks":[],"postings":[],"term_map":[],"avg_doc_len":12,"doc_count":0})");
  const auto loaded = load_source_index(dir.path());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->avg_doc_len, 12.0);
}

TEST(SourceIndex, LoadGivesNoneForADirectoryOrAFifo) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
  // regression would hang rather than fail.
  test_support::Watchdog watchdog;
  TempDir dir;
  fs::create_directories(index_file(dir.path()));
  EXPECT_FALSE(load_source_index(dir.path()).has_value());
  // Removes just the empty source.bin directory; its parent stays, which mkfifo needs.
  fs::remove(index_file(dir.path()));
  ASSERT_EQ(::mkfifo(index_file(dir.path()).c_str(), 0600), 0);
  EXPECT_FALSE(load_source_index(dir.path()).has_value());
}

// A link planted anywhere on the way refuses the write; its target keeps
// its content, and no new file appears behind it.
TEST(SourceIndex, LinkedStateDirectoryIsRefused) {
  TempDir dir;
  const fs::path project = dir.path() / "project";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(project);
  // The file sits exactly where a followed .tolvar link would lead, so a save through the link
  // would overwrite "victim".
  write_file(elsewhere / "project-source-index" / "source.bin", "victim");
  fs::create_directory_symlink(elsewhere, project / ".tolvar");

  const auto failure = save_source_index(project, sample_index());
  ASSERT_TRUE(failure.has_value());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(failure->rfind("create index dir: ", 0), 0u) << *failure;
  EXPECT_NE(failure->find(".tolvar"), std::string::npos) << *failure;
  EXPECT_EQ(read_file(elsewhere / "project-source-index" / "source.bin"), "victim");
}

TEST(SourceIndex, LinkedIndexDirectoryIsRefused) {
  TempDir dir;
  const fs::path project = dir.path() / "project";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(project / ".tolvar");
  fs::create_directories(elsewhere);
  // Here .tolvar is a real directory and the link is one level lower, so checking the first
  // component alone would not be enough.
  fs::create_directory_symlink(elsewhere, project / ".tolvar" / "project-source-index");

  const auto failure = save_source_index(project, sample_index());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->rfind("create index dir: ", 0), 0u) << *failure;
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(SourceIndex, LinkedIndexFileIsRefused) {
  TempDir dir;
  const fs::path project = dir.path() / "project";
  const fs::path victim = dir.path() / "victim.txt";
  write_file(victim, "keep me");
  // With real parent directories the link is the last component, so the failure comes from the
  // write stage.
  fs::create_directories(index_file(project).parent_path());
  fs::create_symlink(victim, index_file(project));

  const auto failure = save_source_index(project, sample_index());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->rfind("write index: ", 0), 0u) << *failure;
  EXPECT_EQ(read_file(victim), "keep me");

  // A dangling link is not followed to create its target either.
  fs::remove(victim);
  // The link itself is still in place and now points at nothing; an open that followed it with
  // creation enabled would bring victim.txt back.
  EXPECT_TRUE(save_source_index(project, sample_index()).has_value());
  EXPECT_FALSE(fs::exists(victim));
}

TEST(SourceIndex, StateDirectoryAsAPlainFileFailsToCreateTheDirectory) {
  TempDir dir;
  // A regular file holds the directory's name; the save must report this and not replace the file.
  write_file(dir.path() / ".tolvar", "not a directory");
  const auto failure = save_source_index(dir.path(), sample_index());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->rfind("create index dir: ", 0), 0u) << *failure;
  EXPECT_EQ(read_file(dir.path() / ".tolvar"), "not a directory");
}

TEST(SourceIndex, FifoInPlaceOfTheFileIsRefusedWithoutBlocking) {
  test_support::Watchdog watchdog;
  TempDir dir;
  fs::create_directories(index_file(dir.path()).parent_path());
  // No process reads this FIFO, so an ordinary write-only open would wait forever.
  ASSERT_EQ(::mkfifo(index_file(dir.path()).c_str(), 0600), 0);
  const auto failure = save_source_index(dir.path(), sample_index());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->rfind("write index: ", 0), 0u) << *failure;
}

TEST(SourceIndex, MissingRootIsReported) {
  TempDir dir;
  // Saving creates the state directories under an existing root, but never the root itself, so a
  // mistyped project path leaves nothing behind.
  const auto failure = save_source_index(dir.path() / "absent", sample_index());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->rfind("create index dir: ", 0), 0u) << *failure;
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

}  // namespace
}  // namespace tolvar::agent::adopt
