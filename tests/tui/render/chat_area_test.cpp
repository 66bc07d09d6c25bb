/*
 * Draws the chat area into an in-memory buffer and checks both the cells and what the draw
 * publishes in App: row texts, offsets, scroll state and the repaint request. A test changes the
 * App, draws again with the same ViewCache and compares, so the state kept between frames is under
 * test as much as the picture. Rows run from a five-row header through the entries, one blank row
 * apart, to the activity line while a turn is in flight. Scroll planning, layout keys, activity
 * text and row text are also checked on their own, without drawing.
 */
#include "tui/render/chat_area.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tui/app/transcript.hpp"
#include "tui/render/chat_blocks.hpp"
#include "tui/render/chat_scroll.hpp"
#include "tui/render/layout_cache.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/row_block.hpp"
#include "tui/render/theme_style.hpp"
#include "tui/render/view_cache.hpp"
#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {
namespace {

using toolkit::Buffer;
using toolkit::Rect;

// The header row is compared as a whole, so this must change together with the version the header
// shows.
constexpr std::string_view kVersionText = "v1.0.40";

// One draw of the chat area over a whole buffer of `width` × `height`, with
// what the draws before it on `view` kept.
Buffer draw_area(App& app, ViewCache& view, std::uint16_t width, std::uint16_t height) {
  // The area starts at 0,0, so the positions published in App are also positions in this buffer.
  Buffer buffer(Rect{0, 0, width, height});
  toolkit::Frame frame(buffer);
  draw_chat_area(frame, buffer.area(), app, view);
  return buffer;
}

std::vector<std::string> screen_rows(const Buffer& buffer) {
  std::vector<std::string> rows;
  for (std::uint16_t y = 0; y < buffer.area().height; ++y) rows.push_back(buffer.row_text(y));
  return rows;
}

// Rows read from a buffer are padded with blanks up to its width; cutting them lets a test write
// only the visible text.
std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Appends `count` one-row entries "m0", "m1", ….
void push_rows(App& app, int count) {
  // With the blank rows between them, `count` entries take 2 × count − 1 rows below the five
  // header rows: 20 entries make 44 rows in all.
  for (int i = 0; i < count; ++i) push_message(app, ChatRole::You, "m" + std::to_string(i));
}

TEST(ChatArea, AnEmptyTranscriptIsTheFiveRowHeaderWithoutMarker) {
  App app;
  ViewCache view;
  const Buffer buffer = draw_area(app, view, 80, 10);
  const std::vector<std::string> rows = screen_rows(buffer);
  EXPECT_EQ(trimmed(rows[0]), "");
  EXPECT_EQ(trimmed(rows[1]), " ▟▀▀▀▀▀▙  Tolvar  " + std::string(kVersionText));
  EXPECT_EQ(trimmed(rows[2]), " ▌ > _ ▐    Type a requirement; auto research / design / build / ship");
  EXPECT_EQ(trimmed(rows[3]), " ▜▄▄▄▄▄▛");
  EXPECT_EQ(trimmed(rows[4]), "");
  // The blank rows at the top and bottom of the header are rows like any other, so they count here
  // and shift the first entry to index 5.
  EXPECT_EQ(app.row_texts.size(), 5u);
  EXPECT_EQ(app.scroll_max, 0u);
  EXPECT_EQ(app.viewport_rows, 10u);
  EXPECT_EQ(app.transcript_area, (Rect{0, 0, 80, 10}));
  EXPECT_FALSE(app.terminal_contaminated);
}

TEST(ChatArea, ANarrowAreaWrapsTheHeaderLikeAnyLine) {
  App app;
  ViewCache view;
  draw_area(app, view, 8, 30);
  EXPECT_GT(app.row_texts.size(), 5u);
  // The leading blank and the seven glyphs fill the eight columns exactly, so the product name
  // goes to the next row.
  EXPECT_EQ(app.row_texts[1], " ▟▀▀▀▀▀▙");  // the logo row wrapped after its own width
}

TEST(ChatArea, EntriesFollowTheHeaderOneBlankRowApartAndPublishTheirRows) {
  App app;
  ViewCache view;
  push_message(app, ChatRole::You, "alpha");
  push_message(app, ChatRole::Host, "beta");
  draw_area(app, view, 80, 20);
  const std::vector<std::string> expected_tail{"alpha", "", "beta"};
  // Five header rows, "alpha", a blank row and "beta". The published texts come without the glyph
  // in front; the offsets say how many cells it took.
  ASSERT_EQ(app.row_texts.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(app.row_texts.begin() + 5, app.row_texts.end()), expected_tail);
  EXPECT_EQ(app.transcript_row_offsets[5], 2);  // "▎ " before the user's text
  EXPECT_EQ(app.transcript_row_offsets[7], 3);  // "●︎ " and the reply's margin: the selector takes no cell
  EXPECT_EQ(app.transcript_row_offsets[6], 0);
  EXPECT_EQ(app.transcript_row_continues, std::vector<bool>(8, false));
}

TEST(ChatArea, WrappedRowsArePublishedAsContinuations) {
  App app;
  ViewCache view;
  // The text has 96 characters and the bar leaves 78 of the 80 columns, so it takes two rows:
  // index 5 starts the entry and index 6 carries it on.
  push_message(app, ChatRole::You, "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen");
  draw_area(app, view, 80, 30);
  ASSERT_GE(app.row_texts.size(), 7u);
  EXPECT_FALSE(app.transcript_row_continues[5]);
  EXPECT_TRUE(app.transcript_row_continues[6]);
}

TEST(ChatArea, OneRowMoreThanTheAreaShowsTheMarkerAboveTheRows) {
  App app;
  ViewCache view;
  push_message(app, ChatRole::You, "only");  // 5 header rows + 1 = 6 rows
  const Buffer buffer = draw_area(app, view, 80, 5);
  EXPECT_EQ(app.viewport_rows, 4u);
  // The marker takes one of the five rows, which leaves four for six rows of content. So one row
  // too many hides two: 6 − 4 = 2.
  EXPECT_EQ(app.scroll_max, 2u);
  EXPECT_EQ(app.transcript_first_row, 2u);
  EXPECT_EQ(trimmed(buffer.row_text(0)), "↑ 2 lines above");
  EXPECT_EQ(trimmed(buffer.row_text(4)), "▎ only");
  // The published area leaves out the marker row and therefore starts at y = 1.
  EXPECT_EQ(app.transcript_area, (Rect{0, 1, 80, 4}));
}

TEST(ChatArea, AScrolledUpViewStaysOnItsRowsWhileAReplyStreams) {
  App app;
  ViewCache view;
  push_rows(app, 20);
  app.text_streaming = true;
  push_message(app, ChatRole::Host, "first paragraph");
  draw_area(app, view, 40, 10);
  // Set between two draws, so that the second one records a scrolled-up view for the third to hold
  // in place.
  app.scroll_offset = 5;
  const std::vector<std::string> before = screen_rows(draw_area(app, view, 40, 10));
  const std::size_t rows_before = app.row_count;

  // Grows the entry in place, as a stream does, without a new entry being pushed.
  std::get<std::string>(app.transcript.back().kind) += "\n\nsecond paragraph\n\nthird";
  const Buffer after = draw_area(app, view, 40, 10);
  const std::size_t grown = app.row_count - rows_before;
  ASSERT_GT(grown, 0u);
  // The offset counts rows up from the bottom, so it must grow by as much as the content below the
  // view, or the view would slide down.
  EXPECT_EQ(app.scroll_offset, 5 + grown);
  const std::vector<std::string> now = screen_rows(after);
  // Row 0 is the marker, whose numbers change with the offset, so the comparison starts at row 1.
  EXPECT_EQ(std::vector<std::string>(now.begin() + 1, now.end()), std::vector<std::string>(before.begin() + 1, before.end()));
  EXPECT_NE(now[0].find(std::to_string(5 + grown) + " more"), std::string::npos) << now[0];
}

TEST(ChatArea, AScrolledUpViewStaysWhenTheActivityRowsGo) {
  App app;
  ViewCache view;
  push_rows(app, 20);
  app.agentic_in_flight = true;
  draw_area(app, view, 40, 10);
  app.scroll_offset = 6;
  const std::vector<std::string> before = screen_rows(draw_area(app, view, 40, 10));
  app.agentic_in_flight = false;
  const std::vector<std::string> after = screen_rows(draw_area(app, view, 40, 10));
  // The activity part takes three rows, a blank one on each side of its line, so the offset falls
  // from 6 to 3 while the same rows stay in view.
  EXPECT_EQ(app.scroll_offset, 3u);
  EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()), std::vector<std::string>(before.begin() + 1, before.end()));
  EXPECT_TRUE(app.terminal_contaminated);  // the list shrank
}

