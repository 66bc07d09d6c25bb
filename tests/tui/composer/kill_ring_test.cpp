/*
 * Calls the kill, yank, undo and cursor functions directly on an App, with no key handling in
 * between. Text and cursor live in app.input and app.cursor, a byte offset, and killed text goes
 * to the front of app.kill_ring. Consecutive kills in one direction grow the front entry until the
 * chain is broken, so tests that want separate entries break it themselves.
 */
#include "tui/composer/kill_ring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/composer/line_editor.hpp"
#include "tui/composer/navigation.hpp"
#include "tui/composer/text_positions.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;

class KillRing : public ::testing::Test {
 protected:
  // Writes the text directly, so the ring, the undo history and the kill chain stay as the
  // previous step left them. Without a cursor argument the cursor goes to the end.
  void set(std::string text, std::size_t cursor = std::string::npos) {
    app.input = std::move(text);
    app.cursor = cursor == std::string::npos ? app.input.size() : cursor;
  }
  Instant later() { return now += 1s; }

  App app;
  Instant now = Instant::clock::now();
};

TEST_F(KillRing, RepeatedCtrlWCollectsTheWordsInReadingOrder) {
  set("one two three");
  delete_word_back(app, later());
  // "two " goes in front of "three", so the entry reads in the order of the text although the
  // words were killed from the right.
  delete_word_back(app, later());
  EXPECT_EQ(app.input, "one ");
  ASSERT_EQ(app.kill_ring.size(), 1u);
  EXPECT_EQ(app.kill_ring.front(), "two three");
  yank(app, later());
  EXPECT_EQ(app.input, "one two three");
}

TEST_F(KillRing, CtrlKStopsAtTheLineFeed) {
  set("ab\ncd", 1);
  kill_to_line_end(app, later());
  // The cursor now sits on the line feed, so this kill removes nothing and adds no entry.
  kill_to_line_end(app, later());
  EXPECT_EQ(app.input, "a\ncd");
  EXPECT_EQ(app.kill_ring, (std::deque<std::string>{"b"}));
  EXPECT_EQ(app.cursor, 1u);

  set("ab\ncd", 4);
  // Offset 4 is just after the c. The chain is ended by hand because set() doesn't do it.
  break_kill_chain(app);
  kill_to_line_start(app, later());
  EXPECT_EQ(app.input, "ab\nd");
  EXPECT_EQ(app.cursor, 3u);
  // At a line start Ctrl+U still counts as an edit but kills nothing.
  app.redo_stack.push_back(UndoSnapshot{"r", 0});
  kill_to_line_start(app, later());
  EXPECT_TRUE(app.redo_stack.empty());
  EXPECT_EQ(app.kill_ring.front(), "c");
}

TEST_F(KillRing, KillsInADifferentDirectionOrAfterABreakStartNewEntries) {
  set("abc def");
  delete_word_back(app, later());            // backward: "def"
  app.cursor = 0;
  kill_to_line_end(app, later());            // forward: "abc "
  EXPECT_EQ(app.kill_ring, (std::deque<std::string>{"abc ", "def"}));
  // The pushes share a direction, so the break alone keeps them apart. Of k0 to k11 the two oldest
  // fall out of the ring.
  for (int i = 0; i < 12; ++i) {
    break_kill_chain(app);
    kill_ring_push(app, "k" + std::to_string(i), KillDirection::Forward);
  }
  EXPECT_EQ(app.kill_ring.size(), kKillRingSize);
  EXPECT_EQ(app.kill_ring.front(), "k11");
  EXPECT_EQ(app.kill_ring.back(), "k2");
}

