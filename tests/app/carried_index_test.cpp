// The corpus index the program carries answers a fresh home's first
// retrieval over the staged corpus, as a build over the same files would.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/knowledge/bundle.hpp"
#include "app/knowledge/staging.hpp"
#include "knowledge/bm25.hpp"
#include "knowledge/corpus_walk.hpp"
#include "knowledge/index_binary.hpp"
#include "knowledge/index_build.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::knowledge {
namespace {

namespace fs = std::filesystem;
namespace kb = tolvar::knowledge;

// The last query is Chinese, so the comparison also covers text outside ASCII. A new entry must
// match something in the corpus, because the test rejects an empty ranking.
const std::vector<std::string> kQueries = {"jwt refresh token rotation", "database migration rollback",
                                           "accessibility contrast", "rate limiting api", "部署 回滚"};

// Keeps the order of kQueries, so element i belongs to kQueries[i]; the test relies on that when
// it names the query that failed.
std::vector<std::vector<kb::ScoredChunk>> rankings(const kb::SearchIndex& searchable) {
  std::vector<std::vector<kb::ScoredChunk>> out;
  for (const std::string& query : kQueries)
    out.push_back(kb::score_query(searchable.index, searchable.lookup, query, 8));
  return out;
}

TEST(CarriedCorpusIndex, AFreshHomesFirstRetrievalTakesItAndRanksAsABuildWould) {
  const test_support::TempDir scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path project = scratch.path() / "project";
  for (const fs::path& dir : {home, project}) fs::create_directories(dir);
  const test_support::ScopedEnv home_env("HOME", home.c_str());
  const test_support::ScopedEnv no_dir("TOLVAR_KNOWLEDGE_DIR", nullptr);
  const test_support::ScopedEnv no_cap(kb::kMaxFilesVariable, nullptr);

  ensure_staged();
  const fs::path staged = home / ".tolvar" / "knowledge";
  ASSERT_TRUE(fs::is_directory(staged));
  // Clears what the process already holds, so the retrieval below has to obtain its index afresh
  // under this HOME.
  kb::forget_process_indexes();
  const std::shared_ptr<const kb::SearchIndex> taken = kb::shared_bm25_index(project, {staged});
  EXPECT_EQ(taken->corpus.origin, kb::PartOrigin::Prebuilt);
  EXPECT_EQ(taken->corpus.signature, embedded_corpus_index().signature);

  // A build over a copy of the same files, with nothing carried or stored.
  const fs::path other_home = scratch.path() / "other-home";
  fs::create_directories(other_home / "corpus");
  // A true result means the extraction failed, and without the files the build below would have
  // nothing to compare.
  ASSERT_FALSE(extract_bundle_dir(embedded_knowledge_tree(), other_home / "corpus"));
  const test_support::ScopedEnv other_home_env("HOME", other_home.c_str());
  // Offering an empty index withdraws the carried one, which forces a build. The offer is
  // process-wide and has no scope object to undo it, so it is put back right after the build.
  kb::offer_prebuilt_corpus_index({});
  kb::forget_process_indexes();
  const std::shared_ptr<const kb::SearchIndex> built = kb::shared_bm25_index(project, {other_home / "corpus"});
  kb::offer_prebuilt_corpus_index(embedded_corpus_index());
  EXPECT_EQ(built->corpus.origin, kb::PartOrigin::Built);
  // The two corpora lie in different directories, so equal signatures also show that the location
  // plays no part.
  EXPECT_EQ(built->corpus.signature, taken->corpus.signature);
  EXPECT_EQ(taken->index.chunks, built->index.chunks);
  const std::vector<std::vector<kb::ScoredChunk>> ranked = rankings(*taken);
  // Two empty rankings would compare equal, so each must hold something first.
  for (std::size_t i = 0; i < ranked.size(); ++i) EXPECT_FALSE(ranked[i].empty()) << kQueries[i];
  EXPECT_EQ(ranked, rankings(*built));
  kb::forget_process_indexes();
}

}  // namespace
}  // namespace tolvar::app::knowledge
