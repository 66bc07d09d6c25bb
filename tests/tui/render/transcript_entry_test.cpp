/*
 * Renders small transcript entries and checks the text, indent, colors and fold notices of the
 * lines that come back. Builders make the message and an EntryContext, and render_entry turns both
 * into lines. Folding and length caps are tested with numbered lines, so the last row or the count
 * in the notice tells where the cut fell. The foldability predicates and fold_text are also called
 * directly, on both sides of the 20 line limit.
 */
#include "tui/render/transcript_entry.hpp"

#include <gtest/gtest.h>

#include "dark_theme.hpp"
#include "tui/render/row_wrap.hpp"
#include "spans_text.hpp"

namespace tolvar::tui::render {
namespace {

using testing::kDark;
using testing::texts;
using toolkit::Modifier;

// With the default length of 1, the entry at index 0 is also the last one; the streaming test
// passes 2 to tell the two apart.
EntryContext context(std::size_t transcript_len = 1) {
  EntryContext out;
  out.theme = kDark;
  out.locale = i18n::Lang::En;
  out.ui_lang = i18n::Lang::En;
  out.transcript_len = transcript_len;
  out.wrap_width = 60;
  out.render_width = 56;
  return out;
}

ChatMessage text_entry(ChatRole role, std::string body, bool collapsed = false) {
  return ChatMessage{role, std::move(body), collapsed};
}

// The collapsed flag goes into the call while the message's own stays false, so the fold tests
// below show that a tool entry folds by its call's flag.
ChatMessage tool_entry(std::string name, ToolStatus status, std::optional<std::string> result, bool collapsed = false) {
  ToolCall call;
  call.name = std::move(name);
  call.arg = "src/a.rs";
  call.status = status;
  call.result = std::move(result);
  call.collapsed = collapsed;
  return ChatMessage{ChatRole::Tolvar, call, false};
}

// Each line ends in a newline, the last one too; the tests count numbered(20) as 20 lines, not 21.
std::string numbered(std::size_t count) {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) out += "l" + std::to_string(i) + "\n";
  return out;
}

TEST(TranscriptEntry, TextRolesGetTheirGutters) {
  struct Case {
    ChatRole role;
    std::string body;
    std::vector<std::string> lines;
    Role bar;
  };
  // An empty body gives no lines at all, not a lone bar. A CRLF is one break and a final newline
  // adds no row, so the second case has two lines. In a reply only the first row has the dot, and
  // a blank line keeps its bar. A gate puts a header and a hint around the body: three lines
  // become five.
  const Case cases[] = {
      {ChatRole::You, "", {}, Role::AccentBright},
      {ChatRole::You, "a\r\nb\n", {"▎ a", "▎ b"}, Role::AccentBright},
      {ChatRole::Tolvar, "**hi**\n\nthere", {"●︎  hi", "▎ ", "▎  there"}, Role::Accent},
      {ChatRole::Host, "reply", {"●︎  reply"}, Role::Success},
      {ChatRole::System, "note", {"▎ note"}, Role::Faint},
      {ChatRole::Error, "bad", {"▎ bad"}, Role::Error},
      {ChatRole::Gate, "one\ntwo\nthree",
       {"▎ GATE — pause & decide", "▎ one", "▎ two", "▎ three", "▎ /continue to approve · type a revision · Esc to quit"},
       Role::Warning},
  };
  for (const Case& c : cases) {
    const auto lines = render_entry(text_entry(c.role, c.body), 0, context());
    EXPECT_EQ(texts(lines), c.lines) << c.body;
    for (const auto& line : lines) {
      EXPECT_EQ(line.indent, 2U);
      EXPECT_EQ(line.indent_color, kDark[c.bar]);
      EXPECT_EQ(line.fill, c.role == ChatRole::You ? std::optional(kDark[Role::UserBg]) : std::nullopt);
    }
  }
  const auto error = render_entry(text_entry(ChatRole::Error, "bad"), 0, context());
  EXPECT_TRUE(error[0].line[1].style.add.contains(Modifier::bold()));
  EXPECT_EQ(error[0].line[1].style.fg, kDark[Role::Error]);
}

// A wrapped list item goes on under its own text, not under its mark.
TEST(TranscriptEntry, AWrappedListItemHangsUnderItsText) {
  const std::string body = "Try one:\n  · a booking site for a yoga studio, with class schedules and online payment\nplain";
  for (const ChatRole role : {ChatRole::System, ChatRole::Error}) {
    const auto lines = render_entry(text_entry(role, body), 0, context());
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0].indent, 2U);
    EXPECT_EQ(lines[1].indent, 6U);  // the bar, two spaces, the mark and its space
    EXPECT_EQ(lines[2].indent, 2U);
    const std::vector<std::string> rows = texts(wrap_indented_lines(lines, 40).rows);
    ASSERT_GE(rows.size(), 4U);
    // The bar, spaces and mark take 6 columns and the words up to the comma 33, which with the
    // trailing space fills the 40 exactly; "with" starts the next row behind 6 columns of indent.
    EXPECT_EQ(rows[1], "▎   · a booking site for a yoga studio, ");
    EXPECT_TRUE(rows[2].starts_with("▎     with")) << rows[2];
  }
}