TEST(ChatArea, TheViewAtTheBottomFollowsNewRows) {
  App app;
  ViewCache view;
  push_rows(app, 20);
  draw_area(app, view, 40, 10);
  push_message(app, ChatRole::You, "newest");
  const Buffer buffer = draw_area(app, view, 40, 10);
  // An offset of 0 means the bottom and is left at 0 when rows arrive; only an offset above 0 is
  // adjusted to hold the view.
  EXPECT_EQ(app.scroll_offset, 0u);
  EXPECT_EQ(trimmed(buffer.row_text(9)), "▎ newest");
  EXPECT_FALSE(app.terminal_contaminated);
}

TEST(ChatArea, TheRowCapCutsTheOldestRowsAndRepaintsOnlyOnTheFirstCut) {
  App app;
  ViewCache view;
  // Each entry takes nine rows, as the final line break adds none, and one blank row before the
  // next.
  std::string nine_lines;
  for (int i = 0; i < 9; ++i) nine_lines += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 700; ++i) push_message(app, ChatRole::You, nine_lines);  // 5 + 700×10 − 1 rows
  draw_area(app, view, 80, 20);
  EXPECT_EQ(app.row_texts.size(), 7004u);
  EXPECT_FALSE(app.terminal_contaminated);

  for (int i = 0; i < 200; ++i) push_message(app, ChatRole::You, nine_lines);  // 9004 rows
  draw_area(app, view, 80, 20);
  EXPECT_EQ(app.row_texts.size(), kMaxRenderRows);
  // 9004 rows against a cap of 8000 cut 1004 from the front.
  EXPECT_EQ(app.front_cut, 1004u);
  EXPECT_TRUE(app.terminal_contaminated);

  // Cleared by hand so that the check below shows whether the next cut asks for a repaint again.
  app.terminal_contaminated = false;
  app.scroll_offset = 50;
  const std::vector<std::string> before = screen_rows(draw_area(app, view, 80, 20));
  push_message(app, ChatRole::You, nine_lines);
  const std::vector<std::string> after = screen_rows(draw_area(app, view, 80, 20));
  EXPECT_FALSE(app.terminal_contaminated);  // steady growth at the bottom
  // One more entry adds ten rows. All ten are cut at the front, and the offset grows by the same
  // ten, from 50 to 60, to keep the view on its rows.
  EXPECT_EQ(app.front_cut, 1014u);
  EXPECT_EQ(app.scroll_offset, 60u);
  EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()), std::vector<std::string>(before.begin() + 1, before.end()));
}

