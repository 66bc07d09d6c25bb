#include "tui/render/reply_markdown.hpp"

#include <gtest/gtest.h>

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