TEST(TranscriptEntry, RepliesFoldAndCapByLength) {
  struct Case {
    std::size_t lines;
    bool collapsed;
    bool expand_all;
    bool streaming;
    std::size_t rendered;
    std::string last;
  };
  // 20 lines stay whole, while 21 fold to three lines, a blank one and the notice: 5 rows, with 21
  // - 3 = 18 hidden. An open reply is cut at 120 lines, so 121 gives 120 rows plus the notice.
  // Streaming or expanding all lifts that cut, and expanding all also overrides a collapsed entry.
  const Case cases[] = {
      {20, true, false, false, 20, "▎  l20"},
      {21, true, false, false, 5, "▎  … 18 more lines · Ctrl+O expand all"},
      {121, false, false, false, 122, "▎  +1 lines (Ctrl+O to expand)"},
      {121, false, true, false, 121, "▎  l121"},
      {121, false, false, true, 121, "▎  l121"},
      {21, true, true, false, 21, "▎  l21"},
  };
  for (const Case& c : cases) {
    EntryContext ctx = context();
    ctx.expand_all = c.expand_all;
    ctx.streaming = c.streaming;
    const auto lines = texts(render_entry(text_entry(ChatRole::Host, numbered(c.lines), c.collapsed), 0, ctx));
    ASSERT_EQ(lines.size(), c.rendered) << c.lines;
    EXPECT_EQ(lines.back(), c.last) << c.lines;
  }
}

TEST(TranscriptEntry, TheStreamedReplyGoesThroughTheStreamCache) {
  StreamRenderCache cache;
  EntryContext ctx = context(2);
  ctx.streaming = true;
  ctx.stream_cache = &cache;
  const auto entry = text_entry(ChatRole::Host, "one\n\ntwo\n\nthree");
  EXPECT_EQ(texts(render_entry(entry, 1, ctx)), (std::vector<std::string>{"●︎  one", "▎ ", "▎  two", "▎ ", "▎  three"}));
  // "one" and its two newlines are 5 bytes, so the cached prefix ends where "two" starts, not at
  // the later break before "three".
  EXPECT_EQ(cache.prefix_len, 5U);
  // Not the last entry: rendered whole, the cache untouched.
  StreamRenderCache other;
  ctx.stream_cache = &other;
  render_entry(entry, 0, ctx);
  EXPECT_EQ(other.text_len, 0U);
}

TEST(TranscriptEntry, ToolCallsShowStatusAndFoldTheirOutput) {
  // With animations off a running call shows the still mark ⋯; with them on, spinner_tick picks
  // the frame. The second call's result is only spaces and adds no output line.
  EntryContext ctx = context();
  ctx.animations_enabled = false;
  EXPECT_EQ(texts(render_entry(tool_entry("Read", ToolStatus::Running, std::nullopt), 0, ctx)),
            std::vector<std::string>{"⋯ Read (src/a.rs)"});
  ctx.animations_enabled = true;
  ctx.spinner_tick = 13;
  EXPECT_EQ(texts(render_entry(tool_entry("Read", ToolStatus::Running, "  "), 0, ctx)),
            std::vector<std::string>{"⠸ Read (src/a.rs)"});
  EXPECT_EQ(texts(render_entry(tool_entry("Edit", ToolStatus::Aborted, std::nullopt), 0, ctx)),
            std::vector<std::string>{"○ Edit (src/a.rs) [aborted]"});

  struct Case {
    std::string name;
    ToolStatus status;
    std::size_t lines;
    bool collapsed;
    std::size_t shown;
    std::string notice;
  };
  // The fold starts above 20 lines and keeps 10 for Bash but 3 for Read. A failed call does not
  // fold even when collapsed, yet the cap of 120 still holds: 125 lines show 120 and a notice for
  // 5.
  const Case cases[] = {
      {"Bash", ToolStatus::Ok, 30, true, 10, "… 20 more lines · Ctrl+O expand all"},
      {"Read", ToolStatus::Ok, 30, true, 3, "… 27 more lines · Ctrl+O expand all"},
      {"Read", ToolStatus::Fail, 30, true, 30, ""},
      {"Read", ToolStatus::Fail, 125, true, 120, "+5 lines (Ctrl+O to expand)"},
      {"Read", ToolStatus::Ok, 20, true, 20, ""},
  };
  for (const Case& c : cases) {
    const auto lines = render_entry(tool_entry(c.name, c.status, numbered(c.lines), c.collapsed), 0, context());
    const std::size_t expected = 1 + c.shown + (c.notice.empty() ? 0 : 1);
    ASSERT_EQ(lines.size(), expected) << c.name << c.lines;
    // The first output line has the ⎿ mark; the second is padded to the same width so that the
    // text lines up.
    EXPECT_EQ(testing::joined(lines[1].line), "⎿  l1");
    EXPECT_EQ(testing::joined(lines[2].line), "   l2");
    EXPECT_EQ(lines[1].indent, 3U);
    if (!c.notice.empty()) {
      EXPECT_EQ(testing::joined(lines.back().line), c.notice);
    }
  }
  const auto ok = render_entry(tool_entry("Read", ToolStatus::Ok, std::nullopt), 0, context());
  EXPECT_EQ(ok[0].line[0].style.fg, kDark[Role::Success]);
  EXPECT_TRUE(ok[0].line[1].style.add.contains(Modifier::bold()));
}

