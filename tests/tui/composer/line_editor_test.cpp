/*
 * Moves through and edits text directly on App objects, where one step has to cover a whole
 * grapheme cluster however many bytes it takes. The other tests watch what surrounds an edit: when
 * it takes an undo snapshot, which selections it resets and what a call without effect leaves
 * alone. Time is passed in as an argument, so gaps between edits are exact and need no waiting.
 */
#include "tui/composer/line_editor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "tui/composer/kill_ring.hpp"
#include "tui/composer/text_positions.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;

const std::string kFlag = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";  // U+1F1FA U+1F1F8
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // man ZWJ woman ZWJ girl
const std::string kMarked = "e\xCC\x81\xCC\xA3";                                 // e + two combining marks
const std::string kCjk = "\xE4\xB8\xAD";                                          // 中

TEST(LineEditor, LeftAndRightStepOverWholeGraphemeClusters) {
  const std::vector<std::string> clusters = {"a", kFlag, kFamily, kMarked, kCjk, "\n", "b"};
  std::string text;
  // Holds the byte offset at which each cluster ends: 0, 1, 9, 27, 32, 35, 36 and 37. The cursor
  // may stop at these and nowhere between.
  std::vector<std::size_t> bounds = {0};
  for (const std::string& c : clusters) {
    text += c;
    bounds.push_back(text.size());
  }
  App app;
  app.input = text;
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    move_cursor(app, 1);
    EXPECT_EQ(app.cursor, bounds[i]) << "right onto boundary " << i;
  }
  move_cursor(app, 1);
  EXPECT_EQ(app.cursor, text.size());
  // The index is tested before it is decremented, so the body runs down to 0 without an unsigned
  // wrap.
  for (std::size_t i = bounds.size() - 1; i-- > 0;) {
    move_cursor(app, -1);
    EXPECT_EQ(app.cursor, bounds[i]) << "left onto boundary " << i;
  }
  move_cursor(app, -1);
  EXPECT_EQ(app.cursor, 0u);
}

TEST(LineEditor, BackspaceAndDeleteRemoveOneCluster) {
  const Instant now = Instant::clock::now();
  App app;
  app.input = "x" + kFamily + kFlag;
  app.cursor = app.input.size();
  backspace(app, now);
  EXPECT_EQ(app.input, "x" + kFamily);
  app.cursor = 1;
  forward_delete(app, now);
  EXPECT_EQ(app.input, "x");
  EXPECT_EQ(app.cursor, 1u);
}

TEST(LineEditor, PositionConversionsCountCharacters) {
  const std::string text = "a" + kCjk + "b";
  EXPECT_EQ(byte_of_char(text, 0), 0u);
  // One byte for the a and three for 中 put the b at byte 4.
  EXPECT_EQ(byte_of_char(text, 2), 4u);
  // An index past the end gives the end of the text.
  EXPECT_EQ(byte_of_char(text, 99), text.size());
  EXPECT_EQ(char_of_byte(text, 4), 2u);
}

TEST(LineEditor, InsertStringDropsControlsKeepsTabsAndStopsAtTheCap) {
  const Instant now = Instant::clock::now();
  App app;
  insert_str_at_cursor(app, std::string(10000, 'x'), now);
  EXPECT_EQ(app.input.size(), kComposerMaxChars);
  // The insertion is cut at the cap and counts as one undo step, however long it is.
  EXPECT_EQ(app.undo_stack.size(), 1u);
  insert_str_at_cursor(app, "y", now + 1s);
  EXPECT_EQ(app.input.size(), kComposerMaxChars);
  EXPECT_EQ(app.undo_stack.size(), 1u) << "a full composer takes no snapshot";
  insert_at_cursor(app, U'z', now + 2s);
  EXPECT_EQ(app.input.size(), kComposerMaxChars);

  App fresh;
  fresh.history_index = 0;
  fresh.palette_sel = 3;
  fresh.mention_sel = 2;
  // Nothing of this text is left to insert, so no snapshot is taken, but browsing and both
  // selections are still reset.
  insert_str_at_cursor(fresh, "\r\x1b\r", now);
  EXPECT_EQ(fresh.input, "");
  EXPECT_TRUE(fresh.undo_stack.empty());
  EXPECT_FALSE(fresh.history_index.has_value());
  EXPECT_EQ(fresh.palette_sel, 0u);
  EXPECT_EQ(fresh.mention_sel, 0u);

  // The carriage return before a line feed is dropped along with the bell; tabs and line feeds
  // stay.
  insert_str_at_cursor(fresh, "\tif x:\r\n\t\treturn\x07", now);
  EXPECT_EQ(fresh.input, "\tif x:\n\t\treturn");
}

TEST(LineEditor, QuickEditsShareOneUndoSnapshot) {
  struct Case {
    std::chrono::milliseconds gap;
    std::size_t snapshots;
  };
  // At 100 ms the last letter comes 700 ms after the first and still shares its snapshot, while a
  // 300 ms gap starts a new one. The gap is thus measured from the preceding edit, not from the
  // snapshot.
  for (const Case c : {Case{100ms, 1}, Case{300ms, 8}}) {
    App app;
    Instant t = Instant::clock::now();
    insert_str_at_cursor(app, "start ", t);
    // Forgets the time of the first insertion; otherwise the first quick letter would join that
    // step and take no snapshot.
    app.last_snapshot_at.reset();
    app.undo_stack.clear();
    for (const char ch : std::string("abcdefgh")) {
      t += c.gap;
      insert_at_cursor(app, static_cast<unsigned char>(ch), t);
    }
    EXPECT_EQ(app.undo_stack.size(), c.snapshots) << c.gap.count();
    // One undo removes the eight quick letters together, or just the h when they were slow.
    undo(app);
    if (c.snapshots == 1) EXPECT_EQ(app.input, "start ");
    else EXPECT_EQ(app.input, "start abcdefg");
  }
}

TEST(LineEditor, AClockThatSteppedBackTakesNoSnapshot) {
  App app;
  const Instant t = Instant::clock::now();
  push_undo_snapshot(app, t);
  // This instant lies before the first, and a negative gap counts as part of the same step.
  push_undo_snapshot(app, t - 1s);
  EXPECT_EQ(app.undo_stack.size(), 1u);
}

TEST(LineEditor, DeleteAtTheEndDoesNothingAtAll) {
  App app;
  app.input = "ab";
  app.cursor = 2;
  // This flag and the redo entry are planted to show that a delete with nothing to its right isn't
  // treated as an edit.
  app.mention_dismissed = true;
  app.redo_stack.push_back(UndoSnapshot{"x", 0});
  forward_delete(app, Instant::clock::now());
  EXPECT_EQ(app.input, "ab");
  EXPECT_TRUE(app.mention_dismissed);
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_EQ(app.redo_stack.size(), 1u);
}

TEST(LineEditor, ClearInputKeepsTheUndoHistory) {
  const Instant now = Instant::clock::now();
  App app;
  insert_str_at_cursor(app, "typed before", now);
  app.history_draft = "draft";
  app.pastes.push_back("p");
  clear_input(app);
  EXPECT_EQ(app.input, "");
  EXPECT_EQ(app.cursor, 0u);
  EXPECT_FALSE(app.history_draft.has_value());
  EXPECT_TRUE(app.pastes.empty());
  // The step taken by the insertion survives, so text typed before the clearing can still be
  // undone.
  EXPECT_EQ(app.undo_stack.size(), 1u);
  EXPECT_TRUE(app.last_snapshot_at.has_value());
}

}  // namespace
}  // namespace tolvar::tui
