#include "knowledge/retrieve.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/env.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "knowledge/embed_settings.hpp"
#include "knowledge/hybrid_vectors.hpp"
#include "knowledge/index_build.hpp"
#include "knowledge/lexicon.hpp"
#include "knowledge/query_coverage.hpp"
#include "knowledge/query_intent.hpp"
#include "knowledge/question_words.hpp"
#include "knowledge/tokenizer.hpp"
#include "knowledge/usefulness.hpp"

namespace tolvar::knowledge {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kOverFetch = 3;
constexpr double kDefaultIdfFloor = 1.0;
constexpr float kDefaultMinScore = 0.5F;
constexpr double kDefaultMinCoverage = 0.41;
// A long query (a whole requirement) is answered in part by any one chunk:
// meeting this many units the corpus hardly knows is enough whatever the share.
constexpr double kLongQueryEvidence = 3.0;
// IDFs over a handful of chunks say little about what a corpus covers (a
// word in one of two chunks weighs hardly less than one in none), so a small
// corpus, such as a project's own few notes, keeps every ranked chunk.
constexpr std::size_t kFloorMinChunks = 100;
// The part of the minimum share that a query's CJK characters must meet; its
// words meet the whole share.
constexpr double kCjkShare = 0.6;
// The part of a query word's score that each English word of its translation
// adds: the corpus's English finds what its Chinese lines do not say, but a
// dictionary's sense may not be the query's.
constexpr double kTranslationWeight = 0.4;
// The part of its document's score for the query's words that each chunk
// gains (see `DocumentEvidence`).
constexpr double kDocumentWeight = 0.6;
constexpr double kRrfK = 60.0;
constexpr double kRepeatDecay = 0.7;
constexpr double kDefinitionBoost = 2.0;
constexpr std::uint64_t kDefinitionReach = 4;
constexpr double kNormalisationFloor = 1e-9;
constexpr std::uint32_t kDefaultQuality = 50;
constexpr std::uint32_t kQualityCap = 100;
constexpr float kQualityDivisor = 200.0F;

// English filler and the words that only make a query a question; the
// Chinese ones are cut from the query's text before it is tokenised (see
// question_words.hpp), and stay here for callers that hold terms already.
constexpr std::array<std::string_view, 84> kQueryStopWords{
    "the",   "and",   "for",  "with", "that",  "this",  "you",   "are",  "was",  "were", "from",   "have",
    "has",   "had",   "but",  "not",  "all",   "any",   "can",   "will", "would", "should", "could", "into",
    "out",   "use",   "using", "via", "per",   "how",   "what",  "why",  "when", "where", "which",  "who",
    "whom",  "whose", "do",   "does", "did",   "doing", "is",    "am",   "be",   "been",  "being",  "it",
    "its",   "my",    "our",  "your", "their", "we",    "they",  "me",   "us",   "them",  "to",     "of",
    "in",    "on",    "at",   "by",   "an",    "or",    "if",    "so",   "as",   "there", "其中",   "我们",
    "可以",  "需要",  "一个", "一种", "进行",  "通过",  "以及",  "或者", "这个", "那个", "做一个", "做个"};

// The stop words as the tokeniser gives them back ("using" as "use", "does"
// as "doe"): the query's terms are stems.
bool is_stemmed_stop_word(const std::string& term) {
  // Never destroyed: a run the UI was closed over may still rank with it at exit.
  static const std::unordered_set<std::string>& stems = *new std::unordered_set<std::string>([] {
    std::unordered_set<std::string> out;
    for (const std::string_view word : kQueryStopWords) out.insert(stem_word(word));
    return out;
  }());
  return is_query_stop_word(term) || stems.contains(term);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// The whole text as a decimal number (an optional leading "+" allowed, no
// white space); none otherwise.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double idf_of(std::uint64_t doc_count, std::size_t df) {
  const double n = static_cast<double>(doc_count);
  const double d = static_cast<double>(df);
  return std::log((n - d + 0.5) / (d + 0.5) + 1.0);
}

// Sorts by fused score, highest first; equal scores (and scores that do not
// compare) keep ascending chunk order, which `fused` iterates in.
std::vector<ScoredChunk> ranked_by_fused_score(const std::map<std::uint64_t, double>& fused, std::uint64_t limit) {
  std::vector<ScoredChunk> out;
  out.reserve(fused.size());
  for (const auto& [chunk, score] : fused) out.push_back({chunk, score});
  std::stable_sort(out.begin(), out.end(),
                   [](const ScoredChunk& a, const ScoredChunk& b) { return a.score > b.score; });
  if (static_cast<std::uint64_t>(out.size()) > limit) out.resize(static_cast<std::size_t>(limit));
  return out;
}

double rrf_credit(std::size_t position) { return 1.0 / (static_cast<double>(position) + kRrfK + 1.0); }

// The first line of `body` that is not blank, trimmed; empty when none.
std::string_view first_content_line(std::string_view body) {
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) return trimmed;
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return {};
}

