/*
 * Runs refresh_vector_store against a temporary project directory and checks which chunks get
 * embedded, what is returned and what is left on disk. A test builds an index of chunks, passes a
 * scripted embedder, then compares the recorded calls, the returned store and the log with what it
 * expects. State passes from one refresh to the next through the vector store file under the
 * temporary root, so the order of refreshes inside a test matters: an early run fills the cache
 * that a later one reuses or rejects. RefreshEnv must exist before the first refresh, because the
 * embedding source is picked from environment variables.
 */
#include "knowledge/vector_refresh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/regular_file.hpp"
#include "knowledge/embed/encoder_pass.hpp"
#include "knowledge/embed/local_embedder.hpp"
#include "knowledge/embed_model_support.hpp"
#include "knowledge/embed_settings.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::LogCapture;
using test_support::ScopedEnv;
using test_support::TempDir;

// Expected store width. It equals the count of numbers RecordingEmbedder gives per text, so the
// two have to change together.
constexpr std::uint64_t kDim = 4;

// A project with an embedding source on record (an API key, no opt-in, so no
// remote request can go out) and vectors four wide.
struct RefreshEnv {
  // Must stay the first member: members are built in declaration order and home reads root.path().
  // Destruction runs the other way round, so the directory outlives the variable that points at
  // it.
  TempDir root;
  ScopedEnv home{"HOME", root.path().c_str()};
  ScopedEnv model_dir{"TOLVAR_EMBED_MODEL_DIR", nullptr};
  ScopedEnv api_key{"OPENAI_API_KEY", "sk-test"};
  ScopedEnv embed_key{"OPENAI_EMBED_KEY", nullptr};
  ScopedEnv allow{"TOLVAR_ALLOW_CLOUD_EMBED", nullptr};
  ScopedEnv dim{"TOLVAR_EMBED_DIM", "4"};
};

// The path is set before the title because the title is built from it. Title, section and body are
// the three parts of the embedded text, joined by newlines, so chunk("a.md", "Intro", "alpha") is
// embedded as "Title of a.md\nIntro\nalpha".
Chunk chunk(std::string path, std::string section, std::string body) {
  Chunk c;
  c.meta.path = std::move(path);
  c.meta.title = "Title of " + c.meta.path;
  c.meta.section = std::move(section);
  c.body = std::move(body);
  return c;
}

// Fills in the chunks and their count and leaves the other index fields at their defaults. The
// count is read from index.chunks because the parameter has been moved from by then.
Bm25Index index_of(std::vector<Chunk> chunks) {
  Bm25Index index;
  index.chunks = std::move(chunks);
  index.doc_count = index.chunks.size();
  return index;
}

// An embedder that records what it was asked and gives each text a vector
// derived from its length, so reuse and fresh vectors can be told apart.
struct RecordingEmbedder {
  // One entry per batch, not per text, so calls.size() tells how often a refresh went to the
  // embedder and calls[n] which texts it still needed.
  std::vector<std::vector<std::string>> calls;
  // The returned function holds a pointer to this object, so the recorder has to outlive it and
  // stay in place. Calling fn() again gives another function that adds to the same record.
  BatchEmbedder fn() {
    return [this](const std::vector<std::string>& texts) -> std::optional<std::vector<std::vector<float>>> {
      calls.push_back(texts);
      std::vector<std::vector<float>> out;
      // The text length is the first component: "Title of a.md\nIntro\nalpha" has 25 characters
      // and becomes {25, 1, 0, 0.5}.
      for (const std::string& t : texts) out.push_back({static_cast<float>(t.size()), 1.0F, 0.0F, 0.5F});
      return out;
    };
  }
};

// Fails the batch as a whole, which is different from an embedder that answers with too few
// vectors.
BatchEmbedder failing() {
  return [](const std::vector<std::string>&) -> std::optional<std::vector<std::vector<float>>> { return std::nullopt; };
}

// Raw bytes of the store file, for tests that must show a refresh left it unchanged. Comparing
// loaded stores would miss a change of form that decodes to the same values.
std::string file_bytes(const fs::path& root) {
  return files::read_regular_file(vector_store_path(root), files::LinkPolicy::Follow).bytes;
}

// Looks for the text anywhere inside a captured line, so expectations can leave out the parts of
// the message they don't care about.
bool logged(const LogCapture& log, std::string_view text) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