TEST(ChatArea, PlanScrollCases) {
  struct Case {
    const char* name;
    // Holds, in this order, the offset, the highest possible first row, the cut and the number of
    // kept rows of the draw before. An empty one stands for no earlier draw.
    ScrollMemory previous;
    std::size_t total;
    std::size_t height;
    // With a marker, `shown` is the height less one; max_first is the kept rows less `shown`, and
    // `first` is max_first less the offset.
    std::size_t cut, shown, max_first, offset, first;
    bool marker, repaint;
  };
  // When 3 rows arrive, the old first row is 20 − 5 = 15 and the new highest one 32 − 9 = 23, so
  // the offset becomes 8. When the cut goes from 1 to 3, the old first row 7991 − 4 = 7987 becomes
  // 7985 and the offset 6. A first row that would fall below 0 stays at 0. A repaint is asked for
  // when the list shrinks or the cut leaves zero. At a height of one, a content row is still
  // counted as shown.
  const Case cases[] = {
      {"fits", {}, 5, 10, 0, 10, 0, 0, 0, false, false},
      {"one too many", {}, 11, 10, 0, 9, 2, 0, 2, true, false},
      {"follows the bottom", {0, 2, 0, 11}, 14, 10, 0, 9, 5, 0, 5, true, false},
      {"scrolled up, 3 rows arrive", {5, 20, 0, 29}, 32, 10, 0, 9, 23, 8, 15, true, false},
      {"scrolled up, 3 rows go", {5, 20, 0, 29}, 26, 10, 0, 9, 17, 2, 15, true, true},
      {"scrolled up, offset clamps at the top", {19, 20, 0, 29}, 40, 10, 0, 9, 31, 30, 1, true, false},
      {"first cut repaints", {0, 7991, 0, 8000}, 8001, 10, 1, 9, 7991, 0, 7991, true, true},
      {"further cuts do not", {0, 7991, 1, 8000}, 8002, 10, 2, 9, 7991, 0, 7991, true, false},
      {"cut while scrolled up", {4, 7991, 1, 8000}, 8003, 10, 3, 9, 7991, 6, 7985, true, false},
      {"stuck at the oldest kept row", {7991, 7991, 1, 8000}, 8003, 10, 3, 9, 7991, 7991, 0, true, false},
      {"a height of one", {}, 3, 1, 0, 1, 2, 0, 2, true, false},
  };
  for (const Case& c : cases) {
    const ScrollPlan plan = plan_scroll(c.previous, c.total, c.height);
    EXPECT_EQ(plan.cut, c.cut) << c.name;
    EXPECT_EQ(plan.shown, c.shown) << c.name;
    EXPECT_EQ(plan.max_first, c.max_first) << c.name;
    EXPECT_EQ(plan.offset, c.offset) << c.name;
    EXPECT_EQ(plan.first, c.first) << c.name;
    EXPECT_EQ(plan.marker, c.marker) << c.name;
    EXPECT_EQ(plan.repaint, c.repaint) << c.name;
  }
  // A kept row moves by the old cut less the new one: 10 + 1 − 4 = 7. Row 2 would land at −1, so
  // it has been cut and has no new place. A smaller cut moves rows down instead: 2 + 4 − 1 = 5.
  EXPECT_EQ(map_previous_row(10, 1, 4), std::optional<std::size_t>(7));
  EXPECT_EQ(map_previous_row(2, 1, 4), std::nullopt);
  EXPECT_EQ(map_previous_row(2, 4, 1), std::optional<std::size_t>(5));
}