std::string duplicate_key(const Chunk& chunk) {
  std::string key = chunk.meta.title;
  key.push_back('\0');
  key += chunk.meta.section;
  key.push_back('\0');
  key += first_content_line(chunk.body);
  return key;
}

struct Scored {
  std::uint64_t chunk = 0;
  KnowledgeHit hit;
};

// The vector ranking fused in, or none when any condition of the fusion fails.
std::optional<std::vector<ScoredChunk>> fuse_with_vectors(const fs::path& project_root, const SearchIndex& searchable,
                                                          const std::vector<ScoredChunk>& ranked,
                                                          const RetrieveOptions& options, RetrievalPhase phase,
                                                          const std::optional<std::vector<float>>& query_embedding,
                                                          std::uint64_t over) {
  if (!options.hybrid) return std::nullopt;
  if (!embeddings_available() || !query_embedding) return std::nullopt;
  const Bm25Index& index = searchable.index;
  const std::vector<VectorMatch> vectors = search_hybrid_vectors(project_root, searchable, *query_embedding, over);
  if (vectors.empty()) return std::nullopt;
  std::vector<ScoredChunk> fused =
      filter_by_phase(index, rrf_fuse_with_vectors(index.chunks.size(), ranked, vectors, over), phase, options.top_k);
  if (fused.empty()) return std::nullopt;
  return fused;
}

// Each further chunk of a document already ranked above weighs a part of its
// score again (the second `kRepeatDecay`, the third its square …), then the
// list is sorted again. Several sections of one document, all holding the
// query's words, would otherwise fill the first places and push out the
// other documents a reader may need; a document's best chunk keeps its score.
void damp_repeated_documents(const Bm25Index& index, std::vector<ScoredChunk>& ranked) {
  std::unordered_map<std::string_view, int> seen;
  for (ScoredChunk& hit : ranked) {
    if (hit.chunk >= index.chunks.size()) continue;
    const int before = seen[index.chunks[static_cast<std::size_t>(hit.chunk)].meta.path]++;
    hit.score *= std::pow(kRepeatDecay, before);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const ScoredChunk& a, const ScoredChunk& b) { return a.score > b.score; });
}

bool is_glossary(const Chunk& chunk) {
  return std::find(chunk.meta.tags.begin(), chunk.meta.tags.end(), "glossary") != chunk.meta.tags.end();
}

// A question of what a term means: the chunks of a glossary (tagged so) gain
// `kDefinitionBoost`, then the list is sorted again.
void favour_glossaries(const Bm25Index& index, std::vector<ScoredChunk>& ranked) {
  for (ScoredChunk& hit : ranked)
    if (hit.chunk < index.chunks.size() && is_glossary(index.chunks[static_cast<std::size_t>(hit.chunk)]))
      hit.score *= kDefinitionBoost;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const ScoredChunk& a, const ScoredChunk& b) { return a.score > b.score; });
}

std::vector<std::string> pruned_with_lookup(const Bm25Index& index, const TermLookup& lookup,
                                            const std::vector<std::string>& terms, double idf_floor) {
  if (terms.size() < 2) return terms;
  const std::uint64_t n = index.doc_count == 0 ? 1 : index.doc_count;
  std::vector<std::optional<double>> idfs;
  idfs.reserve(terms.size());
  std::vector<double> known;
  for (const std::string& term : terms) {
    const Posting* posting = find_posting(index, lookup, term);
    if (!posting) {
      idfs.emplace_back();
      continue;
    }
    const double idf = idf_of(n, posting->docs.size());
    idfs.emplace_back(idf);
    known.push_back(idf);
  }
  std::sort(known.begin(), known.end());
  const double median = known.empty() ? 0.0 : known[known.size() / 2];

  std::vector<std::string> kept;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (is_stemmed_stop_word(terms[i])) continue;
    if (idfs[i] && *idfs[i] < idf_floor && *idfs[i] < median) continue;
    kept.push_back(terms[i]);
  }
  return kept.empty() ? terms : kept;
}

