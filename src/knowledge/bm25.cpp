#include "knowledge/bm25.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "knowledge/tokenizer.hpp"

namespace tolvar::knowledge {

namespace {

// k1 = 1.2 and b = 0.75, written out as the factors the formula uses.
constexpr double kK1 = 1.2;
constexpr double kK1Plus1 = 2.2;
constexpr double kB = 0.75;
constexpr double kOneMinusB = 0.25;

}  // namespace

TermLookup build_term_lookup(const std::vector<TermSlot>& term_map) {
  TermLookup lookup;
  lookup.reserve(term_map.size());
  for (const TermSlot& slot : term_map) lookup.insert_or_assign(slot.term, slot.position);
  return lookup;
}

std::vector<ScoredChunk> bm25_rank(const Bm25Index& index, const std::vector<std::string>& query_tokens,
                                   std::uint64_t top_k) {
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
  if (top_k == 0 || index.chunks.empty() || query_terms.empty()) return {};

  std::vector<double> scores(index.chunks.size(), 0.0);
  const double n = static_cast<double>(index.doc_count == 0 ? 1 : index.doc_count);
  // The larger of the average and 1; a NaN average also ranks as 1.
  const double avgdl = index.avg_doc_len > 1.0 ? index.avg_doc_len : 1.0;

  for (const auto& [token, weight] : query_terms) {
    const Posting* found = find_posting(index, lookup, token);
    if (!found) continue;
    const Posting& posting = *found;
    const double df = static_cast<double>(posting.docs.size());
    if (posting.docs.empty()) continue;
    const double idf = std::log((n - df + 0.5) / (df + 0.5) + 1.0) * weight;
    for (const DocFreq& entry : posting.docs) {
      if (entry.doc >= index.chunks.size()) continue;
      const double dl = static_cast<double>(document_length(index.chunks[entry.doc]));
      const double tf = static_cast<double>(entry.tf);
      scores[entry.doc] += (tf * kK1Plus1) / (tf + kK1 * (kOneMinusB + kB * dl / avgdl)) * idf;
    }
  }

  std::vector<ScoredChunk> ranked;
  for (std::size_t i = 0; i < scores.size(); ++i)
    if (scores[i] > 0.0) ranked.push_back(ScoredChunk{i, scores[i]});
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
