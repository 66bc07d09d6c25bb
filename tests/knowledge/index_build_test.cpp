#include "knowledge/index_build.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// The files below `dir` whose names end in `suffix`.
std::vector<fs::path> files_ending(const fs::path& dir, std::string_view suffix) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix)) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// The signature of `files` under `roots` as it is on disk now, taken afresh.
std::string fresh_signature(const std::vector<fs::path>& roots, std::size_t first_root, std::size_t end_root) {
  std::vector<fs::path> files;
  for (std::size_t i = first_root; i < end_root; ++i)
    if (fs::is_directory(roots[i])) collect_corpus_files(roots[i], files, 0);
  std::sort(files.begin(), files.end());
  FileDigests cache;
  return corpus_file_signature(files, std::vector<fs::path>(roots.begin(), roots.begin() + end_root), cache);
}

// A user's home, a project root, a knowledge directory and a learned-notes
// directory, each in its own temporary tree. The knowledge directory lies
// outside the project, as the staged corpus does: its index is the user's.
class IndexBuild : public ::testing::Test {
 protected:
  IndexBuild() : no_cap_(kMaxFilesVariable, nullptr), home_env_("HOME", home().c_str()) {
    write_file(kb() / "guides" / "setup.md", "---\ntags: [setup]\n---\n# Setup\n\n## Install\nRun the installer.\n");
    write_file(kb() / "api.md", "# API\n\n## Errors\n接口错误处理 with retries.\n");
    fs::create_directories(project());
    fs::create_directories(home());
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path project() const { return dir_.path() / "project"; }
  fs::path kb() const { return dir_.path() / "kb"; }
  fs::path learned() const { return dir_.path() / "learned"; }
  fs::path shared_dir() const { return home() / ".tolvar" / "kb-index"; }
  // The one stored corpus index and its signature in the user's folder.
  fs::path corpus_bin() const { return only(files_ending(shared_dir(), ".bin")); }
  fs::path corpus_sig() const { return only(files_ending(shared_dir(), ".sig")); }
  // The project's own index of its lesson notes.
  fs::path bin() const { return project() / ".tolvar" / "kb-index" / "bm25.bin"; }
  fs::path sig() const { return project() / ".tolvar" / "kb-index" / "bm25.sig"; }
  std::vector<fs::path> roots() const { return {kb(), learned()}; }

  Bm25Index build() const { return build_bm25_index(project(), roots()); }

  std::string corpus_signature_now() const { return fresh_signature(roots(), 0, 1); }
  std::string lesson_signature_now() const { return fresh_signature(roots(), 1, 2); }

  // Moves every stored file's time far into the past, so any rewrite shows.
  void age_stored_files() const {
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const fs::path& file : {corpus_bin(), corpus_sig(), bin(), sig()})
      if (fs::exists(file)) fs::last_write_time(file, past);
  }

  static bool rewritten(const fs::path& path) {
    return fs::last_write_time(path) > fs::file_time_type::clock::now() - std::chrono::hours(24);
  }

  static std::vector<std::string> paths_of(const Bm25Index& index) {
    std::vector<std::string> out;
    for (const Chunk& c : index.chunks) out.push_back(c.meta.path + "#" + c.meta.section);
    return out;
  }

 private:
  static fs::path only(const std::vector<fs::path>& found) {
    if (found.size() != 1) ADD_FAILURE() << found.size() << " files where one stored index should be";
    return found.empty() ? fs::path() : found.front();
  }

  TempDir dir_;
  ScopedEnv no_cap_;
  ScopedEnv home_env_;

 protected:
  fs::path dir_path() const { return dir_.path(); }
};