TEST(TranscriptEntry, ThinkingBlocksFoldToTheirHeader) {
  const std::string body = "  [thinking] 3s\nweighing options\nchosen";
  // The marker may have spaces before it but needs something after it, and the same body from the
  // host does not count.
  EXPECT_TRUE(is_thinking_block(ChatRole::System, body));
  EXPECT_FALSE(is_thinking_block(ChatRole::System, "[thinking]"));
  EXPECT_FALSE(is_thinking_block(ChatRole::Host, body));
  EXPECT_EQ(texts(render_entry(text_entry(ChatRole::System, body, true), 0, context())),
            std::vector<std::string>{"▎   [thinking] 3s · Ctrl+O to expand reasoning"});
  const auto open = render_entry(text_entry(ChatRole::System, body, false), 0, context());
  ASSERT_EQ(open.size(), 3U);
  EXPECT_FALSE(open[0].line[1].style.add.contains(Modifier::italic()));
  EXPECT_TRUE(open[1].line[1].style.add.contains(Modifier::italic()));
}

TEST(TranscriptEntry, FoldabilityByBody) {
  EXPECT_FALSE(is_foldable(text_entry(ChatRole::Host, numbered(20))));
  EXPECT_TRUE(is_foldable(text_entry(ChatRole::Tolvar, numbered(21))));
  EXPECT_FALSE(is_foldable(text_entry(ChatRole::You, numbered(40))));
  EXPECT_TRUE(is_foldable(text_entry(ChatRole::System, "[thinking]\nx")));
  // Foldable does not mean folded on screen: a failed call of 21 lines passes this check, while
  // render_entry shows a collapsed failed call of 30 lines whole.
  EXPECT_TRUE(is_foldable(tool_entry("Read", ToolStatus::Fail, numbered(21))));
  EXPECT_FALSE(is_foldable(tool_entry("Read", ToolStatus::Ok, std::nullopt)));
  // One hunk of 24 lines is within the limit; a second hunk with a single line takes the diff over
  // it, so the hunks are counted together.
  FileDiff diff{"a", 0, 0, {DiffHunk{std::vector<DiffLine>(24, DiffLine{" ", 1, "x", {}})}}, false};
  EXPECT_FALSE(is_foldable(ChatMessage{ChatRole::Tolvar, diff, false}));
  diff.hunks.push_back(DiffHunk{{DiffLine{" ", 2, "y", {}}}});
  EXPECT_TRUE(is_foldable(ChatMessage{ChatRole::Tolvar, diff, false}));

  // A gate entry shows any body as plain text in its block.
  const auto gate = render_entry(ChatMessage{ChatRole::Gate, diff, false}, 0, context());
  EXPECT_EQ(testing::joined(gate[1].line), "▎ [edit] a (+0 -0)");
}

TEST(TranscriptEntry, FoldTextKeepsThreeLinesAndANotice) {
  EXPECT_EQ(fold_text(numbered(20), i18n::Lang::En), numbered(20));
  EXPECT_EQ(fold_text(numbered(21), i18n::Lang::En), "l1\nl2\nl3\n\n… 18 more lines · Ctrl+O expand all");
}

}  // namespace
}  // namespace tolvar::tui::render
