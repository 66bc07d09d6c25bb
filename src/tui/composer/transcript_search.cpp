#include "tui/composer/transcript_search.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace tolvar::tui {

namespace {

// What a character compares as: ASCII letters and the characters from
// U+00C0 to U+1FFFF by their lower-case form (which may be several
// characters), everything else by itself.
std::string fold_key(char32_t c) {
  std::string key;
  if (c < 0x80) {
    key += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return key;
  }
  text::append_utf8(key, c);
  if (c >= 0xC0 && c <= 0x1FFFF) return text::to_lower(key);
  return key;
}

std::vector<std::string> fold_keys(std::string_view text) {
  std::vector<std::string> keys;
  keys.reserve(text.size());  // one allocation: never more characters than bytes
  std::size_t pos = 0;
  while (pos < text.size()) keys.push_back(fold_key(text::next_code_point(text, pos)));
  return keys;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The same leftmost, non-overlapping scan on ASCII text, where a character
// is a byte and folding is ASCII lower-casing (rows are mostly ASCII, and
// the search reruns over every row on each query change).
void add_ascii_matches(std::string_view row_text, std::string_view lowered_query, std::size_t row,
                       std::vector<SearchMatch>& matches) {
  const std::string lowered = text::to_lower_ascii(row_text);
  for (std::size_t at = lowered.find(lowered_query); at != std::string::npos;
       at = lowered.find(lowered_query, at + lowered_query.size())) {
    matches.push_back(SearchMatch{row, at, at + lowered_query.size()});
  }
}

}  // namespace

void open_transcript_search(App& app) {
  app.transcript_search = TranscriptSearch{};
  refresh_search_matches(app);
}

void refresh_search_matches(App& app) {
  if (!app.transcript_search) return;
  TranscriptSearch& search = *app.transcript_search;
  search.matches.clear();
  const std::vector<std::string> query = fold_keys(search.query);
  // A non-ASCII row may still fold onto an ASCII query (the Kelvin sign is
  // a "k"), so only rows and queries both ASCII take the short way.
  const std::optional<std::string> ascii_query =
      is_ascii(search.query) ? std::optional(text::to_lower_ascii(search.query)) : std::nullopt;
  if (!query.empty()) {
    for (std::size_t row = 0; row < app.row_texts.size(); ++row) {
      if (ascii_query && is_ascii(app.row_texts[row])) {
        add_ascii_matches(app.row_texts[row], *ascii_query, row, search.matches);
        continue;
      }
      const std::vector<std::string> chars = fold_keys(app.row_texts[row]);
      std::size_t j = 0;
      while (j + query.size() <= chars.size()) {
        if (std::equal(query.begin(), query.end(), chars.begin() + static_cast<long>(j))) {
          search.matches.push_back(SearchMatch{row, j, j + query.size()});
          j += query.size();
        } else {
          ++j;
        }
      }
    }
  }
  if (search.current >= search.matches.size()) search.current = 0;
}

void step_search_match(App& app, int direction) {
  if (!app.transcript_search || app.transcript_search->matches.empty()) return;
  TranscriptSearch& search = *app.transcript_search;
  const std::size_t count = search.matches.size();
  search.current = direction < 0 ? (search.current + count - 1) % count : (search.current + 1) % count;
}

void centre_current_match(App& app) {
  if (!app.transcript_search) return;
  const TranscriptSearch& search = *app.transcript_search;
  if (search.current >= search.matches.size()) return;
  const std::size_t row = search.matches[search.current].row;
  const std::size_t half = app.viewport_rows / 2;
  const std::size_t from_top = row > half ? row - half : 0;
  app.scroll_offset = app.scroll_max > from_top ? app.scroll_max - from_top : 0;
}

}  // namespace tolvar::tui