TEST_F(IndexBuild, FirstCallStoresTheCorpusForTheUserAndTheLessonsInTheProject) {
  const Bm25Index index = build();
  // Files in component order: "api.md" before "guides/…".
  EXPECT_EQ(paths_of(index), (std::vector<std::string>{"api.md#Errors", "guides/setup.md#Install"}));
  EXPECT_EQ(index.chunks[1].meta.domain, "guides");
  EXPECT_EQ(index.chunks[1].meta.tags, std::vector<std::string>{"setup"});
  EXPECT_FALSE(index.chunks[0].meta.is_learned);
  EXPECT_EQ(index.doc_count, 2u);

  ASSERT_TRUE(fs::exists(corpus_bin()));
  EXPECT_EQ(decode_bm25_binary(read_file(corpus_bin())), index);
  EXPECT_EQ(read_file(corpus_sig()), corpus_signature_now());
  // No notes yet: the project's own part is the empty index.
  EXPECT_EQ(decode_bm25_binary(read_file(bin())), Bm25Index{});
  EXPECT_EQ(read_file(sig()), lesson_signature_now());
  EXPECT_TRUE(files_ending(project() / ".tolvar" / "kb-index" / "corpus", ".bin").empty());
}

TEST_F(IndexBuild, SecondCallOverUnchangedDocumentsWritesNothing) {
  const Bm25Index first = build();
  age_stored_files();
  EXPECT_EQ(build(), first);
  for (const fs::path& file : {corpus_bin(), corpus_sig(), bin(), sig()}) EXPECT_FALSE(rewritten(file)) << file;
}

TEST_F(IndexBuild, AnotherProjectLoadsTheUsersCorpusIndexInsteadOfBuilding) {
  build();
  // A valid index of other content under the same signature: what a second
  // project gets is the stored corpus index, not a build of its own.
  Chunk other;
  other.meta.path = "stored.md";
  other.meta.section = "Kept";
  other.tokens = {"kept"};
  write_file(corpus_bin(), encode_bm25_binary(build_postings({other})));
  age_stored_files();
  const fs::path second = dir_path() / "second";
  fs::create_directories(second);
  EXPECT_EQ(paths_of(build_bm25_index(second, roots())), std::vector<std::string>{"stored.md#Kept"});
  EXPECT_FALSE(rewritten(corpus_bin()));
  EXPECT_FALSE(fs::exists(second / ".tolvar" / "kb-index" / "corpus"));
}

TEST_F(IndexBuild, UnchangedCorpusHandsOutTheSameIndexWithItsLookup) {
  const std::shared_ptr<const SearchIndex> first = shared_bm25_index(project(), roots());
  EXPECT_EQ(shared_bm25_index(project(), roots()), first);
  EXPECT_EQ(first->lookup, build_term_lookup(first->index.term_map));
  ASSERT_TRUE(find_posting(first->index, first->lookup, stem_word("installer")) != nullptr);

  // A change to the corpus hands out a new index, with a lookup of its own.
  write_file(kb() / "api.md", "# API\n\n## Paging\nCursor paging.\n");
  const std::shared_ptr<const SearchIndex> second = shared_bm25_index(project(), roots());
  EXPECT_NE(second, first);
  EXPECT_TRUE(find_posting(second->index, second->lookup, "cursor") != nullptr);
  EXPECT_FALSE(find_posting(second->index, second->lookup, stem_word("retries")) != nullptr);
  EXPECT_TRUE(find_posting(first->index, first->lookup, stem_word("retries")) != nullptr);  // what a caller still holds stays whole
}

TEST_F(IndexBuild, EditedDocumentRebuildsTheCorpusAndKeepsOneStoredIndex) {
  build();
  const fs::path older = corpus_bin();
  write_file(kb() / "api.md", "# API\n\n## Paging\nCursor paging.\n");
  const Bm25Index index = build();
  EXPECT_EQ(paths_of(index), (std::vector<std::string>{"api.md#Paging", "guides/setup.md#Install"}));
  EXPECT_EQ(read_file(corpus_sig()), corpus_signature_now());
  EXPECT_EQ(decode_bm25_binary(read_file(corpus_bin())), index);
  EXPECT_NE(corpus_bin(), older);
  EXPECT_FALSE(fs::exists(older));
}

