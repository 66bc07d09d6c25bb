#include "tui/commands/selection_copy.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace tolvar::tui {
namespace {

using test::CommandTest;

TextSelection sel(std::uint64_t r0, std::uint64_t c0, std::uint64_t r1, std::uint64_t c1) {
  return TextSelection{{r0, c0}, {r1, c1}};
}

TEST(SelectedText, FollowsRowsSoftWrapsAndBounds) {
  const std::vector<std::string> rows{"a paragraph th", "at wraps over ", "three rows", "second line", "日本語"};
  const std::vector<bool> continues{false, true, true, false};
  struct Case {
    TextSelection selection;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {sel(0, 0, 2, 10), "a paragraph that wraps over three rows"},
      {sel(2, 10, 0, 0), "a paragraph that wraps over three rows"},  // dragged backwards
      {sel(2, 6, 3, 6), "rows\nsecond"},
      {sel(0, 50, 1, 2), "at"},               // start past its row: the next row still joins
      {sel(3, 0, 3, 99), "second line"},      // end past the row
      {sel(3, 0, 9, 3), "second line\n日本語"},  // end row past the rows
      {sel(4, 1, 4, 3), "本語"},
      {sel(1, 4, 1, 4), std::nullopt},        // press and release on one cell
      {sel(7, 0, 8, 1), std::nullopt},        // start past the rows
  };
  for (const Case& c : cases) EXPECT_EQ(selected_transcript_text(rows, continues, c.selection), c.text);
  EXPECT_EQ(selected_transcript_text(rows, continues, std::nullopt), std::nullopt);
}

TEST_F(CommandTest, CopyingAnnouncesTheCharacterCount) {
  const std::vector<std::string> rows{"日本語", "x"};
  EXPECT_EQ(copy_transcript_selection(app, rows, {}, sel(0, 0, 0, 3)), "日本語");
  EXPECT_EQ(last_text(), "Copied 3 characters");
  EXPECT_EQ(copy_transcript_selection(app, rows, {}, sel(0, 0, 1, 1)), "日本語\nx");
  EXPECT_EQ(last_text(), "Copied 5 characters");
  const std::size_t before = app.transcript.size();
  EXPECT_FALSE(copy_transcript_selection(app, rows, {}, sel(0, 1, 0, 1)).has_value());
  EXPECT_EQ(app.transcript.size(), before);
}

TEST_F(CommandTest, NativeCopyHintShowsOnceAndNotOverASelection) {
  maybe_show_native_copy_hint(app, true);
  EXPECT_TRUE(app.transcript.empty());
  maybe_show_native_copy_hint(app, false);
  maybe_show_native_copy_hint(app, false);
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_TRUE(last_text().starts_with("To copy text")) << last_text();
}

TEST(ClipboardBytes, AreOsc52WrappedForTmux) {
  EXPECT_EQ(clipboard_bytes("hi", false), "\x1b]52;c;aGk=\x07");
  EXPECT_EQ(clipboard_bytes("hi", true), "\x1bPtmux;\x1b\x1b]52;c;aGk=\x07\x1b\\");
}

TEST(HitTestRows, MapsCellsToRowsAndCharactersByDisplayWidth) {
  const toolkit::Rect area{2, 5, 20, 3};
  const std::vector<std::string> rows{"abc", "日本語", "e\u0301x", "last"};
  const std::vector<std::uint16_t> offsets{3, 3, 3};  // the last row's offset is missing: 0
  struct Case {
    std::uint16_t column, row;
    std::optional<ContentPos> pos;
  };
  const Case cases[] = {
      {2, 5, ContentPos{0, 0}},   // left of the text
      {6, 5, ContentPos{0, 1}},   // "b"
      {20, 5, ContentPos{0, 3}},  // right of the text
      {7, 6, ContentPos{1, 1}},   // both halves of the second wide character
      {8, 6, ContentPos{1, 1}},
      {9, 6, ContentPos{1, 2}},
      {6, 7, ContentPos{2, 2}},   // the combining mark belongs to "e": the next cell is "x"
      {5, 5, ContentPos{0, 0}},
      {1, 5, std::nullopt},       // left of the area
      {5, 8, std::nullopt},       // below it
      {22, 5, std::nullopt},      // right of it
  };
  for (const Case& c : cases) EXPECT_EQ(hit_test_rows(area, 0, rows, offsets, c.column, c.row), c.pos) << c.column << "," << c.row;
  EXPECT_EQ(hit_test_rows(area, 3, rows, offsets, 3, 7), (ContentPos{3, 1}));  // scrolled, capped at the last row
  EXPECT_EQ(hit_test_rows(area, 0, {}, offsets, 3, 5), std::nullopt);
}

TEST(SubstringChars, CountsCharacters) {
  EXPECT_EQ(substring_chars("añb€c", 1, 3), "ñb€");
  EXPECT_EQ(substring_chars("abc", 5, 2), "");
}

}  // namespace
}  // namespace tolvar::tui