TEST(VectorRefresh, FirstRunEmbedsEveryChunkAndTheSecondReusesThemAll) {
  RefreshEnv env;
  const Bm25Index index = index_of({chunk("a.md", "Intro", "alpha"), chunk("b.md", "Use", "beta body")});
  RecordingEmbedder embedder;
  LogCapture first_log;
  const auto first = refresh_vector_store(env.root.path(), index, embedder.fn());
  ASSERT_TRUE(first.has_value());
  // Both chunks travel in a single batch, so one call is expected for two texts.
  ASSERT_EQ(embedder.calls.size(), 1U);
  EXPECT_EQ(embedder.calls[0], (std::vector<std::string>{"Title of a.md\nIntro\nalpha", "Title of b.md\nUse\nbeta body"}));
  EXPECT_EQ(first->model, embed_model_name());
  EXPECT_EQ(first->dim, kDim);
  EXPECT_EQ(first->corpus_sig, corpus_signature(index.chunks));
  ASSERT_EQ(first->vectors.size(), 2U);
  // chunk_idx is the chunk's position in the index, and body_hash covers the body alone, without
  // title or section.
  EXPECT_EQ(first->vectors[1].chunk_idx, 1U);
  EXPECT_EQ(first->vectors[1].body_hash, hash_body("beta body"));
  EXPECT_TRUE(logged(first_log, "embedding 2 chunk(s) (0 cached, model " + embed_model_name() + ")"));
  EXPECT_TRUE(logged(first_log, "vector store built: 2 vectors"));
  // What the refresh returns and what it saved must be the same store, since the next run starts
  // from the file.
  EXPECT_EQ(load_vector_store(env.root.path()), *first);

  LogCapture second_log;
  // Same index and same file as before. The recorder is shared with the first run, so a call count
  // that stays at 1 means that this run asked for nothing.
  const auto second = refresh_vector_store(env.root.path(), index, embedder.fn());
  EXPECT_EQ(embedder.calls.size(), 1U) << "nothing changed, nothing embedded";
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  // A run with nothing to embed is silent: neither the "embedding" nor the "built" message
  // appears.
  EXPECT_TRUE(second_log.lines().empty());
  EXPECT_EQ(load_vector_store(env.root.path()), *first);
}

TEST(VectorRefresh, AnEditedChunkAloneIsEmbeddedAndAMovedOneKeepsItsVectorAtItsNewPlace) {
  RefreshEnv env;
  RecordingEmbedder embedder;
  ASSERT_TRUE(refresh_vector_store(env.root.path(),
                                   index_of({chunk("a.md", "S", "one"), chunk("b.md", "S", "two"),
                                             chunk("c.md", "S", "three")}),
                                   embedder.fn()));
  // Read now, because the next refresh overwrites the file. In this store b.md is still at
  // position 1.
  const VectorStore before = load_vector_store(env.root.path());

  // b.md moves to the front; c.md's body changes.
  const Bm25Index edited =
      index_of({chunk("b.md", "S", "two"), chunk("a.md", "S", "one"), chunk("c.md", "S", "three, edited")});
  LogCapture log;
  const auto after = refresh_vector_store(env.root.path(), edited, embedder.fn());
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(embedder.calls.size(), 2U);
  // The cached vectors for a.md and b.md are found although their positions changed, so c.md's new
  // text is the whole second batch.
  EXPECT_EQ(embedder.calls[1], (std::vector<std::string>{"Title of c.md\nS\nthree, edited"}));
  EXPECT_TRUE(logged(log, "embedding 1 chunk(s) (2 cached, model " + embed_model_name() + ")"));
  ASSERT_EQ(after->vectors.size(), 3U);
  // Reused vectors first in chunk order, then the fresh one.
  EXPECT_EQ(after->vectors[0].path, "b.md");
  EXPECT_EQ(after->vectors[0].chunk_idx, 0U);
  // b.md went from position 1 to 0: its chunk_idx is rewritten while its vector is carried over
  // from the old store.
  EXPECT_EQ(after->vectors[0].vec, before.vectors[1].vec);
  EXPECT_EQ(after->vectors[1].path, "a.md");
  EXPECT_EQ(after->vectors[1].chunk_idx, 1U);
  EXPECT_EQ(after->vectors[2].path, "c.md");
  EXPECT_EQ(after->vectors[2].chunk_idx, 2U);
  // The signature has to be that of the edited chunks, not the one read from the old file.
  EXPECT_EQ(after->corpus_sig, corpus_signature(edited.chunks));
}