// An edit of the same size whose modification time is set back, as
// `touch -d` does, still rebuilds the corpus part, and the digests kept for
// the next process answer to the new text.
TEST_F(IndexBuild, AnEditKeepingSizeAndModificationTimeStillRebuilds) {
  build();
  const fs::path doc = kb() / "api.md";
  const auto written = fs::last_write_time(doc);
  const std::string before = read_file(doc);
  std::string after = before;
  after.replace(after.find("Errors"), 6, "Paging");
  ASSERT_EQ(after.size(), before.size());
  write_file(doc, after);
  fs::last_write_time(doc, written);
  const Bm25Index index = build();
  EXPECT_EQ(paths_of(index), (std::vector<std::string>{"api.md#Paging", "guides/setup.md#Install"}));
  EXPECT_EQ(read_file(corpus_sig()), corpus_signature_now());
  const std::vector<fs::path> tables = files_ending(shared_dir(), "digests.tsv");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(FileDigestCache().signature({kb() / "api.md", kb() / "guides" / "setup.md"}, {kb()}, tables.front()),
            corpus_signature_now());
}

// What a new process finds of the corpus files' digests is the table beside
// the corpus part: a digest planted there under the file's own stamp is what
// its signature holds, so the file was not read again.
TEST_F(IndexBuild, ANewProcessTakesTheCorpusDigestsFromTheTable) {
  build();
  const std::vector<fs::path> tables = files_ending(shared_dir(), "digests.tsv");
  ASSERT_EQ(tables.size(), 1u);
  const std::string signature = read_file(corpus_sig());
  const std::size_t at = signature.find("api.md\t");
  ASSERT_NE(at, std::string::npos);
  const std::string digest = signature.substr(at + 7, 16);
  std::string table = read_file(tables.front());
  ASSERT_NE(table.find(digest), std::string::npos);
  table.replace(table.find(digest), digest.size(), std::string(16, 'a'));
  write_file(tables.front(), table);

  forget_process_indexes();
  build();
  EXPECT_NE(read_file(corpus_sig()).find("api.md\taaaaaaaaaaaaaaaa"), std::string::npos);
  EXPECT_NE(read_file(corpus_sig()), corpus_signature_now());
}

TEST_F(IndexBuild, NewLearnedNoteRebuildsOnlyTheProjectsPartAndIsMarkedLearned) {
  build();
  age_stored_files();
  write_file(learned() / "lesson.md", "# Lesson\n\nAlways retry idempotent calls with the installer.\n");
  const Bm25Index index = build();
  EXPECT_EQ(paths_of(index),
            (std::vector<std::string>{"api.md#Errors", "guides/setup.md#Install", "lesson.md#Overview"}));
  EXPECT_FALSE(index.chunks[0].meta.is_learned);
  EXPECT_FALSE(index.chunks[1].meta.is_learned);
  EXPECT_TRUE(index.chunks[2].meta.is_learned);
  EXPECT_FALSE(rewritten(corpus_bin()));
  EXPECT_TRUE(rewritten(bin()));
  EXPECT_EQ(read_file(sig()), lesson_signature_now());
  // The note ranks beside the corpus: a term both hold counts both.
  std::vector<std::uint64_t> found;
  for (const ScoredChunk& hit : score_query(index, "installer", 5)) found.push_back(hit.chunk);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(IndexBuild, InvalidateDeletesTheProjectsSignatureAndOnlyItsPartRebuilds) {
  write_file(learned() / "lesson.md", "# Lesson\n\nRetry.\n");
  const Bm25Index first = build();
  age_stored_files();
  invalidate_bm25_index(project());
  EXPECT_FALSE(fs::exists(sig()));
  EXPECT_EQ(build(), first);
  EXPECT_TRUE(rewritten(bin()));
  EXPECT_FALSE(rewritten(corpus_bin()));
  EXPECT_EQ(read_file(sig()), lesson_signature_now());
  // Nothing to delete is no failure.
  invalidate_bm25_index(project());
  invalidate_bm25_index(project());
  invalidate_bm25_index(dir_path() / "no-such-project");
}

// The user's copy of a lesson set: another project with the same notes
// decodes it (here a planted index of other content under the same
// signature shows that nothing was built), and a changed note builds anew.
TEST_F(IndexBuild, ALessonSetIsBuiltOnceForTheUserAndAgainWhenANoteChanges) {
  write_file(learned() / "lesson.md", "# Lesson\n\nRetry.\n");
  build();
  const std::vector<fs::path> copies = files_ending(home() / ".tolvar" / "kb-lessons", ".bin");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(files_ending(home() / ".tolvar" / "kb-lessons", ".sig").at(0)), lesson_signature_now());
  Chunk planted;
  planted.meta.path = "planted.md";
  planted.meta.section = "Kept";
  planted.meta.is_learned = true;
  planted.tokens = {"kept"};
  write_file(copies[0], encode_bm25_binary(build_postings({planted})));

  forget_process_indexes();
  const fs::path second = dir_path() / "second";
  fs::create_directories(second);
  EXPECT_EQ(paths_of(build_bm25_index(second, roots())),
            (std::vector<std::string>{"api.md#Errors", "guides/setup.md#Install", "planted.md#Kept"}));

  write_file(learned() / "lesson.md", "# Lesson\n\nBack off.\n");
  invalidate_bm25_index(second);
  const fs::path third = dir_path() / "third";
  fs::create_directories(third);
  EXPECT_EQ(paths_of(build_bm25_index(third, roots())),
            (std::vector<std::string>{"api.md#Errors", "guides/setup.md#Install", "lesson.md#Overview"}));
  EXPECT_EQ(files_ending(home() / ".tolvar" / "kb-lessons", ".bin").size(), 2u);
}

