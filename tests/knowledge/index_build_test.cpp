#include "knowledge/index_build.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "knowledge/bm25.hpp"
#include "knowledge/chunking.hpp"
#include "knowledge/corpus_walk.hpp"
#include "knowledge/file_signature.hpp"
#include "knowledge/index_binary.hpp"
#include "knowledge/postings.hpp"
#include "knowledge/tokenizer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// A project root, a knowledge directory and a learned-notes directory, each
// in its own temporary tree.
class IndexBuild : public ::testing::Test {
 protected:
  IndexBuild() : no_cap_(kMaxFilesVariable, nullptr) {
    write_file(kb() / "guides" / "setup.md", "---\ntags: [setup]\n---\n# Setup\n\n## Install\nRun the installer.\n");
    write_file(kb() / "api.md", "# API\n\n## Errors\n接口错误处理 with retries.\n");
    fs::create_directories(project());
  }

  fs::path project() const { return dir_.path() / "project"; }
  fs::path kb() const { return dir_.path() / "kb"; }
  fs::path learned() const { return dir_.path() / "learned"; }
  fs::path bin() const { return project() / ".tolvar" / "kb-index" / "bm25.bin"; }
  fs::path sig() const { return project() / ".tolvar" / "kb-index" / "bm25.sig"; }
  std::vector<fs::path> roots() const { return {kb(), learned()}; }

  Bm25Index build() const { return build_bm25_index(project(), roots()); }

  // The signature of the corpus as it is on disk now, taken afresh.
  std::string fresh_signature() const {
    std::vector<fs::path> files;
    for (const fs::path& root : roots())
      if (fs::is_directory(root)) collect_corpus_files(root, files, 0);
    std::sort(files.begin(), files.end());
    FileDigests cache;
    return corpus_file_signature(files, roots(), cache);
  }

  // Moves both stored files' times far into the past, so any rewrite shows.
  void age_stored_files() const {
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(bin(), past);
    fs::last_write_time(sig(), past);
  }

  bool rewritten(const fs::path& path) const {
    return fs::last_write_time(path) > fs::file_time_type::clock::now() - std::chrono::hours(24);
  }

  static std::vector<std::string> paths_of(const Bm25Index& index) {
    std::vector<std::string> out;
    for (const Chunk& c : index.chunks) out.push_back(c.meta.path + "#" + c.meta.section);
    return out;
  }

 private:
  ScopedEnv no_cap_;
  TempDir dir_;

 protected:
  fs::path dir_path() const { return dir_.path(); }
};

TEST_F(IndexBuild, FirstCallBuildsOverTheCorpusAndStoresIndexAndSignature) {
  const Bm25Index index = build();
  // Files in component order: "api.md" before "guides/…".
  EXPECT_EQ(paths_of(index), (std::vector<std::string>{"api.md#Errors", "guides/setup.md#Install"}));
  EXPECT_EQ(index.chunks[1].meta.domain, "guides");
  EXPECT_EQ(index.chunks[1].meta.tags, std::vector<std::string>{"setup"});
  EXPECT_FALSE(index.chunks[0].meta.is_learned);
  EXPECT_EQ(index.doc_count, 2u);

  ASSERT_TRUE(fs::exists(bin()));
  EXPECT_EQ(read_file(bin()), encode_bm25_binary(index));
  EXPECT_EQ(read_file(sig()), fresh_signature());
}

TEST_F(IndexBuild, SecondCallOverAnUnchangedCorpusWritesNothing) {
  const Bm25Index first = build();
  age_stored_files();
  EXPECT_EQ(build(), first);
  EXPECT_FALSE(rewritten(bin()));
  EXPECT_FALSE(rewritten(sig()));
}