// The cache works in frames: begin_frame opens one, a store or a successful find marks an entry as
// used, and sweep drops what was not marked. Skipping the find for an entry is therefore enough to
// lose it.
TEST(ChatArea, TheLayoutCacheKeepsWhatAFrameUsedAndDropsAllOnANewWidthOrTheme) {
  LayoutCache cache;
  cache.begin_frame(80, Theme{false});
  cache.store(1, RowBlock{});
  cache.store(2, RowBlock{});
  cache.sweep();
  EXPECT_EQ(cache.size(), 2u);

  cache.begin_frame(80, Theme{false});
  EXPECT_NE(cache.find(1), nullptr);
  cache.sweep();  // 2 was not used
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(2), nullptr);

  // The result tells the caller that the width or theme differs from the last frame and that the
  // kept layouts were dropped.
  EXPECT_TRUE(cache.begin_frame(60, Theme{false}));
  EXPECT_EQ(cache.find(1), nullptr);
  cache.store(1, RowBlock{});
  EXPECT_TRUE(cache.begin_frame(60, Theme{true}));
  EXPECT_EQ(cache.size(), 0u);
}

// A cached layout is found by this key alone, so a change that alters the picture must alter the
// key, or an old picture would be shown.
TEST(ChatArea, TheLayoutKeyCoversEveryFieldAndSwitch) {
  ToolCall call{.name = "Read", .arg = "a.rs", .status = ToolStatus::Ok, .result = "x", .merged = false, .count = 1, .collapsed = true};
  const ChatMessage tool{ChatRole::Tolvar, call, false};
  FileDiff diff{.path = "a.rs", .added = 1, .removed = 0, .hunks = {DiffHunk{{DiffLine{"+", 3, "let a;", {{0, 3}}}}}}, .collapsed = false};
  const ChatMessage edit{ChatRole::Tolvar, diff, false};
  const LayoutSwitches base{false, i18n::Lang::En, i18n::Lang::En, 80, Theme{false}};

  // Seven copies that each differ from `tool` in one place, so a failure points to a single field.
  std::vector<ChatMessage> tools(7, tool);
  std::get<ToolCall>(tools[0].kind).name = "Grep";
  std::get<ToolCall>(tools[1].kind).arg = "b.rs";
  std::get<ToolCall>(tools[2].kind).status = ToolStatus::Fail;
  std::get<ToolCall>(tools[3].kind).result.reset();
  std::get<ToolCall>(tools[4].kind).count = 2;
  std::get<ToolCall>(tools[5].kind).collapsed = false;
  // This flag belongs to the message, not to the tool call inside it, and has to count separately.
  tools[6].collapsed = true;
  for (const ChatMessage& changed : tools) EXPECT_NE(layout_key(changed, base), layout_key(tool, base));

  ChatMessage other_diff = edit;
  // Moves the end of one changed range from 3 to 4, the most deeply nested value in a diff.
  std::get<FileDiff>(other_diff.kind).hunks[0].lines[0].changed[0][1] = 4;
  EXPECT_NE(layout_key(other_diff, base), layout_key(edit, base));
  // The same text as the tool's argument, but as another kind of entry, must not share its key.
  const ChatMessage as_text{ChatRole::Tolvar, std::string("a.rs"), false};
  EXPECT_NE(layout_key(as_text, base), layout_key(tool, base));

  LayoutSwitches expanded = base;
  expanded.expand_all = true;
  LayoutSwitches chinese = base;
  chinese.locale = i18n::Lang::ZhCn;
  LayoutSwitches narrow = base;
  narrow.width = 79;
  for (const LayoutSwitches& switches : {expanded, chinese, narrow}) {
    EXPECT_NE(layout_key(tool, switches), layout_key(tool, base));
  }
  // A copy has the same key, so the key comes from the content and not from the object's address.
  EXPECT_EQ(layout_key(tool, base), layout_key(ChatMessage(tool), base));
}

