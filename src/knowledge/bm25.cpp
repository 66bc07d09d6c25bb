/*
 * Ranks the chunks of an index by summed BM25 term scores. The `score_query` and shorter
 * `bm25_rank` overloads lead to the last `bm25_rank`, which scores chunks, optionally adds a share
 * of their document's score, then filters, sorts and cuts. Postings are found through the
 * `TermLookup`, so it has to be built from the term map of the same index. Scores live in vectors
 * addressed by chunk or document position and last for one call.
 */
#include "knowledge/bm25.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "knowledge/tokenizer.hpp"

namespace tolvar::knowledge {

namespace {

// k1 = 1.2 and b = 0.75, written out as the factors the formula uses.
constexpr double kK1 = 1.2;
// Has to stay equal to kK1 + 1, as kOneMinusB has to stay 1 - kB; a change to kK1 or kB must be
// carried over by hand.
constexpr double kK1Plus1 = 2.2;
constexpr double kB = 0.75;
constexpr double kOneMinusB = 0.25;

// One term's BM25 part for a text of length `dl`.
double term_part(double tf, double dl, double avgdl, double idf) {
  // For tf = 1 and a text of average length this is 2.2 / (1 + 1.2) = 1, so the term adds just its
  // idf. At twice the average length it is 2.2 / 3.1, about 0.71. However large tf grows, the
  // factor stays below 2.2. `avgdl` must be above 0, which both callers ensure by flooring it at
  // 1.
  return (tf * kK1Plus1) / (tf + kK1 * (kOneMinusB + kB * dl / avgdl)) * idf;
}

// The + 1.0 keeps the logarithm positive for common terms. With n = 10 and df = 10 it gives
// log(0.5 / 10.5 + 1), about 0.05, where the bare quotient would give about -3 and pull matching
// chunks below the score filter. A rare term with df = 1 gets about 1.99.
double idf_of(double n, double df) { return std::log((n - df + 0.5) / (df + 0.5) + 1.0); }

// The posting of `term`, or none: from memory first, then from the stored
// bytes, decoded the first time a query asks for it.
const Posting* posting_of(const Bm25Index& index, const TermLookup& lookup, const std::string& term) {
  return find_posting(index, lookup, term);
}

std::vector<double> chunk_scores(const Bm25Index& index, const TermLookup& lookup,
                                 const std::vector<WeightedTerm>& query_terms) {
  std::vector<double> scores(index.chunks.size(), 0.0);
  // A stored count of 0 is raised to 1: for df = 1 the idf is then log(1.33), about 0.29, instead
  // of the negative log(0.67).
  const double n = static_cast<double>(index.doc_count == 0 ? 1 : index.doc_count);
  // The larger of the average and 1; a NaN average also ranks as 1.
  const double avgdl = index.avg_doc_len > 1.0 ? index.avg_doc_len : 1.0;
  for (const auto& [token, weight] : query_terms) {
    const Posting* posting = posting_of(index, lookup, token);
    if (posting == nullptr || posting->docs.empty()) continue;
    // The weight scales the idf, and `term_part` is linear in it, so a term of weight 0.5 adds
    // half of its full score.
    const double idf = idf_of(n, static_cast<double>(posting->docs.size())) * weight;
    for (const DocFreq& entry : posting->docs) {
      if (entry.doc >= index.chunks.size()) continue;
      const double dl = static_cast<double>(document_length(index.chunks[entry.doc]));
      scores[entry.doc] += term_part(static_cast<double>(entry.tf), dl, avgdl, idf);
    }
  }
  return scores;
}

// The documents of a chunk list: each run of neighbouring chunks of one path
// and one kind.
struct Documents {
  std::vector<std::uint32_t> of_chunk;  // chunk -> document
  std::vector<double> length;           // document -> its chunks' lengths summed
  double average_length = 1.0;
};

Documents documents_of(const Bm25Index& index) {
  Documents out;
  out.of_chunk.resize(index.chunks.size());
  double total = 0.0;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const ChunkMeta& meta = index.chunks[i].meta;
    // Only the previous chunk is compared, so paths a, a, b, a make three documents, numbered 0,
    // 0, 1, 2. The test for i == 0 comes first: it keeps i - 1 in range and opens the first
    // document before `back()` is used.
    if (i == 0 || meta.path != index.chunks[i - 1].meta.path || meta.is_learned != index.chunks[i - 1].meta.is_learned)
      out.length.push_back(0.0);
    out.of_chunk[i] = static_cast<std::uint32_t>(out.length.size() - 1);
    const auto length = static_cast<double>(document_length(index.chunks[i]));
    out.length.back() += length;
    total += length;
  }
  // The floor of 1 keeps the division in `term_part` defined even when the chunks have length 0.
  if (!out.length.empty()) out.average_length = std::max(1.0, total / static_cast<double>(out.length.size()));
  return out;
}

std::vector<double> document_scores(const Bm25Index& index, const TermLookup& lookup, const Documents& documents,
                                    const std::vector<WeightedTerm>& terms) {
  std::vector<double> scores(documents.length.size(), 0.0);
  // Here n counts documents, and the matching df is the number of runs, not of postings.
  const auto n = static_cast<double>(documents.length.size());
  // A posting's chunks ascend, so the chunks of one document come together.
  std::vector<std::pair<std::uint32_t, double>> runs;
  for (const auto& [token, weight] : terms) {
    const Posting* posting = posting_of(index, lookup, token);
    if (posting == nullptr) continue;
    runs.clear();
    for (const DocFreq& entry : posting->docs) {
      if (entry.doc >= index.chunks.size()) continue;
      const std::uint32_t document = documents.of_chunk[entry.doc];
      // If chunks 0 and 1 belong to document 0 and chunk 2 to document 1, entries with tf 2, 1 and
      // 4 become the runs (0, 3) and (1, 4), so df is 2. Entries out of order could open a second
      // run for one document, raising df and splitting its tf.
      if (runs.empty() || runs.back().first != document) runs.emplace_back(document, 0.0);
      runs.back().second += static_cast<double>(entry.tf);
    }
    if (runs.empty()) continue;
    const double idf = idf_of(n, static_cast<double>(runs.size())) * weight;
    for (const auto& [document, tf] : runs)
      scores[document] += term_part(tf, documents.length[document], documents.average_length, idf);
  }
  return scores;
}

}  // namespace