TEST_F(IndexBuild, UnchangedCorpusHandsOutTheSameIndexWithItsLookup) {
  const std::shared_ptr<const SearchIndex> first = shared_bm25_index(project(), roots());
  EXPECT_EQ(shared_bm25_index(project(), roots()), first);
  EXPECT_EQ(first->lookup, build_term_lookup(first->index.term_map));
  ASSERT_TRUE(first->lookup.contains(stem_word("installer")));

  // A change to the corpus hands out a new index, with a lookup of its own.
  write_file(kb() / "api.md", "# API\n\n## Paging\nCursor paging.\n");
  const std::shared_ptr<const SearchIndex> second = shared_bm25_index(project(), roots());
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->lookup.contains("cursor"));
  EXPECT_FALSE(second->lookup.contains(stem_word("retries")));
  EXPECT_TRUE(first->lookup.contains(stem_word("retries")));  // what a caller still holds stays whole
}

TEST_F(IndexBuild, StoredIndexIsUsedWhileTheSignatureMatches) {
  build();
  // Another valid index under the same signature is what the next call gives:
  // it came from the file, not from a rebuild.
  Chunk other;
  other.meta.path = "stored.md";
  other.meta.section = "Kept";
  other.tokens = {"kept"};
  write_file(bin(), encode_bm25_binary(build_postings({other})));
  EXPECT_EQ(paths_of(build()), std::vector<std::string>{"stored.md#Kept"});
}

TEST_F(IndexBuild, EditedDocumentRebuilds) {
  build();
  age_stored_files();
  write_file(kb() / "api.md", "# API\n\n## Paging\nCursor paging.\n");
  const Bm25Index index = build();
  EXPECT_EQ(paths_of(index), (std::vector<std::string>{"api.md#Paging", "guides/setup.md#Install"}));
  EXPECT_TRUE(rewritten(bin()));
  EXPECT_EQ(read_file(sig()), fresh_signature());
  EXPECT_EQ(decode_bm25_binary(read_file(bin())), index);
}

TEST_F(IndexBuild, NewLearnedNoteRebuildsAndIsMarkedLearned) {
  build();
  age_stored_files();
  write_file(learned() / "lesson.md", "# Lesson\n\nAlways retry idempotent calls.\n");
  const Bm25Index index = build();
  EXPECT_EQ(paths_of(index),
            (std::vector<std::string>{"api.md#Errors", "guides/setup.md#Install", "lesson.md#Overview"}));
  EXPECT_FALSE(index.chunks[0].meta.is_learned);
  EXPECT_FALSE(index.chunks[1].meta.is_learned);
  EXPECT_TRUE(index.chunks[2].meta.is_learned);
  EXPECT_TRUE(rewritten(bin()));
}

TEST_F(IndexBuild, InvalidateDeletesTheSignatureAndTheNextCallRebuilds) {
  const Bm25Index first = build();
  age_stored_files();
  invalidate_bm25_index(project());
  EXPECT_FALSE(fs::exists(sig()));
  EXPECT_EQ(build(), first);
  EXPECT_TRUE(rewritten(bin()));
  EXPECT_EQ(read_file(sig()), fresh_signature());
  // Nothing to delete is no failure.
  invalidate_bm25_index(project());
  invalidate_bm25_index(project());
  invalidate_bm25_index(dir_path() / "no-such-project");
}

// Stored files that must not be trusted, each written under a matching
// signature: the next call rebuilds and stores a sound index again.
struct BadStore {
  std::string name;
  std::string (*content)(const std::string& good);
};

class IndexBuildRebuilds : public IndexBuild, public ::testing::WithParamInterface<BadStore> {};

