/*
 * Feeds press, drag and release events to handle_mouse over a screen laid out by hand, then checks
 * the copied text, the message left in the transcript and the scroll positions. The App fields set
 * up here are what drawing would otherwise supply: the text of the rows, where it starts and the
 * areas on screen. Down fixes one end of a selection, Drag moves the other and Up returns the
 * text, so the events have to come in that order. Link targets go to a recording opener and
 * nothing is launched.
 */
#include "tui/composer/mouse_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/app/transcript.hpp"

namespace tolvar::tui {
namespace {

using input::MouseButton;
using input::MouseKind;
using input::MousePress;
using input::Modifiers;

MousePress left(MouseKind kind, std::uint16_t column, std::uint16_t row, Modifiers modifiers = Modifiers::None) {
  return MousePress{kind, MouseButton::Left, column, row, modifiers};
}

// A chat screen whose transcript rows were last drawn from row 2 of the
// screen, two cells right of the area's left edge, with the input box at the
// bottom.
class MouseSelection : public ::testing::Test {
 protected:
  MouseSelection() {
    app.lang = i18n::Lang::En;
    app.setup_done = true;
    app.mouse_capture = true;
    app.row_texts = {"alpha beta", "gamma delta", "epsilon", "宽宽宽", "zeta"};
    // The flag at index 1 says that "gamma delta" goes on from the row above, so copying across
    // the two adds no line feed.
    app.transcript_row_continues = {false, true, false, false, false};
    // Text begins at cell 2 of each row, so screen column 8 is character 6 of an ASCII row.
    app.transcript_row_offsets = std::vector<std::uint16_t>(app.row_texts.size(), 2);
    // Rows 2 to 6 of the screen show transcript rows 0 to 4.
    app.transcript_area = toolkit::Rect{0, 2, 40, 5};
    app.transcript_first_row = 0;
    app.input = "first line\nsecond";
    app.composer_width = 6;
    // The input as wrapped at six cells. The break after "first " is soft, the one after "line" is
    // a line feed in the text.
    app.input_rows = {"first ", "line", "second"};
    app.input_area = toolkit::Rect{0, 10, 40, 3};
    app.input_row_inset = 3;
  }

  // Press and drag must return nothing; the copied text comes with the release.
  std::optional<std::string> drag(std::uint16_t c0, std::uint16_t r0, std::uint16_t c1, std::uint16_t r1) {
    EXPECT_FALSE(handle_mouse(app, left(MouseKind::Down, c0, r0), opener));
    EXPECT_FALSE(handle_mouse(app, left(MouseKind::Drag, c1, r1), opener));
    return handle_mouse(app, left(MouseKind::Up, c1, r1), opener);
  }

  // Needs at least one transcript entry, since back() on an empty one is undefined.
  std::string last_message() const { return tool_badge(app.transcript.back()); }