// Stored files that must not be trusted, each written under a matching
// signature, in the user's corpus part and in the project's lesson part:
// the next call rebuilds and stores a sound index again.
struct BadStore {
  std::string name;
  bool corpus_part;
  std::string (*content)(const std::string& good);
};

class IndexBuildRebuilds : public IndexBuild, public ::testing::WithParamInterface<BadStore> {};

TEST_P(IndexBuildRebuilds, WhenTheStoredIndexCannotBeTrusted) {
  write_file(learned() / "lesson.md", "# Lesson\n\nRetry.\n");
  const Bm25Index first = build();
  const fs::path stored = GetParam().corpus_part ? corpus_bin() : bin();
  const std::string good = read_file(stored);
  write_file(stored, GetParam().content(good));
  age_stored_files();
  EXPECT_EQ(build(), first);
  EXPECT_TRUE(rewritten(stored));
  EXPECT_EQ(read_file(stored), good);
}

std::string torn(const std::string& good) { return good.substr(0, good.size() / 2); }
std::string emptied(const std::string&) { return std::string(); }
// One bit of one byte in the middle of the stored file: a posting, a text or
// a count read later would be wrong.
std::string flipped_byte(const std::string& good) {
  std::string damaged = good;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
  return damaged;
}
std::string doc_past_chunks(const std::string&) {
  Chunk chunk;
  chunk.meta.path = "x.md";
  chunk.tokens = {"w"};
  Bm25Index index = build_postings({chunk});
  index.postings[0].docs[0].doc = 1;  // one chunk only
  return encode_bm25_binary(index);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexBuildRebuilds,
                         ::testing::Values(BadStore{"corpus_torn", true, torn}, BadStore{"corpus_empty", true, emptied},
                                           BadStore{"corpus_flipped_byte", true, flipped_byte},
                                           BadStore{"corpus_doc_past_chunks", true, doc_past_chunks},
                                           BadStore{"lessons_torn", false, torn},
                                           BadStore{"lessons_flipped_byte", false, flipped_byte},
                                           BadStore{"lessons_doc_past_chunks", false, doc_past_chunks}),
                         [](const auto& info) { return info.param.name; });

TEST_F(IndexBuild, MissingIndexUnderAMatchingSignatureRebuilds) {
  const Bm25Index first = build();
  const fs::path stored = corpus_bin();
  fs::remove(stored);
  EXPECT_EQ(build(), first);
  EXPECT_TRUE(fs::exists(stored));
}

