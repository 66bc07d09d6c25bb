#pragma once

// How much of a query a chunk answers: the absolute side of retrieval's
// relevance, which the scores (relative to the best hit) cannot give.
//
// The query is cut into units that each carry a weight (an IDF): every
// English word (two or more letters or digits, stop words left out) and
// every CJK character. A word is met by a chunk that holds it; a CJK
// character by a chunk that holds one of the query's character pairs or
// triples around it (the character alone does not count when it has a CJK
// neighbour: single characters match nearly everything). A unit the corpus
// does not know weighs the most an IDF can (an unknown word half again as
// much, and a CJK character whose pairs and triples the corpus does not know
// as much as an unknown one), so a query about something the corpus never
// mentions keeps most of its weight unmet.
//
// A CJK character inside a word the lexicon translates (see lexicon.hpp) is
// also met, for a part of its weight (or of the English word's, when that is
// less), by a chunk that holds one of the word's English stems: the corpus's
// English says what a Chinese question asks in words it does not share.
// Inside a word of three or more characters (as `translate_cjk` cuts the
// query) a character is met only by the word's own triples: its pairs may be
// a shorter word of another sense.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "knowledge/index_records.hpp"
#include "knowledge/lexicon.hpp"

namespace tolvar::knowledge {

class QueryCoverage {
 public:
  // `lookup` is `build_term_lookup` of the index's term map.
  QueryCoverage(const Bm25Index& index, const std::unordered_map<std::string, std::uint32_t>& lookup,
                std::string_view query, const std::vector<Translation>& translations = {});

  // The weight of all units; 0 when the query holds none (stop words only).
  double total_weight() const noexcept { return total_; }
  // The weight of the query's CJK characters alone; the rest is its words'.
  double cjk_weight() const noexcept { return cjk_total_; }
  // The weight of one unit the corpus does not know.
  double unknown_weight() const noexcept { return unknown_weight_; }
  // The weight of the units that `chunk` (a position in the index) meets.
  double met_weight(std::uint64_t chunk) const;
  // `met_weight` as a share of the total, 1 when the query has no units.
  double share(std::uint64_t chunk) const;

 private:
  struct TranslatedPosting {
    const Posting* posting = nullptr;
    double weight = 0.0;  // the English word's own weight
  };
  struct Unit {
    double weight = 0.0;
    bool cjk = false;
    std::vector<const Posting*> postings;    // any one holding the chunk meets the unit
    std::vector<TranslatedPosting> translated;  // any one meets a part of it
  };
  std::vector<Unit> units_;
  double total_ = 0.0;
  double cjk_total_ = 0.0;
  double unknown_weight_ = 0.0;
};

}  // namespace tolvar::knowledge