bool holds_cjk(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (is_cjk(text::next_code_point(text, pos))) return true;
  }
  return false;
}

// The query's terms at full weight, then each English stem its CJK words
// translate into (once, and not when the query says it already or it is a
// stop word) at `kTranslationWeight`.
std::vector<WeightedTerm> with_translations(const std::vector<std::string>& terms,
                                            const std::vector<Translation>& translations) {
  std::vector<WeightedTerm> out;
  out.reserve(terms.size());
  std::unordered_set<std::string> present;
  for (const std::string& term : terms) {
    out.push_back({term, 1.0});
    present.insert(term);
  }
  for (const Translation& translation : translations)
    for (const std::string& stem : translation.stems)
      if (!is_stemmed_stop_word(stem) && present.insert(stem).second) out.push_back({stem, kTranslationWeight});
  return out;
}

// The query's words, with their weights, as evidence its chunks' documents
// give: not its CJK characters, pairs and triples, which over a whole
// document meet nearly every one.
DocumentEvidence word_evidence(const std::vector<WeightedTerm>& weighted) {
  DocumentEvidence out{{}, kDocumentWeight};
  for (const WeightedTerm& term : weighted)
    if (!holds_cjk(term.term)) out.terms.push_back(term);
  return out;
}

// Whether a chunk answers enough of the query to be shown at all: the
// weight of the query it meets reaches a share of the query's weight, or for
// a long query a fixed amount of strong evidence. The share is the minimum for
// the query's words and less for its CJK characters: the corpus is written in English with Chinese
// title and summary lines, so a Chinese question, put in everyday words the
// corpus never uses, meets less of itself in the very document it asks for
// than an English one does (while a question the corpus does not cover, in
// either language, meets hardly anything).
class RelevanceFloor {
 public:
  RelevanceFloor(const QueryCoverage& coverage, double min_share)
      : coverage_(coverage),
        needed_(std::min(min_share * (coverage.total_weight() - (1.0 - kCjkShare) * coverage.cjk_weight()),
                         kLongQueryEvidence * coverage.unknown_weight())) {}

  bool passes(std::uint64_t chunk) const {
    return coverage_.total_weight() <= 0.0 || coverage_.met_weight(chunk) >= needed_;
  }
  static bool applies_to(const Bm25Index& index) { return index.chunks.size() >= kFloorMinChunks; }

 private:
  const QueryCoverage& coverage_;
  double needed_;
};

