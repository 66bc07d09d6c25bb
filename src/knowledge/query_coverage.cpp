#include "knowledge/query_coverage.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/text.hpp"
#include "knowledge/question_words.hpp"
#include "knowledge/retrieve.hpp"
#include "knowledge/tokenizer.hpp"

namespace tolvar::knowledge {
namespace {

bool is_ascii_alnum(char32_t c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower_char(char32_t c) noexcept {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// A word the corpus never uses is the surest sign of a question it does not
// cover ("sourdough", "FPGA"): it weighs half again as much as the rarest word
// the corpus knows.
constexpr double kUnknownWordWeight = 1.5;
// The part of its own weight a light character (see question_words.hpp) keeps.
constexpr double kLightCharacterShare = 0.5;
// The part of a CJK character's weight (or of its English word's, when that
// is less) that a translation of its word meets: a dictionary's sense may
// not be the one the query means.
constexpr double kTranslatedShare = 0.6;

double coverage_idf(double n, double df) { return std::log((n - df + 0.5) / (df + 0.5) + 1.0); }

}  // namespace

QueryCoverage::QueryCoverage(const Bm25Index& index, const std::unordered_map<std::string, std::uint32_t>& lookup,
                             std::string_view query, const std::vector<Translation>& translations) {
  const double n = static_cast<double>(index.doc_count == 0 ? 1 : index.doc_count);
  unknown_weight_ = coverage_idf(n, 0.0);
  const auto posting_of = [&](const std::string& term) -> const Posting* {
    const Posting* posting = find_posting(index, lookup, term);
    return posting && !posting->docs.empty() ? posting : nullptr;
  };
  const auto weight_of = [&](const Posting* posting) {
    return posting ? coverage_idf(n, static_cast<double>(posting->docs.size())) : unknown_weight_;
  };

  const std::string valid = text::decode_utf8_lossy(query);
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < valid.size();) chars.push_back(text::next_code_point(valid, pos));
  const auto text_of = [&](std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count; ++i) text::append_utf8(out, chars[i]);
    return out;
  };
  const auto cjk_span = [&](std::size_t from, std::size_t count) {
    if (from + count > chars.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
      if (!is_cjk(chars[i])) return false;
    return true;
  };

  // Which translations cover each character, so a long query costs no more
  // than its length.
  std::vector<std::vector<std::size_t>> translations_at(chars.size());
  for (std::size_t t = 0; t < translations.size(); ++t)
    for (std::size_t i = translations[t].first; i < translations[t].first + translations[t].length && i < chars.size();
         ++i)
      translations_at[i].push_back(t);

  std::unordered_set<std::string> words_seen;
  // Per unit: whether it is a light character and whether any of its uses
  // stands beside another CJK character (word units leave both false).
  std::vector<bool> light;
  std::vector<bool> grouped_use;
  std::string word;
  const auto end_word = [&] {
    const std::string stem = stem_word(word);
    if (word.size() >= 2 && !is_query_stop_word(word) && words_seen.insert(stem).second) {
      const Posting* posting = posting_of(stem);
      Unit unit{posting ? weight_of(posting) : kUnknownWordWeight * unknown_weight_, false, {}, {}};
      if (posting) unit.postings.push_back(posting);
      units_.push_back(std::move(unit));
      light.push_back(false);
      grouped_use.push_back(false);
    }
    word.clear();
  };
  std::unordered_map<std::string, std::size_t> cjk_seen;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (is_ascii_alnum(chars[i])) {
      word.push_back(ascii_lower_char(chars[i]));
      continue;
    }
    end_word();
    if (!is_cjk(chars[i])) continue;
    const std::string character = text_of(i, 1);
    // The pairs and triples of the query that hold this character.
    std::vector<const Posting*> postings;
    bool grouped = false;
    // Inside a word of three or more characters only the word's own triples
    // count: its pairs may be a shorter word of another sense (打印 in 打印机).
    std::size_t word_first = 0;
    std::size_t word_length = 0;
    for (const std::size_t t : translations_at[i])
      if (translations[t].length >= 3) {
        word_first = translations[t].first;
        word_length = translations[t].length;
      }
    for (std::size_t length = 2; length <= 3; ++length) {
      for (std::size_t back = 0; back < length; ++back) {
        if (back > i || !cjk_span(i - back, length)) continue;
        grouped = true;
        if (word_length > 0 &&
            (length < 3 || i - back < word_first || i - back + length > word_first + word_length))
          continue;
        if (const Posting* posting = posting_of(text_of(i - back, length))) postings.push_back(posting);
      }
    }
    if (!grouped)
      if (const Posting* posting = posting_of(character)) postings.push_back(posting);
    // A character met again is one unit: the query's subject does not weigh
    // more for saying it twice, and either use of it may be met.
    const auto [seen, first] = cjk_seen.try_emplace(character, units_.size());
    if (first) {
      units_.push_back(Unit{weight_of(posting_of(character)), true, {}, {}});
      light.push_back(is_light_character(chars[i]));
      grouped_use.push_back(false);
    }
    Unit& unit = units_[seen->second];
    unit.postings.insert(unit.postings.end(), postings.begin(), postings.end());
    for (const std::size_t t : translations_at[i])
      for (const std::string& stem : translations[t].stems)
        if (const Posting* posting = posting_of(stem)) unit.translated.push_back({posting, weight_of(posting)});
    if (grouped) grouped_use[seen->second] = true;
  }
  end_word();
  for (std::size_t u = 0; u < units_.size(); ++u) {
    Unit& unit = units_[u];
    if (!unit.cjk) continue;
    if (light[u]) {
      // A light character weighs a part of its own weight, whatever words it
      // stands in: it says little of what the query is about.
      unit.weight *= kLightCharacterShare;
    } else if (grouped_use[u] && unit.postings.empty()) {
      // A character none of whose pairs or triples the corpus knows is used
      // here in words the corpus never uses: it weighs like an unknown one,
      // however common the character is alone.
      unit.weight = std::max(unit.weight, unknown_weight_);
    }
  }
  for (const Unit& unit : units_) {
    total_ += unit.weight;
    if (unit.cjk) cjk_total_ += unit.weight;
  }
}

double QueryCoverage::met_weight(std::uint64_t chunk) const {
  if (chunk > UINT32_MAX) return 0.0;
  const DocFreq probe{static_cast<std::uint32_t>(chunk), 0};
  const auto before = [](const DocFreq& a, const DocFreq& b) { return a.doc < b.doc; };
  const auto any_holds = [&](const std::vector<const Posting*>& postings) {
    return std::any_of(postings.begin(), postings.end(), [&](const Posting* posting) {
      return std::binary_search(posting->docs.begin(), posting->docs.end(), probe, before);
    });
  };
  double met = 0.0;
  for (const Unit& unit : units_) {
    if (any_holds(unit.postings)) {
      met += unit.weight;
      continue;
    }
    // A translation meets as much as the rarer of the character and its
    // English word: a word most documents use ("install", "time") is weak
    // evidence that a chunk answers what the Chinese asks.
    double best = 0.0;
    for (const TranslatedPosting& translated : unit.translated)
      if (std::binary_search(translated.posting->docs.begin(), translated.posting->docs.end(), probe, before))
        best = std::max(best, std::min(unit.weight, translated.weight));
    met += kTranslatedShare * best;
  }
  return met;
}

double QueryCoverage::share(std::uint64_t chunk) const {
  return total_ > 0.0 ? met_weight(chunk) / total_ : 1.0;
}

}  // namespace tolvar::knowledge
