#include "tui/render/reply_markdown.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dark_theme.hpp"
#include "spans_text.hpp"

namespace tolvar::tui::render {
namespace {

using testing::kDark;
using testing::texts;

const MarkdownOptions kOptions{kDark, 80};

TEST(ReplyMarkdown, SafeRenderingShowsNothingForBlankTextAndMarkdownOtherwise) {
  EXPECT_TRUE(render_markdown_safe("", kDark[Role::Text], kOptions).empty());
  EXPECT_TRUE(render_markdown_safe(" \n\t", kDark[Role::Text], kOptions).empty());
  EXPECT_EQ(texts(render_markdown_safe("**a**\r\nb", kDark[Role::Text], kOptions)), (std::vector<std::string>{" a", " b"}));
  // Text the renderer drops entirely still shows, line by line.
  EXPECT_EQ(texts(render_markdown_safe("<div>\nhidden\n</div>\n", kDark[Role::Text], kOptions)),
            (std::vector<std::string>{" <div>", " hidden", " </div>"}));
}

TEST(ReplyMarkdown, OpenFenceCountsFenceLinesBeforeThePosition) {
  const std::string text = "```rust\nlet x = 1;\n   ~~~";
  EXPECT_TRUE(in_open_fence(text, 8));
  EXPECT_FALSE(in_open_fence(text, text.size()));
  EXPECT_FALSE(in_open_fence(text, 0));
  EXPECT_FALSE(in_open_fence("``\n", 3));
}

TEST(ReplyMarkdown, StreamingSettlesAllButTheNewestParagraph) {
  StreamRenderCache cache;
  const std::string text = "aaaaa\n\nbbbbb\n\nccccc";
  const auto lines = render_streaming_markdown(cache, text, kOptions);
  EXPECT_EQ(cache.prefix_len, 7U);
  EXPECT_EQ(cache.text_len, text.size());
  EXPECT_FALSE(cache.in_use);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{" aaaaa", "", " bbbbb", "", " ccccc"}));
  EXPECT_EQ(texts(lines), texts(render_markdown_safe(text, kDark[Role::Text], kOptions)));

  // A single boundary settles nothing.
  StreamRenderCache single;
  render_streaming_markdown(single, "aaaaa\n\nbbbbb", kOptions);
  EXPECT_EQ(single.prefix_len, 0U);

  // A blank line inside an open fence is no boundary.
  StreamRenderCache fenced;
  const std::string code = "```\nx\n\ny\n```\n\npara one\n\npara two\n\ntail";
  const auto code_lines = render_streaming_markdown(fenced, code, kOptions);
  EXPECT_EQ(fenced.prefix_len, code.find("para two"));
  EXPECT_EQ(texts(code_lines), texts(render_markdown_safe(code, kDark[Role::Text], kOptions)));
}

std::string markdown_repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(ReplyMarkdown, EveryKindOfContainerMarkerCountsTowardTheDepthBound) {
  // Past 64 markers on one line the reply is shown as plain text, whatever
  // mix of quotes, bullets and list numbers makes up the nesting.
  for (const std::string_view unit : {"1. ", "7) ", "> 1. ", "- 1) > ", "* ", ">", "123456789. "}) {
    const std::string line = markdown_repeated(unit, 65) + "end";
    SCOPED_TRACE(std::string(unit));
    EXPECT_EQ(texts(render_markdown_safe(line, kDark[Role::Text], kOptions)), std::vector<std::string>{" " + line});
  }
  // Shallow nesting of the same kinds is still Markdown: the quote bar and
  // the list label show, not the source markers.
  const auto shallow = texts(render_markdown_safe(markdown_repeated("> 1. ", 3) + "end", kDark[Role::Text], kOptions));
  ASSERT_FALSE(shallow.empty());
  EXPECT_EQ(shallow.back().find("> 1."), std::string::npos);
  EXPECT_NE(shallow.back().find("│ "), std::string::npos);
  EXPECT_NE(shallow.back().find("end"), std::string::npos);
  // Text that merely starts like a marker is no container: it is still
  // rendered as Markdown (the emphasis loses its asterisks).
  for (const std::string_view line : {"1.5 percent", "1234567890. too long a number", "-dash", "2024)x"}) {
    SCOPED_TRACE(std::string(line));
    const std::string text = markdown_repeated(std::string(line) + " **b** ", 70);
    const auto rendered = texts(render_markdown_safe(text, kDark[Role::Text], kOptions));
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_EQ(rendered.front().find("**"), std::string::npos);
  }
}

TEST(ReplyMarkdown, StreamingParsesEachSettledParagraphOnce) {
  StreamRenderCache cache;
  std::string text = "paragraph 0\n\nparagraph 1\n\nparagraph 2";
  render_streaming_markdown(cache, text, kOptions);
  ASSERT_EQ(cache.prefix_len, text.find("paragraph 1"));
  // A marker among the settled lines survives every later call: the lines
  // of a paragraph that settled are reused, never parsed again.
  cache.cached_lines.push_back({toolkit::Span("MARK")});
  std::vector<Spans> lines;
  for (int i = 3; i < 40; ++i) {
    text += "\n\nparagraph " + std::to_string(i);
    lines = render_streaming_markdown(cache, text, kOptions);
  }
  ASSERT_EQ(cache.prefix_len, text.find("paragraph 38"));
  std::vector<std::string> shown = texts(lines);
  const auto mark = std::find(shown.begin(), shown.end(), "MARK");
  ASSERT_NE(mark, shown.end());
  EXPECT_EQ(mark - shown.begin(), 1);
  shown.erase(mark);
  EXPECT_EQ(shown, texts(render_markdown_safe(text, kDark[Role::Text], kOptions)));
}

TEST(ReplyMarkdown, AShrunkTextResetsTheCache) {
  StreamRenderCache cache;
  render_streaming_markdown(cache, "old one\n\nold two\n\nold three", kOptions);
  ASSERT_GT(cache.prefix_len, 0U);
  const auto lines = render_streaming_markdown(cache, "new", kOptions);
  EXPECT_EQ(texts(lines), std::vector<std::string>{" new"});
  EXPECT_EQ(cache.prefix_len, 0U);
  EXPECT_TRUE(cache.cached_lines.empty());
  EXPECT_EQ(cache.text_len, 3U);
}

TEST(ReplyMarkdown, AnotherReplyAsLongAsTheLastIsNotShownFromStaleLines) {
  StreamRenderCache cache;
  render_streaming_markdown(cache, "old one\n\nold two\n\nold three", kOptions);
  ASSERT_GT(cache.prefix_len, 0U);
  const std::string next = "new one\n\nnew two\n\nnew three, longer";
  EXPECT_EQ(texts(render_streaming_markdown(cache, next, kOptions)),
            texts(render_markdown_safe(next, kDark[Role::Text], kOptions)));
}

}  // namespace
}  // namespace tolvar::tui::render