std::vector<KnowledgeHit> retrieve_unguarded(const fs::path& project_root, const fs::path& knowledge_dir,
                                             const RetrieveOptions& options, std::string_view query,
                                             RetrievalPhase phase,
                                             const std::optional<std::vector<float>>& query_embedding,
                                             const std::optional<std::string>& hypothetical_answer) {
  if (!options.enabled || text::trim(query).empty()) return {};
  // What the query is about, without the words that only make it a question:
  // the ranking and the relevance floor both weigh this text alone.
  const std::string subject = without_question_words(query);
  if (text::trim(subject).empty()) return {};
  const std::shared_ptr<const SearchIndex> searchable =
      shared_bm25_index(project_root, learned_dirs(project_root, knowledge_dir));
  const Bm25Index& index = searchable->index;
  const TermLookup& lookup = searchable->lookup;
  if (index.chunks.empty()) return {};
  const std::uint64_t over = saturating_mul(kOverFetch, options.top_k);

  std::vector<std::string> terms =
      pruned_with_lookup(index, lookup, tokenize_text(subject), idf_floor_from(env::get("TOLVAR_KNOWLEDGE_IDF_FLOOR")));
  // The query's runs of three CJK characters rank beside its words, on the
  // same BM25 scale: a chunk that holds a whole three-character word of the
  // query gains over one that holds its pairs scattered. (Fused by rank
  // instead, every chunk near the top of either list scored alike.)
  for (std::string& trigram : cjk_trigrams(subject)) terms.push_back(std::move(trigram));
  // The lexicon is read on the first query that needs it, never for English.
  const std::vector<Translation> translations =
      holds_cjk(subject) ? translate_cjk(subject, zh_en_lexicon()) : std::vector<Translation>{};
  const std::vector<WeightedTerm> weighted = with_translations(terms, translations);
  const DocumentEvidence documents = word_evidence(weighted);
  std::vector<ScoredChunk> ranked;
  if (asks_for_a_definition(query)) {
    // A glossary's entry competes with every page that uses the term: it
    // gains from a wider field of candidates.
    ranked = bm25_rank(index, lookup, weighted, saturating_mul(kDefinitionReach, over), documents);
    favour_glossaries(index, ranked);
    if (ranked.size() > over) ranked.resize(static_cast<std::size_t>(over));
  } else {
    ranked = bm25_rank(index, lookup, weighted, over, documents);
  }
  if (ranked.empty()) ranked = score_query(index, lookup, subject, over);

  const QueryCoverage coverage(index, lookup, subject, translations);
  const double min_share =
      RelevanceFloor::applies_to(index) ? min_coverage_from(env::get("TOLVAR_KNOWLEDGE_MIN_COVERAGE")) : 0.0;
  const RelevanceFloor floor(coverage, min_share);
  // A query no chunk answers enough of is one the corpus does not cover.
  if (std::none_of(ranked.begin(), ranked.end(), [&](const ScoredChunk& hit) { return floor.passes(hit.chunk); }))
    return {};

  // Chunks the hypothetical answer brings up stand on that evidence; the
  // query's own wording need not be in them. The vectors' chunks, fused in
  // after the phase filter, likewise.
  std::unordered_set<std::uint64_t> answered;
  if (hypothetical_answer && !text::trim(*hypothetical_answer).empty()) {
    const std::vector<ScoredChunk> answer = score_query(index, lookup, *hypothetical_answer, over);
    for (const ScoredChunk& hit : answer) answered.insert(hit.chunk);
    if (!answer.empty()) ranked = rrf_fuse(ranked, answer, over);
  }
  std::erase_if(ranked, [&](const ScoredChunk& hit) { return !floor.passes(hit.chunk) && !answered.contains(hit.chunk); });
  damp_repeated_documents(index, ranked);

  std::vector<ScoredChunk> hits = filter_by_phase(index, ranked, phase, options.top_k);
  if (auto fused = fuse_with_vectors(project_root, *searchable, ranked, options, phase, query_embedding, over))
    hits = std::move(*fused);
  std::erase_if(hits, [&](const ScoredChunk& hit) { return hit.chunk >= index.chunks.size(); });

  const std::optional<fs::path> home = usefulness_home();
  const UsefulnessStore usefulness = home ? load_usefulness(*home) : UsefulnessStore{};
  if (hits.empty()) return {};

  double max = 0.0;
  for (const ScoredChunk& hit : hits) max = std::max(max, hit.score);
  max = std::max(max, kNormalisationFloor);
  const float min_score = min_score_from(env::get("TOLVAR_KNOWLEDGE_MIN_SCORE"));

  // Ordered by the whole product of share, quality and usefulness: capped
  // first, every chunk within reach of the best scored 1.0 and the order
  // among them fell back to the chunk order.
  std::vector<Scored> scored;
  scored.reserve(hits.size());
  float best = 0.0F;
  for (const ScoredChunk& hit : hits) {
    const Chunk& chunk = index.chunks[static_cast<std::size_t>(hit.chunk)];
    const float quality = static_cast<float>(std::min(chunk.quality_score.value_or(kDefaultQuality), kQualityCap));
    const float weight = usefulness_weight(usefulness, usefulness_key(chunk.meta.path, chunk.meta.section));
    const float normalised = static_cast<float>(hit.score / max);
    const float uncapped = normalised * (1.0F + quality / kQualityDivisor) * weight;
    best = std::max(best, uncapped);
    scored.push_back({hit.chunk, KnowledgeHit{chunk, uncapped}});
  }
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.hit.score > b.hit.score) return true;
    if (b.hit.score > a.hit.score) return false;
    return a.chunk < b.chunk;
  });
  // The shown score stays within (0, 1]: when the best exceeds 1, all are
  // scaled down together, which keeps their order and their ratios.
  const float scale = best > 1.0F ? best : 1.0F;
  for (Scored& entry : scored) entry.hit.score = std::min(entry.hit.score / scale, 1.0F);

  std::vector<KnowledgeHit> out;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < scored.size(); ++i) {
    if (i > 0 && !(scored[i].hit.score >= min_score)) continue;
    if (!seen.insert(duplicate_key(scored[i].hit.chunk)).second) continue;
    out.push_back(std::move(scored[i].hit));
  }
  return out;
}

}  // namespace

