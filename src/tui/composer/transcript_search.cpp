#include "tui/composer/transcript_search.hpp"

#include <algorithm>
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
  std::size_t pos = 0;
  while (pos < text.size()) keys.push_back(fold_key(text::next_code_point(text, pos)));
  return keys;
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
  if (!query.empty()) {
    for (std::size_t row = 0; row < app.row_texts.size(); ++row) {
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
