/*
 * Turns a text table of headwords into a sorted array and uses it to cut the CJK parts of a query
 * into known words with their English stems. The constructor parses, sorts and deduplicates the
 * lines, english_of looks a headword up by binary search, and translate_cjk calls it with shorter
 * and shorter pieces of a run. The entries are views into the table's text, so nothing of the text
 * is copied.
 */
#include "knowledge/lexicon.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "knowledge/tokenizer.hpp"

// The table linked in by the build.
extern "C" const char tolvar_zh_en_lexicon_begin[];
// Only the distance between the two symbols gives the table's length, so the text needs no
// terminating zero.
extern "C" const char tolvar_zh_en_lexicon_end[];

namespace tolvar::knowledge {
namespace {

// Headwords are measured in characters because translate_cjk cuts by characters: a headword of
// three CJK characters taking nine bytes counts as 3.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    text::next_code_point(text, pos);
    ++count;
  }
  return count;
}

}  // namespace

Lexicon::Lexicon(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline gives npos, and npos + 1 wraps to 0: without this case nothing
    // would be removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('#')) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    entries_.push_back({line.substr(0, tab), text::trim(line.substr(tab + 1))});
  }
  // Stable: of a headword given twice, the first line stays first. The
  // program's own table is written sorted, and costs no sort at start.
  const auto by_headword = [](const Entry& a, const Entry& b) { return a.headword < b.headword; };
  if (!std::is_sorted(entries_.begin(), entries_.end(), by_headword))
    std::stable_sort(entries_.begin(), entries_.end(), by_headword);
  // std::unique drops only neighbours that are equal, so it relies on the sort above.
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.headword == b.headword; }),
                 entries_.end());
  for (const Entry& entry : entries_) longest_ = std::max(longest_, code_points(entry.headword));
}

std::optional<std::vector<std::string_view>> Lexicon::english_of(std::string_view headword) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), headword,
                                      [](const Entry& entry, std::string_view key) { return entry.headword < key; });
  // lower_bound gives the first headword not less than the key, which may be a different word,
  // hence the second test.
  if (found == entries_.end() || found->headword != headword) return std::nullopt;
  std::vector<std::string_view> words;
  std::string_view rest = found->english;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    if (!word.empty()) words.push_back(word);
    rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
  }
  return words;
}

std::string_view zh_en_lexicon_text() noexcept {
  return {tolvar_zh_en_lexicon_begin, static_cast<std::size_t>(tolvar_zh_en_lexicon_end - tolvar_zh_en_lexicon_begin)};
}

const Lexicon& zh_en_lexicon() {
  static const Lexicon& lexicon = *new Lexicon(zh_en_lexicon_text());
  return lexicon;
}

std::vector<Translation> translate_cjk(std::string_view query, const Lexicon& lexicon) {
  const std::string valid = text::decode_utf8_lossy(query);
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < valid.size();) chars.push_back(text::next_code_point(valid, pos));

  std::vector<Translation> out;
  if (lexicon.empty()) return out;
  std::size_t run_end = 0;  // where the run of CJK characters holding `i` ends
  for (std::size_t i = 0; i < chars.size();) {
    if (!is_cjk(chars[i])) {
      ++i;
      continue;
    }
    // Worked out once per run: while `i` is still inside the run, the end found earlier holds.
    if (run_end <= i)
      for (run_end = i; run_end < chars.size() && is_cjk(chars[run_end]);) ++run_end;
    // A single character names too many things to translate on its own.
    std::size_t taken = 1;
    // With four characters left and a longest headword of three, lengths 3 and 2 are tried. With
    // one character left the loop does not run and that character is skipped.
    for (std::size_t length = std::min(run_end - i, lexicon.longest_headword()); length >= 2; --length) {
      std::string headword;
      for (std::size_t j = i; j < i + length; ++j) text::append_utf8(headword, chars[j]);
      const std::optional<std::vector<std::string_view>> english = lexicon.english_of(headword);
      // A headword without English yields an empty list, not nullopt, so it still counts as a hit
      // and uses up its characters.
      if (!english) continue;
      Translation translation{i, length, {}};
      for (const std::string_view word : *english)
        for (std::string& stem : tokenize_text(word))
          if (std::find(translation.stems.begin(), translation.stems.end(), stem) == translation.stems.end())
            translation.stems.push_back(std::move(stem));
      out.push_back(std::move(translation));
      taken = length;
      break;
    }
    i += taken;
  }
  return out;
}

}  // namespace tolvar::knowledge