TEST(ChatArea, ChangedEntriesAndSwitchesAreDrawnAnewNotFromTheCache) {
  App app;
  ViewCache view;
  ToolCall call{.name = "Bash", .arg = "ls", .status = ToolStatus::Running, .result = std::nullopt, .merged = false, .count = 1, .collapsed = false};
  push_entry(app, ChatMessage{ChatRole::Tolvar, call, false});
  std::string long_reply;
  for (int i = 0; i < 30; ++i) long_reply += "reply line " + std::to_string(i) + "\n\n";
  push_entry(app, ChatMessage{ChatRole::Host, long_reply, true});
  draw_area(app, view, 80, 200);
  // Only the finished reply is stored. A running card can change from frame to frame, so it is
  // laid out anew each time.
  EXPECT_EQ(view.layout_cache.size(), 1u);  // the running card is not cached
  const std::size_t folded_rows = app.row_count;

  auto& tool = std::get<ToolCall>(app.transcript[0].kind);
  tool.status = ToolStatus::Ok;
  tool.result = "a.txt\nb.txt";
  draw_area(app, view, 80, 200);
  EXPECT_EQ(app.row_texts[6], "⎿  a.txt");  // the result under the card's header
  // The card has finished and joins the reply in the cache.
  EXPECT_EQ(view.layout_cache.size(), 2u);

  app.expand_all = true;
  draw_area(app, view, 80, 200);
  // The switch is part of the key, so both entries miss the cache and are laid out unfolded.
  EXPECT_GT(app.row_count, folded_rows);
  EXPECT_EQ(view.layout_cache.size(), 2u);  // the folded layouts went with the frame that stopped using them
}

TEST(ChatArea, TheLiveReplyIsRenderedFromItsNewTextEveryFrame) {
  App app;
  ViewCache view;
  app.text_streaming = true;
  push_message(app, ChatRole::Host, "Hello");
  draw_area(app, view, 40, 20);
  std::get<std::string>(app.transcript.back().kind) += " world";
  draw_area(app, view, 40, 20);
  EXPECT_EQ(app.row_texts.back(), "Hello world");
  // The reply still being written is kept out of this cache; its settled part lives in
  // stream_render_cache instead.
  EXPECT_EQ(view.layout_cache.size(), 0u);
}