TEST_P(IndexBuildRebuilds, WhenTheStoredIndexCannotBeTrusted) {
  const Bm25Index first = build();
  write_file(bin(), GetParam().content(read_file(bin())));
  age_stored_files();
  EXPECT_EQ(build(), first);
  EXPECT_TRUE(rewritten(bin()));
  EXPECT_EQ(read_file(bin()), encode_bm25_binary(first));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexBuildRebuilds,
    ::testing::Values(
        BadStore{"torn", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
        BadStore{"empty", [](const std::string&) { return std::string(); }},
        BadStore{"position_past_postings",
                 [](const std::string&) {
                   Chunk chunk;
                   chunk.meta.path = "x.md";
                   chunk.tokens = {"w"};
                   Bm25Index index = build_postings({chunk});
                   index.term_map[0].position = 1;  // one posting only
                   return encode_bm25_binary(index);
                 }},
        BadStore{"doc_past_chunks",
                 [](const std::string&) {
                   Chunk chunk;
                   chunk.meta.path = "x.md";
                   chunk.tokens = {"w"};
                   Bm25Index index = build_postings({chunk});
                   index.postings[0].docs[0].doc = 1;  // one chunk only
                   return encode_bm25_binary(index);
                 }}),
    [](const auto& info) { return info.param.name; });

TEST_F(IndexBuild, MissingIndexUnderAMatchingSignatureRebuilds) {
  const Bm25Index first = build();
  fs::remove(bin());
  EXPECT_EQ(build(), first);
  EXPECT_TRUE(fs::exists(bin()));
}

TEST_F(IndexBuild, SignatureWithATrailingLineFeedNoLongerMatches) {
  build();
  write_file(sig(), read_file(sig()) + "\n");
  age_stored_files();
  build();
  EXPECT_TRUE(rewritten(bin()));
  EXPECT_EQ(read_file(sig()), fresh_signature());
}

TEST_F(IndexBuild, FailedIndexWriteLeavesTheSignatureAndStillReturnsTheIndex) {
  fs::create_directories(bin());  // a directory where the file should go
  write_file(sig(), "older");
  const Bm25Index index = build();
  EXPECT_EQ(index.chunks.size(), 2u);
  EXPECT_EQ(read_file(sig()), "older");
}

TEST_F(IndexBuild, FileThatIsNotUtf8GivesNoChunksAndNoRebuildEveryCall) {
  write_file(kb() / "binary.md", "# Bad\n\xFF\xFE\n");
  const Bm25Index first = build();
  EXPECT_EQ(paths_of(first), (std::vector<std::string>{"api.md#Errors", "guides/setup.md#Install"}));
  EXPECT_NE(read_file(sig()).find("binary.md\t"), std::string::npos);
  age_stored_files();
  build();
  EXPECT_FALSE(rewritten(bin()));
}

TEST(IndexBuildRoots, NoUsableRootGivesAnEmptyIndexThatIsStoredAndLoaded) {
  TempDir dir;
  write_file(dir.path() / "plain-file", "not a directory");
  const std::vector<fs::path> roots = {dir.path() / "missing", dir.path() / "plain-file"};
  const Bm25Index index = build_bm25_index(dir.path(), roots);
  EXPECT_TRUE(index.chunks.empty());
  EXPECT_EQ(index.doc_count, 0u);
  EXPECT_EQ(read_file(dir.path() / ".tolvar/kb-index/bm25.sig"), "schema=v4\n");
  EXPECT_EQ(decode_bm25_binary(read_file(dir.path() / ".tolvar/kb-index/bm25.bin")), index);
  EXPECT_EQ(build_bm25_index(dir.path(), {}), index);
}

TEST(IndexBuildRoots, LearnedRootInsideTheKnowledgeRootKeepsItsFilesUnlearned) {
  // A file lies under the first root that holds it: here the outer one.
  const ScopedEnv no_cap(kMaxFilesVariable, nullptr);
  TempDir dir;
  write_file(dir.path() / "kb" / "inner" / "note.md", "Body text.\n");
  const Bm25Index index = build_bm25_index(dir.path() / "p", {dir.path() / "kb", dir.path() / "kb" / "inner"});
  // Walked once per root, so listed twice; both copies come from the outer root.
  ASSERT_EQ(index.chunks.size(), 2u);
  for (const Chunk& chunk : index.chunks) {
    EXPECT_EQ(chunk.meta.path, "inner/note.md");
    EXPECT_FALSE(chunk.meta.is_learned);
  }
}

}  // namespace
}  // namespace tolvar::knowledge
