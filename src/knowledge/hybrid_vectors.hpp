#pragma once

// The vectors hybrid retrieval ranks by, in two parts that follow the two
// parts of the keyword index: the corpus part's vectors, built once per
// embedding source and corpus and shared read-only by every project that
// ranks over that corpus (see corpus_vectors.hpp), and the project's own
// store (`.tolvar/kb-index/vectors.bin`) for the chunks after the corpus
// part, its lesson notes. The refresh fills both; the search ranks over both
// as over one list of chunks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "knowledge/corpus_vectors.hpp"
#include "knowledge/index_build.hpp"
#include "knowledge/vector_refresh.hpp"
#include "knowledge/vector_store.hpp"

namespace tolvar::knowledge {

struct HybridVectorsRefresh {
  CorpusVectorsOutcome corpus = CorpusVectorsOutcome::Skipped;
  std::uint64_t corpus_embedded = 0;  // corpus chunks this refresh embedded
  std::optional<VectorStore> own;     // the project's store as saved, when it has chunks
};

// Brings both parts up to date for `searchable` with the embedding source in
// force; the corpus part shows its progress as chunks held of the corpus's
// total, then the project's part as chunks embedded of those it lacks. A
// stop ends either part and keeps what is done. Without a source, nothing.
HybridVectorsRefresh refresh_hybrid_vectors(const std::filesystem::path& project_root, const SearchIndex& searchable,
                                            std::stop_token stop = {}, const RefreshProgress& progress = {});

// The same with the source given: `embed` and what identifies it.
HybridVectorsRefresh refresh_hybrid_vectors(const std::filesystem::path& project_root, const SearchIndex& searchable,
                                            const BatchEmbedder& embed, std::string_view source_identity,
                                            std::stop_token stop = {}, const RefreshProgress& progress = {});

// The chunks of `searchable` ranked by cosine similarity to `query`, best
// first, equal scores in chunk order, cut to `k`: corpus chunks from the
// shared vectors (those held so far), the project's chunks from its store
// when that was made by the same source for the same chunk list. A project
// store made over the whole chunk list (as kept before the corpus's vectors
// were shared) ranks alone. Empty when no stored vector is as wide as the
// query, and without a source but for such a whole-list store.
std::vector<VectorMatch> search_hybrid_vectors(const std::filesystem::path& project_root, const SearchIndex& searchable,
                                               std::span<const float> query, std::uint64_t k);

// The same with the source's identity given (empty: none).
std::vector<VectorMatch> search_hybrid_vectors(const std::filesystem::path& project_root, const SearchIndex& searchable,
                                               std::span<const float> query, std::uint64_t k,
                                               std::string_view source_identity);

}  // namespace tolvar::knowledge