std::vector<fs::path> learned_dirs(const fs::path& project_root, const fs::path& knowledge_dir) {
  std::vector<fs::path> dirs{knowledge_dir};
  std::error_code ec;
  if (const fs::path project = project_root / ".tolvar" / "learned"; fs::is_directory(project, ec))
    dirs.push_back(project);
  if (const auto home = paths::home_dir()) {
    if (const fs::path learned = *home / ".tolvar" / "learned"; fs::is_directory(learned, ec)) dirs.push_back(learned);
  }
  return dirs;
}

double idf_floor_from(const std::optional<std::string>& value) {
  if (!value) return kDefaultIdfFloor;
  const auto parsed = parse_decimal<double>(*value);
  if (!parsed) return kDefaultIdfFloor;
  // Negative (and NaN) floors prune nothing for their IDF.
  return *parsed >= 0.0 ? *parsed : 0.0;
}

float min_score_from(const std::optional<std::string>& value) {
  if (!value) return kDefaultMinScore;
  const auto parsed = parse_decimal<float>(*value);
  // NaN is not a number either: it would drop every hit after the first.
  if (!parsed || std::isnan(*parsed)) return kDefaultMinScore;
  return std::clamp(*parsed, 0.0F, 1.0F);
}

double min_coverage_from(const std::optional<std::string>& value) {
  if (!value) return kDefaultMinCoverage;
  const auto parsed = parse_decimal<double>(*value);
  if (!parsed || std::isnan(*parsed)) return kDefaultMinCoverage;
  return std::clamp(*parsed, 0.0, 1.0);
}

bool is_query_stop_word(std::string_view term) noexcept {
  return std::find(kQueryStopWords.begin(), kQueryStopWords.end(), term) != kQueryStopWords.end();
}

std::vector<std::string> prune_query_terms(const Bm25Index& index, const std::vector<std::string>& terms,
                                           double idf_floor) {
  if (terms.size() < 2) return terms;
  return pruned_with_lookup(index, build_term_lookup(index.term_map), terms, idf_floor);
}

std::vector<std::string> trigram_query_terms(std::string_view query) {
  const std::string valid = text::decode_utf8_lossy(query);
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < valid.size();) chars.push_back(text::next_code_point(valid, pos));

  std::vector<std::string> terms;
  std::string word;
  const auto flush = [&] {
    if (word.size() >= 2) terms.push_back(word);
    word.clear();
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      continue;
    }
    flush();
    if (i + 2 < chars.size() && is_cjk(c) && is_cjk(chars[i + 1]) && is_cjk(chars[i + 2])) {
      std::string trigram;
      for (std::size_t j = i; j < i + 3; ++j) text::append_utf8(trigram, chars[j]);
      terms.push_back(std::move(trigram));
    }
  }
  flush();
  return terms;
}

std::vector<ScoredChunk> rrf_fuse(const std::vector<ScoredChunk>& first, const std::vector<ScoredChunk>& second,
                                  std::uint64_t limit) {
  std::map<std::uint64_t, double> fused;
  for (std::size_t r = 0; r < first.size(); ++r) fused[first[r].chunk] += rrf_credit(r);
  for (std::size_t r = 0; r < second.size(); ++r) fused[second[r].chunk] += rrf_credit(r);
  return ranked_by_fused_score(fused, limit);
}

std::vector<ScoredChunk> rrf_fuse_with_vectors(std::uint64_t chunk_count, const std::vector<ScoredChunk>& ranked,
                                               const std::vector<VectorMatch>& vectors, std::uint64_t limit) {
  std::map<std::uint64_t, double> fused;
  for (std::size_t r = 0; r < ranked.size(); ++r) fused[ranked[r].chunk] += rrf_credit(r);
  for (std::size_t r = 0; r < vectors.size(); ++r) {
    if (vectors[r].chunk >= chunk_count) continue;  // the position is used up all the same
    fused[vectors[r].chunk] += rrf_credit(r);
  }
  return ranked_by_fused_score(fused, limit);
}

std::vector<KnowledgeHit> retrieve(const fs::path& project_root, const fs::path& knowledge_dir,
                                   const RetrieveOptions& options, std::string_view query, RetrievalPhase phase,
                                   const std::optional<std::vector<float>>& query_embedding,
                                   const std::optional<std::string>& hypothetical_answer) {
  try {
    return retrieve_unguarded(project_root, knowledge_dir, options, query, phase, query_embedding, hypothetical_answer);
  } catch (const std::exception&) {
    // Fail-open: a prompt without knowledge is better than no prompt.
    return {};
  }
}

}  // namespace tolvar::knowledge