// Using a cached vector must not use it up. The first run stores one vector; the second has two
// identical chunks and gives both of them that vector, under chunk_idx 0 and 1, with the call
// count still 1. A lookup that removed what it found would send the second chunk to the embedder.
TEST(VectorRefresh, TwoChunksWithOneKeyShareOneCachedVector) {
  RefreshEnv env;
  RecordingEmbedder embedder;
  const Bm25Index index = index_of({chunk("a.md", "S", "same"), chunk("a.md", "S", "same")});
  ASSERT_TRUE(refresh_vector_store(env.root.path(), index_of({chunk("a.md", "S", "same")}), embedder.fn()));
  const auto store = refresh_vector_store(env.root.path(), index, embedder.fn());
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(embedder.calls.size(), 1U);
  ASSERT_EQ(store->vectors.size(), 2U);
  EXPECT_EQ(store->vectors[0].vec, store->vectors[1].vec);
  EXPECT_EQ(store->vectors[1].chunk_idx, 1U);
}

TEST(VectorRefresh, AStoreOfAnotherModelIsEmbeddedAnewAndKeptOnDiskWhenThatFails) {
  RefreshEnv env;
  const Bm25Index index = index_of({chunk("a.md", "S", "one")});
  RecordingEmbedder embedder;
  ASSERT_TRUE(refresh_vector_store(env.root.path(), index, embedder.fn()));

  VectorStore other = load_vector_store(env.root.path());
  // Only the model name is changed; path, section, body hash and vector would all still match. The
  // second call is therefore down to the name alone.
  other.model = "another-model";
  save_vector_store(other, env.root.path());
  ASSERT_TRUE(refresh_vector_store(env.root.path(), index, embedder.fn()));
  EXPECT_EQ(embedder.calls.size(), 2U) << "another model's vectors are not reused";

  // The refresh above wrote the store back under the current model, so the foreign name has to be
  // put in again before the failure case.
  VectorStore again = load_vector_store(env.root.path());
  again.model = "another-model";
  save_vector_store(again, env.root.path());
  const std::string on_disk = file_bytes(env.root.path());
  LogCapture log;
  // With no vector to reuse and none gained there is no store to return. The old file stays byte
  // for byte, so a failed attempt doesn't cost the vectors of the other model.
  EXPECT_FALSE(refresh_vector_store(env.root.path(), index, failing()).has_value());
  EXPECT_TRUE(logged(log, "batch embedding failed — vector store left 0 cached entries, BM25 will dominate"));
  EXPECT_EQ(file_bytes(env.root.path()), on_disk);
}

TEST(VectorRefresh, AModelWhoseWidthIsNotTheConfiguredOneKeepsItsVectorsRunAfterRun) {
  RefreshEnv env;
  // The remote model gives 4-wide vectors whatever width is configured.
  ScopedEnv configured("TOLVAR_EMBED_DIM", "1536");
  const Bm25Index index = index_of({chunk("a.md", "S", "one"), chunk("b.md", "T", "two")});
  RecordingEmbedder embedder;
  const auto first = refresh_vector_store(env.root.path(), index, embedder.fn());
  ASSERT_TRUE(first.has_value());
  // The store's width comes from the vectors received, not from the configured 1536.
  EXPECT_EQ(first->dim, 4U);
  ASSERT_EQ(embedder.calls.size(), 1U);

  // If cached vectors were checked against the configured width, 4 would never equal 1536 and each
  // pass would embed the corpus again, raising the call count from 1 to 4.
  for (int run = 0; run < 3; ++run) {
    const auto again = refresh_vector_store(env.root.path(), index, embedder.fn());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->vectors, first->vectors) << "run " << run;
  }
  EXPECT_EQ(embedder.calls.size(), 1U) << "the whole corpus was embedded again";

  // Another model's store is still replaced.
  VectorStore other = load_vector_store(env.root.path());
  other.model = "another-model";
  save_vector_store(other, env.root.path());
  ASSERT_TRUE(refresh_vector_store(env.root.path(), index, embedder.fn()));
  EXPECT_EQ(embedder.calls.size(), 2U);
}

