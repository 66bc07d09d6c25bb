#pragma once

// BM25 ranking of a query against a keyword index (k1 = 1.2, b = 0.75).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// One ranked chunk: its position in `Bm25Index::chunks` and its score.
struct ScoredChunk {
  std::uint64_t chunk = 0;
  double score = 0.0;

  bool operator==(const ScoredChunk&) const = default;
};

// A query term and the part of its BM25 score it adds (1 for the query's own
// words; less for words it was only translated into).
struct WeightedTerm {
  std::string term;
  double weight = 1.0;
};

// Term -> posting position.
using TermLookup = std::unordered_map<std::string, std::uint32_t>;

// The lookup of a term map. When a term occurs twice, the later entry wins.
TermLookup build_term_lookup(const std::vector<TermSlot>& term_map);

// At most `top_k` chunks with a score above 0, highest first, equal scores
// in ascending chunk order. A query token counts as often as it occurs.
// Entries that point past the postings or the chunks are passed over. Pure:
// one index and one query always give the same bits.
std::vector<ScoredChunk> bm25_rank(const Bm25Index& index, const std::vector<std::string>& query_tokens,
                                   std::uint64_t top_k);
// The same with the index's lookup built beforehand (`build_term_lookup` of
// its term map), for callers that rank one index many times.
std::vector<ScoredChunk> bm25_rank(const Bm25Index& index, const TermLookup& lookup,
                                   const std::vector<std::string>& query_tokens, std::uint64_t top_k);

// The same with each term's score scaled by its weight.
std::vector<ScoredChunk> bm25_rank(const Bm25Index& index, const TermLookup& lookup,
                                   const std::vector<WeightedTerm>& query_terms, std::uint64_t top_k);

// What a chunk's document says of the query, beside the chunk itself: a
// section seldom holds every word a question uses, while the document it
// belongs to often does.
struct DocumentEvidence {
  std::vector<WeightedTerm> terms;  // scored over whole documents
  double weight = 0.0;              // the part of a document's score each of its chunks gains
};

// The same, each chunk with a score above 0 gaining `documents.weight` times
// the BM25 score of `documents.terms` over its document, taken as one text:
// the run of neighbouring chunks of one path (and of one kind, corpus or
// learned), its length their lengths' sum, a term's frequency the sum of
// theirs, the IDF over documents.
std::vector<ScoredChunk> bm25_rank(const Bm25Index& index, const TermLookup& lookup,
                                   const std::vector<WeightedTerm>& query_terms, std::uint64_t top_k,
                                   const DocumentEvidence& documents);

// `bm25_rank` over the tokens of `query`.
std::vector<ScoredChunk> score_query(const Bm25Index& index, std::string_view query, std::uint64_t top_k);
std::vector<ScoredChunk> score_query(const Bm25Index& index, const TermLookup& lookup, std::string_view query,
                                     std::uint64_t top_k);

}  // namespace tolvar::knowledge