TEST_F(KillRing, YankPopCyclesOlderEntries) {
  app.kill_ring = {"one"};
  yank(app, later());
  yank(app, later());
  yank_pop(app, later());
  EXPECT_EQ(app.input, "oneone") << "a one-entry ring does not cycle";

  set("");
  app.kill_ring = {"1st", "2nd", "3rd"};
  yank(app, later());
  std::vector<std::string> seen;
  // The yank inserted "1st"; three pops replace it in turn with "2nd", "3rd" and, wrapping round,
  // "1st" again.
  for (int i = 0; i < 3; ++i) {
    yank_pop(app, later());
    seen.push_back(app.input);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2nd", "3rd", "1st"}));
  EXPECT_EQ(app.cursor, 3u);

  set("");
  app.yank_active = false;
  yank_pop(app, later());
  EXPECT_EQ(app.input, "") << "no yank before";
}

TEST_F(KillRing, UndoAndRedoRestoreTextAndCursorUpToFiftySteps) {
  // With nothing to undo the call changes nothing.
  undo(app);
  EXPECT_EQ(app.input, "");
  for (int i = 0; i < 60; ++i) insert_at_cursor(app, U'a' + (i % 26), later());
  const std::string full = app.input;
  int undone = 0;
  while (!app.undo_stack.empty()) {
    undo(app);
    ++undone;
  }
  // Sixty inserts a second apart would need sixty steps, but the ten oldest snapshots are dropped.
  // Undoing thus ends at the first ten characters, not at an empty line.
  EXPECT_EQ(undone, 50);
  EXPECT_EQ(app.input, full.substr(0, 10));
  EXPECT_EQ(app.cursor, 10u);
  redo(app);
  EXPECT_EQ(app.input, full.substr(0, 11));
  EXPECT_EQ(app.cursor, 11u);
}

TEST_F(KillRing, WordMotionSkipsUnicodeWhiteSpace) {
  // U+3000 ideographic space and U+00A0 no-break space separate words.
  set("foo\xE3\x80\x80" "bar\xC2\xA0 baz");
  EXPECT_EQ(word_left_index(app), std::string("foo\xE3\x80\x80" "bar\xC2\xA0 ").size());
  app.cursor = std::string("foo\xE3\x80\x80" "ba").size();
  EXPECT_EQ(word_left_index(app), std::string("foo\xE3\x80\x80").size());
  app.cursor = 0;
  // Set to values that the motion has to reset: moving by word ends history browsing and returns
  // the palette to its first row.
  app.history_index = 0;
  app.palette_sel = 2;
  move_word_right(app);
  // Three bytes of "foo" and three of the space put the cursor at byte 6, the start of "bar".
  EXPECT_EQ(app.cursor, std::string("foo\xE3\x80\x80").size());
  EXPECT_FALSE(app.history_index.has_value());
  EXPECT_EQ(app.palette_sel, 0u);
  move_word_right(app);
  move_word_right(app);
  EXPECT_EQ(app.cursor, app.input.size());
}

TEST_F(KillRing, VerticalMotionKeepsTheDisplayColumn) {
  // "中文abcd" wraps at width 4 into "中文" and "abcd".
  set("\xE4\xB8\xAD\xE6\x96\x87" "abcd\nxy");
  EXPECT_FALSE(cursor_row_up(app)) << "never laid out";
  app.composer_width = 4;
  app.cursor = byte_of_char(app.input, 4);  // after "ab" on row 1, column 2
  // Up keeps column 2, which on the first row lies after one character, as 中 is two cells wide.
  ASSERT_TRUE(cursor_row_up(app));
  EXPECT_EQ(char_of_byte(app.input, app.cursor), 1u);  // column 2: after 中
  EXPECT_FALSE(cursor_row_up(app));
  ASSERT_TRUE(cursor_row_down(app));
  EXPECT_EQ(char_of_byte(app.input, app.cursor), 4u);
  ASSERT_TRUE(cursor_row_down(app));
  EXPECT_EQ(char_of_byte(app.input, app.cursor), 9u);  // the short last row: its end
  EXPECT_FALSE(cursor_row_down(app));
}

}  // namespace
}  // namespace tolvar::tui
