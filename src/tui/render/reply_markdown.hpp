#pragma once

// Rendering a reply's Markdown so that it always shows: a failure of the
// renderer falls back to the plain lines, and the reply being streamed
// re-renders only the tail after its last settled paragraph.

#include <cstddef>
#include <string_view>
#include <vector>

#include "tui/render/markdown.hpp"
#include "tui/render/stream_render_cache.hpp"

namespace tolvar::tui::render {

// The lines of `markdown`, or one plain line per source line in `color`
// when the renderer fails or shows nothing for a text that is not blank.
std::vector<Spans> render_markdown_safe(std::string_view markdown, toolkit::Color color, const MarkdownOptions& options);

// Whether byte `position` of `markdown` lies inside an open code fence (an
// odd number of "```" or "~~~" lines before it).
bool in_open_fence(std::string_view markdown, std::size_t position);

// The reply streamed so far in two parts: the lines of its settled start,
// which the cache holds and only appends to until it is cleared, and the
// unsettled tail rendered afresh (led by the blank line that separates it
// from settled lines). The caller checks `cache.in_use` first; `settled`
// stays valid until the next call with the same cache.
struct StreamedReply {
  const std::vector<Spans>& settled;
  std::vector<Spans> tail;
};
StreamedReply render_streaming_parts(StreamRenderCache& cache, std::string_view markdown, const MarkdownOptions& options);

// The same lines as one list.
std::vector<Spans> render_streaming_markdown(StreamRenderCache& cache, std::string_view markdown,
                                             const MarkdownOptions& options);

}  // namespace tolvar::tui::render