TEST(ChatArea, TheStreamedRepliesSettledLinesGoWithANewWidthOrAnInvalidation) {
  App app;
  ViewCache view;
  app.text_streaming = true;
  push_message(app, ChatRole::Host, "first paragraph\n\nsecond paragraph\n\nthird");
  draw_area(app, view, 80, 20);
  // Blank lines end the first paragraphs, so part of the reply is already settled. The rest of the
  // test relies on that.
  ASSERT_GT(view.stream_render_cache.prefix_len, 0u);
  const auto has_row = [&](const std::string& text) {
    return std::find(app.row_texts.begin(), app.row_texts.end(), text) != app.row_texts.end();
  };
  // A marker line in the settled lines shows as long as they are reused.
  view.stream_render_cache.cached_lines.push_back({toolkit::Span("SETTLED")});
  draw_area(app, view, 80, 20);
  EXPECT_TRUE(has_row("SETTLED"));
  // Settled lines are wrapped for one width, so the change from 80 to 70 columns must discard
  // them.
  draw_area(app, view, 70, 20);
  EXPECT_FALSE(has_row("SETTLED"));
  EXPECT_TRUE(has_row("second paragraph"));

  // An invalidation leaves the lines until the next frame, which lays the
  // reply out again from its start.
  view.stream_render_cache.cached_lines.push_back({toolkit::Span("SETTLED")});
  draw_area(app, view, 70, 20);
  ASSERT_TRUE(has_row("SETTLED"));
  invalidate_layout_cache(app);
  // The invalidation is given only the App and cannot reach the view's cache. The next draw has to
  // notice it.
  EXPECT_GT(view.stream_render_cache.prefix_len, 0u);
  draw_area(app, view, 70, 20);
  EXPECT_FALSE(has_row("SETTLED"));
  EXPECT_TRUE(has_row("second paragraph"));
  EXPECT_GT(view.stream_render_cache.prefix_len, 0u);  // settled again, from the reply as it is now
}

// A reply streamed a few bytes a frame shows, at every frame, the rows a
// fresh chat area shows for the reply as it is at that moment: what the
// frames before kept (boundaries found, lines settled, rows wrapped) never
// changes the picture, through fences with blank lines, a table, CRLF line
// ends, wide characters that wrap, and a change of width mid-stream.
TEST(ChatArea, AStreamedReplyShowsWhatAFreshAreaShowsAtEveryFrame) {
  std::string reply;
  for (int i = 0; i < 6; ++i) {
    // The wide characters matter twice: they take two cells when wrapped and three bytes when cut.
    reply += "## Step " + std::to_string(i) + "\n\nThe **orders** route pages its results 中文说明会在窄屏上换行，" +
             "长度足够。\n\n- first\n- second\n\n```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n" +
             "| a | b |\n|---|---|\n| 1 | 2 |\r\n\r\nclosing words\n\n";
  }
  App app;
  ViewCache view;
  app.text_streaming = true;
  push_message(app, ChatRole::You, "go");
  push_message(app, ChatRole::Host, "");
  std::uint16_t width = 60;
  // Steps of 7 bytes do not line up with characters or lines, so some frames end inside a wide
  // character, a fence or a table row. Such a frame must also match a fresh one.
  for (std::size_t at = 0; at < reply.size(); at += 7) {
    // substr stops at the end of the string, so the last round holds the whole reply even when
    // fewer than 7 bytes are left.
    std::get<std::string>(app.transcript.back().kind) = reply.substr(0, at + 7);
    if (at > reply.size() / 2) width = 44;
    draw_area(app, view, width, 30);
    // The copy has the same text and switches but is drawn with an empty ViewCache, so it is laid
    // out from the start and gives the rows to compare with.
    App fresh_app = app;
    ViewCache fresh_view;
    draw_area(fresh_app, fresh_view, width, 30);
    ASSERT_EQ(app.row_texts, fresh_app.row_texts) << "after " << at + 7 << " bytes";
    ASSERT_EQ(app.transcript_row_continues, fresh_app.transcript_row_continues) << "after " << at + 7 << " bytes";
  }
  // Shows that the reuse really took place. Without it the comparisons would also pass if every
  // frame were laid out from the start.
  EXPECT_GT(view.stream_render_cache.prefix_len, reply.size() / 2);
}

TEST(ChatArea, TheActivityLineShowsTheSpinnerTextAndItsPublishedOffset) {
  App app;
  ViewCache view;
  app.agentic_in_flight = true;
  app.animations_enabled = true;
  app.tick = 0;
  draw_area(app, view, 80, 20);
  // Five header rows and three for the activity: a blank row, the line at index 6 and another
  // blank row.
  ASSERT_EQ(app.row_texts.size(), 8u);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(app.row_texts[6].rfind("thinking…  (0s · esc to cancel)", 0), 0u) << app.row_texts[6];
  // The spinner glyph and the blank after it are left out of the text and counted here.
  EXPECT_EQ(app.transcript_row_offsets[6], 2);
}

