/*
 * Checks searching through the transcript's row texts and scrolling to the matches found. Both
 * tests fill an App by hand, open the search, set the query and only then refresh, because the
 * match list is computed from the query at that moment. Matches are row, begin and end, counted in
 * characters with the end exclusive.
 */
#include "tui/composer/transcript_search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar::tui {
namespace {

// Returns a copy of the matches, since the App that owns them ends with this call.
std::vector<SearchMatch> search(std::vector<std::string> rows, std::string query) {
  App app;
  app.row_texts = std::move(rows);
  open_transcript_search(app);
  app.transcript_search->query = std::move(query);
  refresh_search_matches(app);
  return app.transcript_search->matches;
}

TEST(TranscriptSearch, MatchesDoNotOverlapAndComparePerCharacterLowerCase) {
  struct Case {
    std::vector<std::string> rows;
    std::string query;
    std::vector<SearchMatch> matches;
  };
  const std::vector<Case> cases = {
      {{"aaaa"}, "aa", {{0, 0, 2}, {0, 2, 4}}},
      {{"x", "Hello hello"}, "HELLO", {{1, 0, 5}, {1, 6, 11}}},
      {{"caf\xC3\x89"}, "\xC3\xA9", {{0, 3, 4}}},  // é finds É
      {{"\xC4\xB0stanbul"}, "istanbul", {}},      // İ lowers to two characters
      {{"\xE4\xB8\xAD\xE6\x96\x87"}, "\xE6\x96\x87", {{0, 1, 2}}},
      {{"anything"}, "", {}},
      // An ASCII query on a row with other characters: character positions,
      // and a character that folds onto ASCII (the Kelvin sign) still matches.
      {{"\xC3\xA9t\xC3\xA9 ok", "ok ok"}, "OK", {{0, 4, 6}, {1, 0, 2}, {1, 3, 5}}},
      {{"5 \xE2\x84\xAA"}, "k", {{0, 2, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(c.rows, c.query), c.matches) << c.query;
}

TEST(TranscriptSearch, StepsWrapAndTheCurrentMatchIsCentred) {
  App app;
  // Rows 0, 30, 60 and 90 hold the needle, which gives four matches.
  for (int i = 0; i < 100; ++i) app.row_texts.push_back(i % 30 == 0 ? "needle" : "hay");
  app.viewport_rows = 20;
  app.scroll_max = 80;
  open_transcript_search(app);
  app.transcript_search->query = "needle";
  refresh_search_matches(app);
  ASSERT_EQ(app.transcript_search->matches.size(), 4u);
  // Stepping back from the first match wraps to index 3, the last one.
  step_search_match(app, -1);
  EXPECT_EQ(app.transcript_search->current, 3u);
  centre_current_match(app);
  EXPECT_EQ(app.scroll_offset, 0u);  // row 90: 80 - (90 - 10), floored
  step_search_match(app, 1);
  centre_current_match(app);
  // The offset counts up from the bottom, so 80 - (0 - 10) = 90 is capped at scroll_max.
  EXPECT_EQ(app.scroll_offset, 80u);  // row 0
  step_search_match(app, 1);
  centre_current_match(app);
  EXPECT_EQ(app.scroll_offset, 60u);  // row 30: 80 - (30 - 10)
}

}  // namespace
}  // namespace tolvar::tui