TEST(VectorRefresh, AModelThatStartsGivingAnotherWidthReplacesTheOlderVectors) {
  RefreshEnv env;
  const Bm25Index before = index_of({chunk("a.md", "S", "one"), chunk("b.md", "T", "two")});
  RecordingEmbedder embedder;
  ASSERT_TRUE(refresh_vector_store(env.root.path(), before, embedder.fn()));
  // Gives one 8-wide vector per text, so the count is right and the width is the one thing that
  // differs from the cache.
  const BatchEmbedder wider = [](const std::vector<std::string>& texts) -> std::optional<std::vector<std::vector<float>>> {
    return std::vector<std::vector<float>>(texts.size(), std::vector<float>(8, 0.25F));
  };
  // a.md is unchanged and has a cached 4-wide vector, while b.md has to be embedded and comes back
  // 8 wide. Search compares a query against one store width, so the two must not end up side by
  // side.
  const Bm25Index edited = index_of({chunk("a.md", "S", "one"), chunk("b.md", "T", "two, edited")});
  const auto mixed = refresh_vector_store(env.root.path(), edited, wider);
  ASSERT_TRUE(mixed.has_value());
  // Checks that no 4-wide vector is left. A failure prints the path of the chunk that kept one.
  for (const StoredVector& v : mixed->vectors) EXPECT_EQ(v.vec.size(), 8U) << v.path;
}

TEST(VectorRefresh, AFailedEmbeddingKeepsTheReusableVectors) {
  RefreshEnv env;
  std::vector<Chunk> chunks;
  // The bodies are all alike, but the paths differ, so these are ten separate cache keys.
  for (int i = 0; i < 10; ++i) chunks.push_back(chunk("doc" + std::to_string(i) + ".md", "S", "body"));
  RecordingEmbedder embedder;
  // The vector is copied into the index here, because it is extended and used again below.
  ASSERT_TRUE(refresh_vector_store(env.root.path(), index_of(chunks), embedder.fn()));

  chunks.push_back(chunk("new.md", "S", "fresh"));
  LogCapture log;
  const auto store = refresh_vector_store(env.root.path(), index_of(chunks), failing());
  ASSERT_TRUE(store.has_value());
  // new.md gets no entry: ten vectors for eleven chunks.
  EXPECT_EQ(store->vectors.size(), 10U);
  // The signature covers all eleven chunks although one has no vector, so a matching signature
  // doesn't prove that the store is complete.
  EXPECT_EQ(store->corpus_sig, corpus_signature(chunks));
  EXPECT_TRUE(logged(log, "batch embedding failed — vector store left 10 cached entries, BM25 will dominate"));
  // The reduced store is saved too, unlike the case with nothing cached, where the file is left
  // alone.
  EXPECT_EQ(load_vector_store(env.root.path()), *store);
}

TEST(VectorRefresh, AWrongNumberOfVectorsIsDiscarded) {
  RefreshEnv env;
  // Needs at least one text: the size is unsigned, so 0 - 1 would wrap round. Here two texts give
  // one vector.
  const BatchEmbedder short_by_one = [](const std::vector<std::string>& texts) {
    return std::optional(std::vector<std::vector<float>>(texts.size() - 1, std::vector<float>(kDim, 1.0F)));
  };
  LogCapture log;
  // With one vector for two chunks there is no telling which chunk it belongs to, so it is
  // dropped. Nothing was cached either, which is why no store is returned and no file appears.
  EXPECT_FALSE(refresh_vector_store(env.root.path(), index_of({chunk("a.md", "S", "1"), chunk("b.md", "S", "2")}),
                                    short_by_one)
                   .has_value());
  EXPECT_TRUE(logged(log, "embedding count mismatch (1 != 2) — discarding new vectors, keeping cache"));
  EXPECT_FALSE(fs::exists(vector_store_path(env.root.path())));
}

TEST(VectorRefresh, NothingIsReadOrWrittenWithoutASourceOrWithoutChunks) {
  RefreshEnv env;
  RecordingEmbedder embedder;
  // Seeds a file that matches neither the model nor the corpus, so a refresh that went ahead would
  // have a reason to rewrite it.
  save_vector_store(VectorStore{"m", 4, {}, "sig"}, env.root.path());
  const std::string on_disk = file_bytes(env.root.path());
  EXPECT_FALSE(refresh_vector_store(env.root.path(), index_of({}), embedder.fn()).has_value());
  {
    // Lives in its own block so that the key is missing for this one call. Handing in an embedder
    // doesn't count as a source: without the key the refresh gives none before asking it.
    ScopedEnv no_key("OPENAI_API_KEY", nullptr);
    EXPECT_FALSE(refresh_vector_store(env.root.path(), index_of({chunk("a.md", "S", "x")}), embedder.fn()));
  }
  EXPECT_TRUE(embedder.calls.empty());
  EXPECT_EQ(file_bytes(env.root.path()), on_disk);
}