TEST(ChatArea, ActivityTextsByTool) {
  struct Case {
    bool running;
    std::optional<std::string> tool;
    std::string text;
  };
  // Without a running tool the text is "thinking…", and a running tool without a name gives
  // "using…". Known names are matched with their exact case: "Read" has its own verb, while "read"
  // falls through to the general text with its name in it.
  const Case cases[] = {
      {false, std::nullopt, "thinking…"},
      {true, std::nullopt, "using…"},
      {true, "NotebookEdit", "editing…"},
      {true, "Read", "reading…"},
      {true, "KillBash", "running…"},
      {true, "LS", "searching…"},
      {true, "WebSearch", "fetching…"},
      {true, "read", "using read…"},
  };
  for (const Case& c : cases) {
    Activity activity{.theme = current_theme(), .locale = i18n::Lang::En, .tool_running = c.running, .tool = c.tool};
    EXPECT_EQ(activity_text(activity), c.text);
  }
}

TEST(ChatArea, TheEscHintLastsThreeSecondsAndCountsAFuturePressAsRecent) {
  const Instant now = std::chrono::steady_clock::now();
  using std::chrono::milliseconds;
  EXPECT_EQ(esc_hint(i18n::Lang::En, now - milliseconds(2900), now), "esc again to interrupt");
  // The limit itself is outside the window: exactly 3000 ms after the press the hint is back to
  // its normal text.
  EXPECT_EQ(esc_hint(i18n::Lang::En, now - milliseconds(3000), now), "esc to cancel");
  EXPECT_EQ(esc_hint(i18n::Lang::En, now + milliseconds(500), now), "esc again to interrupt");
  EXPECT_EQ(esc_hint(i18n::Lang::En, std::nullopt, now), "esc to cancel");
}

TEST(ChatArea, TheActivityLineWithAnimationsOffAndOn) {
  const Instant now = std::chrono::steady_clock::now();
  Activity off{.theme = current_theme(), .locale = i18n::Lang::En, .animations = false, .turn_started = now - std::chrono::seconds(12),
               .session_tokens = 2500};
  const Spans still = activity_line(off, now);
  // With animations off the text is one bold span between a fixed glyph and the suffix, and
  // nothing depends on the tick.
  ASSERT_EQ(still.size(), 3u);
  EXPECT_EQ(still[0].content, "⋯ ");
  EXPECT_EQ(still[1].content, "thinking…");
  EXPECT_TRUE(still[1].style.add.contains(toolkit::Modifier::bold()));
  EXPECT_EQ(still[2].content, "  (12s · ≈2.5K token · esc to cancel)");

  Activity on = off;
  on.animations = true;
  // The highlight moves one character every four ticks: 13 / 4 gives 3.
  on.tick = 13;  // frame 3 of the spinner, highlight at p = 3
  const Spans moving = activity_line(on, now);
  EXPECT_EQ(moving[0].content, "⠸ ");
  // Each character needs a span of its own so that its colour can differ from its neighbour's.
  ASSERT_EQ(moving.size(), 11u);  // glyph, nine characters, suffix
  const Theme t = current_theme();
  for (std::size_t i = 0; i < 9; ++i) {
    // The highlight is two characters wide: the one at p and the one before it.
    const bool lit = i == 2 || i == 3;
    EXPECT_EQ(moving[1 + i].style.fg, t[lit ? Role::Text : Role::Accent]) << i;
  }
  Activity past_end = on;
  // At p = 12 the lit pair would be 11 and 12, but the text ends at index 8. The highlight runs
  // off the end before it starts again.
  past_end.tick = 4 * 12;  // p = 12: past the text, nothing lit
  const Spans plain = activity_line(past_end, now);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(plain[1 + i].style.fg, t[Role::Accent]) << i;
}

