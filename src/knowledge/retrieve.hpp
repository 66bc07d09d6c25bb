#pragma once

// Which chunks of the knowledge corpus go into a prompt. The corpus is the
// knowledge directory plus the learned-lesson directories; the answer is a
// short ranked list, best first. Deterministic and fail-open: a missing
// input, an unreadable file or a bad setting narrows the result or falls
// back to a simpler ranking, never an error.
//
// In order: the Chinese words that only make the query a question cut from
// its text, weak query terms pruned (IDF floor, the query's median IDF, stop
// words), the query's Chinese words translated into the corpus's English
// (see lexicon.hpp), BM25 over those terms, the English ones at a part of
// their weight, and the query's CJK trigrams, each chunk gaining a part of its
// whole document's BM25 score for the query's words, with an
// over-fetch of 3 × top_k (for a question of what a term means, from a wider
// field, with glossary chunks favoured), an absolute relevance floor (a query
// no chunk answers enough of gives nothing; see query_coverage.hpp),
// reciprocal rank fusion of a hypothetical answer, each further chunk of a
// document already ranked damped so other documents find room, the phase
// filter, in hybrid mode fusion
// with the stored vectors of the same chunk list, the floor again for the
// chunks that only the query's wording brought up, scores normalised with a
// quality bonus and a usefulness weight and ordered by that product (shown
// within (0, 1]), a minimum score relative to the best (the first hit always
// stays) and near-duplicates dropped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/bm25.hpp"
#include "knowledge/hit.hpp"
#include "knowledge/phase_filter.hpp"
#include "knowledge/vector_store.hpp"

namespace tolvar::knowledge {

struct RetrieveOptions {
  bool enabled = true;      // false: nothing is retrieved
  std::uint64_t top_k = 6;  // hits wanted, before the minimum score
  bool hybrid = false;      // the knowledge engine is "hybrid": vector fusion allowed
};

// The knowledge directory unchanged, then `.tolvar/learned` under the project
// root and under the home directory (HOME, else USERPROFILE), each when it is
// an existing directory. Not de-duplicated.
std::vector<std::filesystem::path> learned_dirs(const std::filesystem::path& project_root,
                                                const std::filesystem::path& knowledge_dir);

// The IDF floor of an environment value: the whole text as a decimal number,
// raised to 0 when negative; 1.0 when unset or not a number.
double idf_floor_from(const std::optional<std::string>& value);

// The minimum final score of an environment value: the whole text as a
// decimal number clamped to [0, 1]; 0.5 when unset or not a number.
float min_score_from(const std::optional<std::string>& value);

// The least share of a query's weight a chunk must meet to be a hit (of the
// weight of its CJK characters, 0.6 of that share), from an environment value: the whole text as a decimal number clamped to [0, 1];
// 0.41 when unset or not a number. 0 lets every ranked chunk through, and so
// does an index of fewer than 100 chunks, whose IDFs say little.
double min_coverage_from(const std::optional<std::string>& value);

// One of the query stop words (English and Chinese filler) that retrieval
// drops from its queries; the index keeps them.
bool is_query_stop_word(std::string_view term) noexcept;

// The query terms that carry weight. With two or more terms: stop words go,
// and so does a term the index knows whose IDF is below both `idf_floor` and
// the median IDF of the known terms; when nothing is left, every term stays.
// Fewer than two terms stay as they are.
std::vector<std::string> prune_query_terms(const Bm25Index& index, const std::vector<std::string>& terms,
                                           double idf_floor);

// The trigram form of a query: its ASCII words (two or more letters or
// digits, lower-cased) and every run of three CJK characters, overlapping,
// in text order. No single characters and no pairs.
std::vector<std::string> trigram_query_terms(std::string_view query);

// Reciprocal rank fusion (k = 60): each entry adds 1 / (61 + position) to its
// chunk, incoming scores ignored; best first, equal fused scores lower chunk
// first, cut to `limit`.
std::vector<ScoredChunk> rrf_fuse(const std::vector<ScoredChunk>& first, const std::vector<ScoredChunk>& second,
                                  std::uint64_t limit);

// The same with a vector ranking second. A vector entry at or past
// `chunk_count` adds nothing but still takes up its position.
std::vector<ScoredChunk> rrf_fuse_with_vectors(std::uint64_t chunk_count, const std::vector<ScoredChunk>& ranked,
                                               const std::vector<VectorMatch>& vectors, std::uint64_t limit);

// The ranked chunks for `query`. `phase` Research means no phase filter.
// `query_embedding` is used only in hybrid mode with an embedding source and
// a vector store built for the current chunk list; `hypothetical_answer`,
// when not blank, is ranked as a second query. Never fails.
std::vector<KnowledgeHit> retrieve(const std::filesystem::path& project_root,
                                   const std::filesystem::path& knowledge_dir, const RetrieveOptions& options,
                                   std::string_view query, RetrievalPhase phase = RetrievalPhase::Research,
                                   const std::optional<std::vector<float>>& query_embedding = std::nullopt,
                                   const std::optional<std::string>& hypothetical_answer = std::nullopt);

}  // namespace tolvar::knowledge