TermLookup build_term_lookup(const std::vector<TermSlot>& term_map) {
  TermLookup lookup;
  lookup.reserve(term_map.size());
  for (const TermSlot& slot : term_map) lookup.insert_or_assign(slot.term, slot.position);
  return lookup;
}

std::vector<ScoredChunk> bm25_rank(const Bm25Index& index, const std::vector<std::string>& query_tokens,
                                   std::uint64_t top_k) {
  // Tested before the lookup is built, since that walks the whole term map. The last overload
  // repeats the test for callers that bring their own lookup.
  if (top_k == 0 || index.chunks.empty() || query_tokens.empty()) return {};
  return bm25_rank(index, build_term_lookup(index.term_map), query_tokens, top_k);
}

std::vector<ScoredChunk> bm25_rank(const Bm25Index& index, const TermLookup& lookup,
                                   const std::vector<std::string>& query_tokens, std::uint64_t top_k) {
  std::vector<WeightedTerm> terms;
  terms.reserve(query_tokens.size());
  for (const std::string& token : query_tokens) terms.push_back({token, 1.0});
  return bm25_rank(index, lookup, terms, top_k);
}

std::vector<ScoredChunk> bm25_rank(const Bm25Index& index, const TermLookup& lookup,
                                   const std::vector<WeightedTerm>& query_terms, std::uint64_t top_k) {
  return bm25_rank(index, lookup, query_terms, top_k, DocumentEvidence{});
}

std::vector<ScoredChunk> bm25_rank(const Bm25Index& index, const TermLookup& lookup,
                                   const std::vector<WeightedTerm>& query_terms, std::uint64_t top_k,
                                   const DocumentEvidence& documents) {
  if (top_k == 0 || index.chunks.empty() || query_terms.empty()) return {};

  std::vector<double> scores = chunk_scores(index, lookup, query_terms);
  // Without a positive weight and some terms, the grouping pass over the chunks is skipped.
  if (documents.weight > 0.0 && !documents.terms.empty()) {
    const Documents grouped = documents_of(index);
    const std::vector<double> whole = document_scores(index, lookup, grouped, documents.terms);
    // With weight 0.5 and a document score of 3.0, a chunk at 2.0 rises to 3.5. A sibling at 0
    // stays at 0 and is dropped below, so document evidence reorders matches but never adds one.
    for (std::size_t i = 0; i < scores.size(); ++i)
      if (scores[i] > 0.0) scores[i] += documents.weight * whole[grouped.of_chunk[i]];
  }

  std::vector<ScoredChunk> ranked;
  for (std::size_t i = 0; i < scores.size(); ++i)
    if (scores[i] > 0.0) ranked.push_back(ScoredChunk{i, scores[i]});
  // `ranked` was filled in ascending chunk order, and the stable sort preserves that order among
  // equal scores. Cutting to `top_k` has to wait until after it, or better chunks further on would
  // be lost.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const ScoredChunk& a, const ScoredChunk& b) { return a.score > b.score; });
  if (ranked.size() > top_k) ranked.resize(static_cast<std::size_t>(top_k));
  return ranked;
}

std::vector<ScoredChunk> score_query(const Bm25Index& index, std::string_view query, std::uint64_t top_k) {
  return bm25_rank(index, tokenize_text(query), top_k);
}

std::vector<ScoredChunk> score_query(const Bm25Index& index, const TermLookup& lookup, std::string_view query,
                                     std::uint64_t top_k) {
  return bm25_rank(index, lookup, tokenize_text(query), top_k);
}

}  // namespace tolvar::knowledge