TEST(ChatArea, RowTextsCutTheirStatusGlyph) {
  struct Case {
    Spans row;
    std::string text;
    // Columns cut from the front, needed to turn a text position into a place on the screen.
    std::uint16_t cells;
    // Characters cut from the front. They differ from the cells when one has no width: the bullet,
    // its selector and a blank are three characters in two cells.
    std::uint16_t chars;
  };
  // A glyph is cut only with a blank behind it, so "●x" stays whole. Further blanks in its span go
  // too, as in the bar with four cells, and blanks at the end of the text are dropped. The result
  // sign is not a status glyph and stays. A bar alone leaves an empty text but still reports its
  // two cells.
  const Case cases[] = {
      {{toolkit::Span("⠋ "), toolkit::Span("thinking…")}, "thinking…", 2, 2},
      {{toolkit::Span("●x")}, "●x", 0, 0},
      {{toolkit::Span("●︎ "), toolkit::Span("hi  ")}, "hi", 2, 3},
      {{toolkit::Span("▎   "), toolkit::Span("a")}, "a", 4, 4},
      {{toolkit::Span("⎿  out")}, "⎿  out", 0, 0},
      {{}, "", 0, 0},
      {{toolkit::Span("▎ ")}, "", 2, 2},
  };
  for (const Case& c : cases) {
    const RowText text = row_text(c.row);
    EXPECT_EQ(text.text, c.text);
    EXPECT_EQ(text.cells, c.cells) << c.text;
    EXPECT_EQ(text.chars, c.chars) << c.text;
  }
}

TEST(ChatArea, TheSelectionAndTheSearchMatchesArePainted) {
  App app;
  ViewCache view;
  push_message(app, ChatRole::You, "alpha");
  push_message(app, ChatRole::Host, "bravo charlie");
  app.transcript_selection = RowSelection{{7, 3}, {5, 1}};  // from "lpha" to "bra", dragged upwards
  TranscriptSearch search;
  // Ends are exclusive and columns count from the published text, not the screen: 6 to 13 is
  // "charlie". The matches need not be in row order.
  search.matches = {SearchMatch{7, 6, 13}, SearchMatch{5, 0, 1}};
  // Picks the match on row 5, which is painted in its own colour; the other one shares the colour
  // of the selection.
  search.current = 1;
  app.transcript_search = search;
  const Buffer buffer = draw_area(app, view, 80, 20);
  ASSERT_EQ(trimmed(buffer.row_text(7)), "●︎  bravo charlie");  // the reply has a one-column margin
  const Theme t = current_theme();
  // Takes screen columns, so the row's offset has to be added: on row 5 text column 1 is x = 3,
  // and on row 7 text column 3 is x = 6.
  const auto bg = [&](std::uint16_t x, std::uint16_t y) { return buffer.cell({x, y})->bg; };
  EXPECT_EQ(bg(2, 5), t[Role::MatchBg]);      // "a": the current match
  EXPECT_EQ(bg(3, 5), t[Role::SelectionBg]);  // "l": the selection starts here
  EXPECT_EQ(bg(6, 5), t[Role::SelectionBg]);
  EXPECT_EQ(bg(3, 7), t[Role::SelectionBg]);  // "b" behind the bullet
  EXPECT_EQ(bg(5, 7), t[Role::SelectionBg]);  // "a", the last selected character
  EXPECT_NE(bg(6, 7), t[Role::SelectionBg]);  // "v"
  EXPECT_EQ(bg(9, 7), t[Role::SelectionBg]);  // "c" of the other match
}

TEST(ChatArea, SelectionAndMatchesFollowTheRowsWhenTheCutMoves) {
  App app;
  ViewCache view;
  // Sets up what an earlier draw with ten rows cut would have left, without having to push
  // thousands of rows.
  app.front_cut = 10;
  app.row_count = 8;
  app.transcript_selection = RowSelection{{12, 1}, {15, 2}};
  TranscriptSearch search;
  search.matches = {SearchMatch{3, 0, 1}, SearchMatch{14, 0, 2}};
  search.current = 1;
  app.transcript_search = search;
  push_message(app, ChatRole::You, "x");  // 7 rows now, nothing cut
  draw_area(app, view, 40, 20);
  ASSERT_TRUE(app.transcript_selection);
  // The cut falls from 10 to 0, so each row moves down by ten and keeps its column: 12 becomes 22
  // and 15 becomes 25. The new rows lie past the end of this short transcript, which shows that
  // only the shift is applied.
  EXPECT_EQ(app.transcript_selection->anchor, (ContentPos{22, 1}));
  EXPECT_EQ(app.transcript_selection->cursor, (ContentPos{25, 2}));
  EXPECT_EQ(app.transcript_search->matches[1].row, 24u);
}

}  // namespace
}  // namespace tolvar::tui::render
