// The local model end to end: the vector store refreshed from a keyword index
// with a generated model, and retrieval fusing the vector ranking.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "embed_model_support.hpp"
#include "knowledge/embeddings.hpp"
#include "knowledge/index_build.hpp"
#include "knowledge/retrieve.hpp"
#include "knowledge/vector_refresh.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::LogCapture;
using test_support::ScopedEnv;
using test_support::TempDir;

// Builds a three-document corpus under a temporary HOME, indexes it by keyword, fills a vector
// store from that index, and checks retrieval with and without the vector ranking. The steps
// depend on each other: the environment must be set before the first refresh, and the index must
// exist before the store, which is compared with its chunks. A vector read back from the store
// later serves as the query vector, so the expected hit does not hang on where the model places
// the query text.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  test_support::write_file(path, text);
}

bool any_line_holds(const LogCapture& log, std::string_view text) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

TEST(EmbedHybrid, TheGeneratedModelFillsTheStoreAndRetrievalFusesItsRanking) {
  if (!test_support::embed::numpy_available()) GTEST_SKIP() << "numpy is not installed for /usr/bin/python3";
  TempDir root;
  ScopedEnv home("HOME", root.path().c_str());
  ScopedEnv model("TOLVAR_EMBED_MODEL_DIR", test_support::embed::model_dir({}).c_str());
  // The dimension and both API keys are overridden so that values from the caller's shell cannot
  // reach the test; the width of 64 expected below then has to come from the generated model.
  ScopedEnv dim("TOLVAR_EMBED_DIM", nullptr);
  ScopedEnv api_key("OPENAI_API_KEY", nullptr);
  ScopedEnv embed_key("OPENAI_EMBED_KEY", nullptr);

  const fs::path corpus = root.path() / "knowledge";
  write(corpus / "api" / "rest.md", "# REST naming\n\n## Resources\n\nUse plural nouns for collections of users.\n");
  write(corpus / "db" / "index.md", "# Database indexes\n\n## Covering\n\nA covering index answers a query alone.\n");
  write(corpus / "ui" / "colour.md", "# Colour tokens\n\n## Dark mode\n\nSurface and text tokens flip at night.\n");
  const Bm25Index index = build_bm25_index(root.path(), {corpus});
  // A lower bound, because a document may be split into more than one chunk.
  ASSERT_GE(index.chunks.size(), 3U);

  LogCapture first_log;
  const auto store = refresh_vector_store(root.path(), index);
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->dim, 64U);
  EXPECT_EQ(store->corpus_sig, corpus_signature(index.chunks));
  ASSERT_EQ(store->vectors.size(), index.chunks.size());
  EXPECT_TRUE(any_line_holds(first_log, "vector store built"));

  // The log is the evidence here: the returned store alone would not show whether its vectors were
  // reused or computed again.
  LogCapture second_log;
  ASSERT_TRUE(refresh_vector_store(root.path(), index).has_value());
  EXPECT_FALSE(any_line_holds(second_log, "embedding ")) << "an unchanged corpus embeds nothing";

  const auto query = embed_query("covering index");
  ASSERT_TRUE(query.has_value());
  EXPECT_EQ(query->size(), 64U);

  // The colour chunk shares no word with the query; only the vector side,
  // asked with that chunk's own stored vector, can bring it in.
  const auto colour = std::find_if(store->vectors.begin(), store->vectors.end(),
                                   [](const StoredVector& v) { return v.path.find("colour") != std::string::npos; });
  // Must be an ASSERT, as the iterator is dereferenced in the last check.
  ASSERT_NE(colour, store->vectors.end());
  const auto has_colour = [](const std::vector<KnowledgeHit>& hits) {
    return std::any_of(hits.begin(), hits.end(),
                       [](const KnowledgeHit& h) { return h.chunk.meta.path.find("colour") != std::string::npos; });
  };
  // The option sets differ only in hybrid; the keyword-only search is the control for the hybrid
  // one.
  RetrieveOptions keyword_only{.enabled = true, .top_k = 6, .hybrid = false};
  RetrieveOptions hybrid{.enabled = true, .top_k = 6, .hybrid = true};
  EXPECT_FALSE(has_colour(retrieve(root.path(), corpus, keyword_only, "covering index")));
  EXPECT_TRUE(has_colour(retrieve(root.path(), corpus, hybrid, "covering index", RetrievalPhase::Research, colour->vec)));
}

}  // namespace
}  // namespace tolvar::knowledge
