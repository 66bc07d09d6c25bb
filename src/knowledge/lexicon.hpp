#pragma once

// Chinese words put into the English the corpus is written in. The corpus's
// documents are English with Chinese title and summary lines, so a Chinese
// question in everyday words often shares no Chinese word with the document
// that answers it, only meaning. A lexicon line is a Chinese headword, a tab
// and the English words it stands for, one space apart, or none for a word
// the corpus has no English for (the query is still cut at it, so that its
// characters are not read as a shorter word of another sense); lines
// starting with "#" are comments. The program's own table is linked in (derived from
// CC-CEDICT, see data/NOTICE; tools/knowledge/make_lexicon.py writes it).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge {

class Lexicon {
 public:
  // Over `text`, which must outlive the lexicon. Lines need not be sorted; a
  // headword given twice keeps its first line. Lines without a tab or with an
  // empty headword are passed over.
  explicit Lexicon(std::string_view text);

  // The English words of `headword`, as written in the table (possibly
  // none); nothing when the table does not hold the headword.
  std::optional<std::vector<std::string_view>> english_of(std::string_view headword) const;
  // The most code points of any headword.
  std::size_t longest_headword() const noexcept { return longest_; }
  bool empty() const noexcept { return entries_.empty(); }

 private:
  struct Entry {
    std::string_view headword;
    std::string_view english;
  };
  std::vector<Entry> entries_;  // sorted by headword bytes
  std::size_t longest_ = 0;
};

// The text of the linked-in table.
std::string_view zh_en_lexicon_text() noexcept;

// The linked-in table, read on first use. Never destroyed: a run the UI was
// closed over may still rank with it at exit.
const Lexicon& zh_en_lexicon();

// One word of a query's CJK text that the lexicon translates: where it
// stands, in code points of `text::decode_utf8_lossy` of the query, and the
// English stems it stands for (as the tokeniser makes them).
struct Translation {
  std::size_t first = 0;
  std::size_t length = 0;
  std::vector<std::string> stems;

  bool operator==(const Translation&) const = default;
};

// The words of each run of CJK characters of `query`, longest first from
// the left (a run's character no headword of two or more characters starts
// at is passed over), each with its stems (none for a word the lexicon
// holds without English).
std::vector<Translation> translate_cjk(std::string_view query, const Lexicon& lexicon);

}  // namespace tolvar::knowledge