TEST_F(IndexBuild, SignatureWithATrailingLineFeedNoLongerMatches) {
  build();
  write_file(corpus_sig(), read_file(corpus_sig()) + "\n");
  age_stored_files();
  build();
  EXPECT_TRUE(rewritten(corpus_bin()));
  EXPECT_EQ(read_file(corpus_sig()), corpus_signature_now());
}

TEST_F(IndexBuild, FailedIndexWriteLeavesTheSignatureAndStillReturnsTheIndex) {
  write_file(learned() / "lesson.md", "# Lesson\n\nRetry.\n");
  fs::create_directories(bin());  // a directory where the file should go
  write_file(sig(), "older");
  const Bm25Index index = build();
  EXPECT_EQ(index.chunks.size(), 3u);
  EXPECT_EQ(read_file(sig()), "older");
}

TEST_F(IndexBuild, FileThatIsNotUtf8GivesNoChunksAndNoRebuildEveryCall) {
  write_file(kb() / "binary.md", "# Bad\n\xFF\xFE\n");
  const Bm25Index first = build();
  EXPECT_EQ(paths_of(first), (std::vector<std::string>{"api.md#Errors", "guides/setup.md#Install"}));
  EXPECT_NE(read_file(corpus_sig()).find("binary.md\t"), std::string::npos);
  age_stored_files();
  build();
  EXPECT_FALSE(rewritten(corpus_bin()));
}

TEST_F(IndexBuild, KnowledgeInsideTheProjectIsIndexedInTheProject) {
  write_file(project() / "knowledge" / "own.md", "# Own\n\n## Notes\nThe project's own guide.\n");
  const std::vector<fs::path> own_roots = {project() / "knowledge", learned()};
  const Bm25Index index = build_bm25_index(project(), own_roots);
  EXPECT_EQ(paths_of(index), std::vector<std::string>{"own.md#Notes"});
  const std::vector<fs::path> stored = files_ending(project() / ".tolvar" / "kb-index" / "corpus", ".bin");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(decode_bm25_binary(read_file(stored[0])), index);
  EXPECT_TRUE(files_ending(shared_dir(), ".bin").empty());
  // The project's tree gains no digest table for its own corpus.
  EXPECT_TRUE(files_ending(project() / ".tolvar", "digests.tsv").empty());
}

TEST_F(IndexBuild, ACorpusRankedAsItsOwnProjectSharesTheUsersIndex) {
  const Bm25Index first = build();
  age_stored_files();
  // The corpus folder given as the project root: the same stored index
  // answers, and nothing is written into the corpus folder.
  EXPECT_EQ(build_bm25_index(kb(), {kb()}), first);
  EXPECT_FALSE(rewritten(corpus_bin()));
  EXPECT_FALSE(fs::exists(kb() / ".tolvar"));
}

TEST(IndexBuildRoots, NoUsableRootGivesAnEmptyIndexThatIsStoredAndLoaded) {
  TempDir dir;
  const ScopedEnv home("HOME", (dir.path() / "home").c_str());
  write_file(dir.path() / "plain-file", "not a directory");
  const std::vector<fs::path> roots = {dir.path() / "missing", dir.path() / "plain-file"};
  const Bm25Index index = build_bm25_index(dir.path(), roots);
  EXPECT_TRUE(index.chunks.empty());
  EXPECT_EQ(index.doc_count, 0u);
  // Both roots lie inside the project: every part is the project's.
  const std::vector<fs::path> corpus = files_ending(dir.path() / ".tolvar/kb-index/corpus", ".sig");
  ASSERT_EQ(corpus.size(), 1u);
  EXPECT_EQ(read_file(corpus[0]), "schema=v5\n");
  EXPECT_EQ(read_file(dir.path() / ".tolvar/kb-index/bm25.sig"), "schema=v5\n");
  EXPECT_EQ(decode_bm25_binary(read_file(dir.path() / ".tolvar/kb-index/bm25.bin")), index);
  EXPECT_EQ(build_bm25_index(dir.path(), {}), index);
}