  App app;
  std::vector<std::string> opened;
  LinkOpener opener = [this](const std::string& target) -> std::optional<std::string> {
    opened.push_back(target);
    return std::nullopt;
  };
};

TEST_F(MouseSelection, APressAndReleaseOnOneCellCopiesNothing) {
  EXPECT_FALSE(handle_mouse(app, left(MouseKind::Down, 4, 2), opener));
  EXPECT_FALSE(handle_mouse(app, left(MouseKind::Up, 4, 2), opener));
  EXPECT_TRUE(app.transcript.empty());
}

TEST_F(MouseSelection, ADragCopiesTheSameTextInEitherDirection) {
  // "beta" + soft-wrapped "gamma delta" + "\n" + "eps"
  const std::optional<std::string> forward = drag(8, 2, 5, 4);
  ASSERT_TRUE(forward);
  // Column 8 is the b of "beta"; column 5 is offset 3 in "epsilon" and is itself left out, which
  // gives "eps".
  EXPECT_EQ(*forward, "betagamma delta\neps");
  // 4 + 11 + 1 + 3 = 19, the line feed included.
  EXPECT_EQ(last_message(), "Copied 19 characters");
  const std::optional<std::string> backward = drag(5, 4, 8, 2);
  EXPECT_EQ(backward, forward);
}

TEST_F(MouseSelection, WideCharactersCountOnceAndEitherHalfStartsAtThem) {
  // Row 3 ("宽宽宽") is on screen row 5; its text starts at cell 2, two cells a character.
  const std::optional<std::string> copied = drag(5, 5, 40, 5);  // the right half of the second
  // Column 5 is offset 3, the right half of the second character, and that character is taken
  // whole. Column 40 is past the text and means the end of the row.
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, "宽宽");
  EXPECT_EQ(last_message(), "Copied 2 characters");
}

TEST_F(MouseSelection, TheInputBoxJoinsSoftWrapsAndKeepsLineBreaks) {
  // From "line" (row 1, column 0) into "second" (row 2, after "sec").
  const std::optional<std::string> copied = drag(3, 11, 6, 12);
  ASSERT_TRUE(copied);
  // The input text starts at column 3, so column 6 is offset 3 and the copy stops after "sec".
  EXPECT_EQ(*copied, "line\nsec");
  EXPECT_FALSE(app.transcript_selection) << "a press on the input text ends the transcript selection";
  // Across the soft wrap between "first " and "line": no line feed.
  EXPECT_EQ(drag(3, 10, 5, 11), std::optional<std::string>("first li"));
}

TEST_F(MouseSelection, ADragThatStartedOffTheRowsShowsTheHintOnce) {
  app.transcript_area = toolkit::Rect{0, 2, 40, 5};
  // The transcript ends at row 6 and the input starts at row 10.
  EXPECT_FALSE(drag(4, 8, 6, 8));  // row 8: neither transcript nor input
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_NE(last_message().find("hold Shift"), std::string::npos) << last_message();
  EXPECT_FALSE(drag(4, 8, 6, 8));
  EXPECT_EQ(app.transcript.size(), 1u);
}

TEST_F(MouseSelection, ADragOnTheTranscriptNeverShowsTheHint) {
  (void)drag(2, 2, 6, 2);
  // The drag copies text and leaves its own message, so the entries are searched for the hint
  // instead of expecting an empty transcript.
  for (const ChatMessage& entry : app.transcript) EXPECT_EQ(tool_badge(entry).find("hold Shift"), std::string::npos);
}

TEST_F(MouseSelection, TheReleaseAfterACtrlClickCopiesNothing) {
  app.row_texts[0] = "see https://example.com/x now";
  // Column 12 is character 10 of the row, inside the link that begins at character 4.
  EXPECT_FALSE(handle_mouse(app, left(MouseKind::Down, 12, 2, Modifiers::Control), opener));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/x"});
  EXPECT_FALSE(handle_mouse(app, left(MouseKind::Drag, 20, 2), opener));
  EXPECT_FALSE(handle_mouse(app, left(MouseKind::Up, 20, 2), opener));
  // The click is no longer pending after its release, so it can't swallow the next drag.
  EXPECT_FALSE(app.link_click);
  ASSERT_EQ(app.transcript.size(), 1u) << "only the link's own line";
  EXPECT_EQ(last_message().find("Copied"), std::string::npos) << last_message();
}

TEST_F(MouseSelection, WithoutCaptureOrUnderAPageTheMouseSelectsNothing) {
  app.mouse_capture = false;
  EXPECT_FALSE(drag(2, 2, 8, 3));
  app.mouse_capture = true;
  // A page with nothing to scroll; while it is open, drags must not reach the rows beneath it.
  app.page = App::TextPage{"t", {"a"}, 0, 0};
  EXPECT_FALSE(drag(2, 2, 8, 3));
  EXPECT_FALSE(app.transcript_selection);
  EXPECT_TRUE(app.transcript.empty());
}

TEST_F(MouseSelection, TheWheelScrollsThreeRowsOrThreePageLinesWithinRange) {
  app.scroll_max = 4;
  handle_mouse(app, MousePress{MouseKind::ScrollUp, MouseButton::Left, 0, 0, Modifiers::None}, opener);
  EXPECT_EQ(app.scroll_offset, 3u);
  handle_mouse(app, MousePress{MouseKind::ScrollUp, MouseButton::Left, 0, 0, Modifiers::None}, opener);
  // 3 + 3 is cut to the limit of 4, and three back down leaves 1.
  EXPECT_EQ(app.scroll_offset, 4u);
  handle_mouse(app, MousePress{MouseKind::ScrollDown, MouseButton::Left, 0, 0, Modifiers::None}, opener);
  EXPECT_EQ(app.scroll_offset, 1u);

  app.page = App::TextPage{"t", {}, 1, 5};
  handle_mouse(app, MousePress{MouseKind::ScrollDown, MouseButton::Left, 0, 0, Modifiers::None}, opener);
  EXPECT_EQ(app.page->scroll, 4u);
  handle_mouse(app, MousePress{MouseKind::ScrollDown, MouseButton::Left, 0, 0, Modifiers::None}, opener);
  EXPECT_EQ(app.page->scroll, 5u);
  handle_mouse(app, MousePress{MouseKind::ScrollUp, MouseButton::Left, 0, 0, Modifiers::None}, opener);
  handle_mouse(app, MousePress{MouseKind::ScrollUp, MouseButton::Left, 0, 0, Modifiers::None}, opener);
  EXPECT_EQ(app.page->scroll, 0u);
  EXPECT_EQ(app.scroll_offset, 1u) << "the page takes the wheel";
}

TEST_F(MouseSelection, ADragAboveTheAreaScrollsTowardOlderRows) {
  app.scroll_max = 3;
  app.scroll_offset = 0;
  app.transcript_first_row = 3;
  EXPECT_FALSE(handle_mouse(app, left(MouseKind::Down, 2, 2), opener));
  ASSERT_TRUE(app.transcript_selection);
  // The anchor is kept as a transcript row, not a screen row, so it holds its text when the view
  // scrolls.
  EXPECT_EQ(app.transcript_selection->anchor.row, 3u);
  // Row 0 is above the area, which starts at row 2. The drag scrolls by one row and moves the
  // first visible row from 3 to 2 itself, without waiting for a redraw.
  EXPECT_FALSE(handle_mouse(app, left(MouseKind::Drag, 2, 0), opener));
  EXPECT_EQ(app.scroll_offset, 1u);
  EXPECT_EQ(app.transcript_first_row, 2u);
  EXPECT_EQ(app.transcript_selection->cursor.row, 2u) << "the loose end sits on the top row now shown";
}

}  // namespace
}  // namespace tolvar::tui
