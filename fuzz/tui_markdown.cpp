// The UI's Markdown renderer and code colouring on a reply a base wrote.
// The whole text is rendered safely, then streamed in growing prefixes as
// the chat area does while the reply arrives; every line of it is also
// coloured as code, in a language chosen by the first byte.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "tui/render/code_colour.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/reply_markdown.hpp"
#include "tui/render/stream_render_cache.hpp"

namespace {

using namespace tolvar::tui::render;

constexpr std::array<std::string_view, 6> kLanguages = {"rs", "py", "js", "sh", "diff", "sql"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::optional<std::string_view> language =
      data[0] < kLanguages.size() * 32 ? std::optional<std::string_view>(kLanguages[data[0] % kLanguages.size()])
                                       : std::nullopt;
  const std::string_view text = tolvar::fuzz::as_text(data + 1, size - 1);
  constexpr Theme theme{false};
  const MarkdownOptions options{theme, 60};
  render_markdown_safe(text, theme[Role::Text], options);

  StreamRenderCache cache;
  const std::size_t step = 1 + text.size() / 8;
  for (std::size_t end = step; end < text.size() + step; end += step) {
    render_streaming_markdown(cache, text.substr(0, std::min(end, text.size())), options);
  }

  tolvar::fuzz::for_each_line(text, [&](std::string_view line) { highlight_line(line, language, theme); });
  return 0;
}