TEST(IndexBuildRoots, LearnedRootInsideTheKnowledgeRootKeepsItsFilesUnlearned) {
  // A file lies under the first root that holds it: here the outer one.
  const ScopedEnv no_cap(kMaxFilesVariable, nullptr);
  TempDir dir;
  const ScopedEnv home("HOME", (dir.path() / "home").c_str());
  write_file(dir.path() / "kb" / "inner" / "note.md", "Body text.\n");
  const Bm25Index index = build_bm25_index(dir.path() / "p", {dir.path() / "kb", dir.path() / "kb" / "inner"});
  // Walked once per root, so listed twice; both copies come from the outer root.
  ASSERT_EQ(index.chunks.size(), 2u);
  for (const Chunk& chunk : index.chunks) {
    EXPECT_EQ(chunk.meta.path, "inner/note.md");
    EXPECT_FALSE(chunk.meta.is_learned);
  }
}

// Chunks with the given tokens, named by their position.
std::vector<Chunk> chunks_of(const std::vector<std::vector<std::string>>& tokens, std::string_view prefix) {
  std::vector<Chunk> chunks;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    Chunk chunk;
    chunk.meta.path = std::string(prefix) + std::to_string(i) + ".md";
    chunk.tokens = tokens[i];
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

struct MergeCase {
  std::string name;
  std::vector<std::vector<std::string>> corpus;
  std::vector<std::vector<std::string>> lessons;
};

class MergeIndexes : public ::testing::TestWithParam<MergeCase> {};

// The merge of two parts is the index one build over both chunk lists gives,
// field for field and term by term, whether the corpus part is in memory
// (with a lookup of its own term map) or read back from its stored form
// (its postings read as they are asked for).
TEST_P(MergeIndexes, EqualsOneBuildOverBothChunkLists) {
  const std::vector<Chunk> corpus_chunks = chunks_of(GetParam().corpus, "c");
  const std::vector<Chunk> lesson_chunks = chunks_of(GetParam().lessons, "l");
  std::vector<Chunk> all = corpus_chunks;
  all.insert(all.end(), lesson_chunks.begin(), lesson_chunks.end());
  const Bm25Index whole = build_postings(all);
  const PostingLookup whole_lookup = build_term_lookup(whole.term_map);

  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored corpus part" : "corpus part in memory");
    SearchIndex corpus;
    corpus.index = build_postings(corpus_chunks);
    if (stored) {
      std::optional<Bm25Index> read = decode_bm25_binary(encode_bm25_binary(corpus.index));
      ASSERT_TRUE(read);
      ASSERT_TRUE(read->stored);
      corpus.index = std::move(*read);
    }
    corpus.lookup = build_term_lookup(corpus.index.term_map);

    const SearchIndex merged = merge_indexes(corpus, build_postings(lesson_chunks));
    EXPECT_EQ(merged.index, whole);
    if (!stored) {
      EXPECT_EQ(merged.lookup, whole_lookup);
    }
    for (const Posting& posting : whole.postings) {
      const Posting* found = find_posting(merged.index, merged.lookup, posting.term);
      ASSERT_NE(found, nullptr) << posting.term;
      EXPECT_EQ(found->docs, posting.docs) << posting.term;
    }
    EXPECT_EQ(find_posting(merged.index, merged.lookup, "absent"), nullptr);
    for (const std::string query : {"alpha", "beta gamma", "delta", "接口"})
      EXPECT_EQ(bm25_rank(merged.index, merged.lookup, tokenize_text(query), 10),
                bm25_rank(whole, tokenize_text(query), 10))
          << query;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeIndexes,
    ::testing::Values(MergeCase{"no_lessons", {{"alpha", "beta"}, {"beta"}}, {}},
                      MergeCase{"shared_terms", {{"alpha", "beta"}, {"beta", "beta"}}, {{"beta", "alpha", "alpha"}}},
                      MergeCase{"new_terms_sort_into_place", {{"delta", "gamma"}}, {{"zeta", "beta"}, {"alpha", "gamma"}}},
                      MergeCase{"empty_corpus", {}, {{"alpha"}, {"beta", "gamma"}}},
                      MergeCase{"cjk_tokens", {{"接口", "错误"}}, {{"错误", "处理"}, {"接口"}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tolvar::knowledge