TEST(VectorRefresh, WithAKeyButNoUsableSourceTheDefaultEmbedderGivesNothing) {
  // An API key makes embeddings look available, but without the opt-in and
  // without a local model no source can embed: no request, the warning, no file.
  RefreshEnv env;
  LogCapture log;
  // No embedder is passed, so the default one runs. Its failure takes the same path as failing(),
  // with the same warning.
  EXPECT_FALSE(refresh_vector_store(env.root.path(), index_of({chunk("a.md", "S", "x")})).has_value());
  EXPECT_TRUE(logged(log, "batch embedding failed — vector store left 0 cached entries"));
  EXPECT_FALSE(fs::exists(vector_store_path(env.root.path())));
}

TEST(VectorRefresh, AStopDuringTheEmbeddingGivesNoneAndLeavesTheFileAsItWas) {
  RefreshEnv env;
  const Bm25Index index = index_of({chunk("a.md", "Intro", "alpha"), chunk("b.md", "Use", "beta body")});
  RecordingEmbedder embedder;
  // Stores a vector for the first chunk alone, so the next run has one cached chunk and one to
  // embed, and there is a file that could be overwritten.
  ASSERT_TRUE(refresh_vector_store(env.root.path(), index_of({index.chunks[0]}), embedder.fn()).has_value());
  const std::string on_disk = file_bytes(env.root.path());

  std::stop_source source;
  // Requests the stop and then still answers with good vectors. The missing result is thus due to
  // the stop and not to a failed batch, which would have returned the cached vector.
  const BatchEmbedder stopping = [&](const std::vector<std::string>& texts) {
    source.request_stop();
    return embedder.fn()(texts);
  };
  LogCapture log;
  EXPECT_FALSE(refresh_vector_store(env.root.path(), index, stopping, source.get_token()).has_value());
  EXPECT_EQ(file_bytes(env.root.path()), on_disk);
  EXPECT_FALSE(logged(log, "vector store built"));
}

TEST(VectorRefresh, TheLocalModelGivesTheOneCoreVectorsInChunkOrderAndCountsItsProgress) {
  if (!test_support::embed::numpy_available()) GTEST_SKIP() << "needs /usr/bin/python3 with numpy";
  RefreshEnv env;
  // Without the key the model directory set below is what makes embedding available.
  ScopedEnv no_key("OPENAI_API_KEY", nullptr);
  ScopedEnv local_dim("TOLVAR_EMBED_DIM", nullptr);
  const fs::path dir = test_support::embed::model_dir({"--max-pos", "64"});
  ScopedEnv model("TOLVAR_EMBED_MODEL_DIR", dir.c_str());
  std::vector<Chunk> chunks;
  // Nineteen chunks over five paths: doc0.md holds numbers 0, 5, 10 and 15. Section and body carry
  // the number, so the keys stay distinct although paths repeat.
  for (int i = 0; i < 19; ++i)
    chunks.push_back(chunk("doc" + std::to_string(i % 5) + ".md", "Part " + std::to_string(i),
                           "retrieval embedding body number " + std::to_string(i)));
  const Bm25Index index = index_of(chunks);

  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  // The empty embedder selects the default one, which finds the local model here. The lock keeps
  // the record intact if progress is reported from more than one thread.
  const auto store = refresh_vector_store(env.root.path(), index, {}, [&](std::size_t done, std::size_t total) {
    const std::lock_guard lock(mutex);
    seen.emplace_back(done, total);
  });
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->vectors.size(), chunks.size());

  const embed::LocalEmbedder one_core = embed::load_local_model(dir);
  std::vector<std::string> texts;
  for (const Chunk& c : chunks) texts.push_back(chunk_embedding_text(c));
  // The reference run uses one worker and the prefix "passage: " on each text; the refresh must
  // have used the same prefix for the vectors to agree.
  const auto expected = embed::embed_each(one_core, "passage: ", texts, embed::EmbedControl{.workers = 1});
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(store->vectors[i].chunk_idx, i);
    ASSERT_TRUE(expected[i].has_value()) << i;
    // Exact float equality, with no tolerance: spreading the work over cores must not change a
    // single value.
    EXPECT_EQ(store->vectors[i].vec, *expected[i]) << i;
  }
  ASSERT_EQ(seen.size(), chunks.size());
  // Progress has to arrive as (1, 19), (2, 19) up to (19, 19), with no step skipped, repeated or
  // out of order.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::make_pair(i + 1, chunks.size()));
}

}  // namespace
}  // namespace tolvar::knowledge
