/*
 * Keeps and searches embedding vectors for a chunk list whose first part is the shared corpus and
 * whose remainder belongs to the project. Refreshing handles the corpus part, then the project's
 * store, with a stop check between them. Searching scores both parts against the query, shifts
 * project positions behind the corpus chunks and merges all matches into one ranking. Both
 * directions split the list through the same helpers and use the same source identity, so stored
 * positions keep their meaning.
 */
#include "knowledge/hybrid_vectors.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/log.hpp"
#include "knowledge/embeddings.hpp"

namespace tolvar::knowledge {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kHybridLog = "tolvar_knowledge::index";

// The recorded count is capped by the chunks present: with a count of 500 and 420 chunks, all 420
// are corpus and the project part is empty. The span points into `searchable`, which must outlive
// it.
std::span<const Chunk> corpus_part_chunks(const SearchIndex& searchable) {
  const std::vector<Chunk>& chunks = searchable.index.chunks;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(searchable.corpus.chunk_count, chunks.size()));
  return std::span<const Chunk>(chunks).first(count);
}

// Starts exactly where the corpus part ends, so the two parts neither overlap nor leave a gap. The
// chunks are copied, unlike the corpus span.
std::vector<Chunk> project_part_chunks(const SearchIndex& searchable) {
  const std::vector<Chunk>& chunks = searchable.index.chunks;
  const std::size_t from = corpus_part_chunks(searchable).size();
  return std::vector<Chunk>(chunks.begin() + static_cast<std::ptrdiff_t>(from), chunks.end());
}

}  // namespace

HybridVectorsRefresh refresh_hybrid_vectors(const fs::path& project_root, const SearchIndex& searchable,
                                            std::stop_token stop, const RefreshProgress& progress) {
  const std::optional<std::string> identity = embedding_source_identity();
  if (!identity) return {};
  // Captures `stop` by reference, which holds because the embedder is used only within the call
  // below.
  const BatchEmbedder embed = [&](const std::vector<std::string>& texts) { return embed_batch(texts, stop); };
  return refresh_hybrid_vectors(project_root, searchable, embed, *identity, stop, progress);
}

HybridVectorsRefresh refresh_hybrid_vectors(const fs::path& project_root, const SearchIndex& searchable,
                                            const BatchEmbedder& embed, std::string_view source_identity,
                                            std::stop_token stop, const RefreshProgress& progress) {
  HybridVectorsRefresh result;
  const std::span<const Chunk> corpus = corpus_part_chunks(searchable);
  // Without a place for the corpus vectors the outcome stays Skipped, and the project's part is
  // still refreshed.
  if (const std::optional<CorpusVectorsPlace> place =
          corpus_vectors_place(searchable.corpus, corpus, source_identity)) {
    const CorpusVectorsBuild built = build_corpus_vectors(*place, corpus, embed, stop, progress);
    result.corpus = built.outcome;
    result.corpus_embedded = built.embedded;
  }
  if (stop.stop_requested()) return result;

  const std::vector<Chunk> own = project_part_chunks(searchable);
  if (own.empty()) return result;
  std::size_t done = 0;
  // Wraps the embedder to report progress around each call. When embedding yields nothing, the
  // closing report is left out, so failed texts are not shown as done.
  const BatchEmbedder counted = [&](const std::vector<std::string>& texts) {
    if (progress) progress(done, texts.size());
    auto vectors = embed(texts);
    if (vectors && progress) progress(done = texts.size(), texts.size());
    return vectors;
  };
  // The label passed here is the one the search compares with `store.model`; both must be derived
  // from the identity in the same way or the store is ignored.
  result.own =
      refresh_vector_store(project_root, own, embedding_source_label(source_identity), counted, std::move(stop));
  if (!result.own) log::info(kHybridLog, "the project's own vectors were not refreshed");
  return result;
}

std::vector<VectorMatch> search_hybrid_vectors(const fs::path& project_root, const SearchIndex& searchable,
                                               std::span<const float> query, std::uint64_t k) {
  const std::optional<std::string> identity = embedding_source_identity();
  // A missing source becomes an empty identity instead of an early return, because a store over
  // the whole chunk list can still answer without one.
  return search_hybrid_vectors(project_root, searchable, query, k, identity.value_or(std::string()));
}

std::vector<VectorMatch> search_hybrid_vectors(const fs::path& project_root, const SearchIndex& searchable,
                                               std::span<const float> query, std::uint64_t k,
                                               std::string_view source_identity) {
  if (k == 0 || query.empty()) return {};
  const VectorStore store = load_vector_store(project_root);
  // A store over the whole chunk list, as projects kept before the corpus's
  // vectors were shared, still ranks until the next refresh replaces it.
  if (!store.vectors.empty() && store.corpus_sig == corpus_signature(searchable.index.chunks))
    return search_vectors(store, query, k);
  if (source_identity.empty()) return {};
  std::vector<VectorMatch> matches;
  const std::span<const Chunk> corpus = corpus_part_chunks(searchable);
  if (const std::optional<CorpusVectorsPlace> place =
          corpus_vectors_place(searchable.corpus, corpus, source_identity)) {
    const std::shared_ptr<const CorpusVectors> vectors = load_corpus_vectors(*place);
    // Vectors of another width cannot be compared with the query, so the corpus part then adds no
    // matches, while the project's store is still tried.
    if (vectors && vectors->dim == query.size()) {
      matches.reserve(static_cast<std::size_t>(vectors->present_count));
      for (std::uint64_t i = 0; i < vectors->chunk_count; ++i)
        if (const std::span<const float> vec = vectors->vector(i); !vec.empty())
          matches.push_back({static_cast<std::uint32_t>(i), cosine_similarity(vec, query)});
    }
  }
  const std::vector<Chunk> own = project_part_chunks(searchable);
  if (!own.empty()) {
    // Stored positions mean something only for the chunk list they were made
    // for.
    if (store.model == embedding_source_label(source_identity) && store.corpus_sig == corpus_signature(own)) {
      // Store positions count from the first project chunk: with 300 corpus chunks, position 2
      // becomes chunk 302 of the whole list.
      const auto offset = static_cast<std::uint32_t>(corpus.size());
      for (const VectorMatch& match : search_vectors(store, query, k))
        matches.push_back({match.chunk + offset, match.similarity});
    }
  }
  // The sort must be stable: corpus matches were added first and in chunk order, so on equal
  // similarity they stay ahead of the project's.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const VectorMatch& a, const VectorMatch& b) { return a.similarity > b.similarity; });
  // The cut comes after the merge, since either part alone may fill the best `k`.
  if (static_cast<std::uint64_t>(matches.size()) > k) matches.resize(static_cast<std::size_t>(k));
  return matches;
}

}  // namespace tolvar::knowledge
