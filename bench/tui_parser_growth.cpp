// Growth of the UI's parsers of what a base sends: the reply Markdown
// (nested container markers of every kind, a reply streamed in frames),
// code colouring (one long line, an unclosed string) and the terminal input
// tokenizer (an unfinished CSI and OSC, invalid UTF-8, in small reads).

#include <benchmark/benchmark.h>

#include <vector>

#include "growth.hpp"
#include "tui/input/tokenize.hpp"
#include "tui/render/code_colour.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/reply_markdown.hpp"
#include "tui/render/stream_render_cache.hpp"

namespace {

using namespace tolvar::tui;
using tolvar::bench_growth::kMiB;
using tolvar::bench_growth::repeated;
using tolvar::bench_growth::Shape;

constexpr render::Theme kTheme{false};
const render::MarkdownOptions kOptions{kTheme, 100};

void render_whole(const std::string& text) {
  benchmark::DoNotOptimize(render::render_markdown_safe(text, kTheme[render::Role::Text], kOptions));
}

// The reply as the chat area sees it while it streams: 64 frames, each
// with more of it.
void render_streamed(const std::string& text) {
  render::StreamRenderCache cache;
  constexpr std::size_t kFrames = 64;
  for (std::size_t frame = 1; frame <= kFrames; ++frame) {
    benchmark::DoNotOptimize(render::render_streaming_markdown(cache, std::string_view(text).substr(0, text.size() * frame / kFrames), kOptions));
  }
}

void highlight_lines(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    benchmark::DoNotOptimize(render::highlight_line(std::string_view(text).substr(start, end - start), "rs", kTheme));
    start = end + 1;
  }
}

void tokenize_in_reads(const std::string& bytes, std::size_t read) {
  input::TokenizerState state;
  std::vector<input::InputToken> tokens;
  for (std::size_t at = 0; at < bytes.size(); at += read) {
    tokens.clear();
    input::tokenize_input(state, std::string_view(bytes).substr(at, read), false, tokens);
    benchmark::DoNotOptimize(tokens);
  }
}

}  // namespace

int main() {
  const std::vector<Shape> shapes = {
      // Past the depth bound the reply is shown as plain text: one pass.
      {"markdown ordered markers 1. 1.", [](std::size_t n) { return repeated("1. ", n); }, render_whole, false,
       16 * kMiB},
      {"markdown quote and list > 1.", [](std::size_t n) { return repeated("> 1. ", n); }, render_whole, false,
       16 * kMiB},
      {"markdown nested lists 64 deep", [](std::size_t n) { return repeated(repeated("- ", 64) + "x\n", n); }, render_whole},
      {"markdown unclosed emphasis", [](std::size_t n) { return repeated("*a **b _c [d `e ", n); }, render_whole},
      {"markdown streamed paragraphs", [](std::size_t n) { return repeated("some words of a reply\n\n", n); }, render_streamed},
      {"code one long line", [](std::size_t n) { return repeated("let x = y + 1; ", n); }, highlight_lines, true},
      {"code unclosed string", [](std::size_t n) { return "\"" + repeated("\\\" a", n); }, highlight_lines, true},
      {"input unfinished CSI, 64 B reads", [](std::size_t n) { return "\x1b[" + repeated("1;", n); },
       [](const std::string& b) { tokenize_in_reads(b, 64); }},
      {"input unfinished OSC, 4 KB reads", [](std::size_t n) { return "\x1b]52;c;" + repeated("QUJD", n); },
       [](const std::string& b) { tokenize_in_reads(b, 4096); }},
      {"input invalid UTF-8, 7 B reads", [](std::size_t n) { return repeated("\xff\xe4\xb8", n); },
       [](const std::string& b) { tokenize_in_reads(b, 7); }},
      {"input lone ESC bytes, 64 B reads", [](std::size_t n) { return repeated("\x1b", n); },
       [](const std::string& b) { tokenize_in_reads(b, 64); }},
  };
  return tolvar::bench_growth::run_growth(shapes);
}
