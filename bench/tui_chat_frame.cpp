// The chat screen's two big regions drawn on a 200×60 headless terminal, the
// chat area over rows 0-55 and the input box with its status row below:
// - a warm frame over a transcript of 1,000 mixed entries (replies in
//   Markdown with code, tool cards with output, edit diffs, notices, the
//   user's lines), every entry's rows coming from the layout cache, plus the
//   terminal's diff and flush;
// - the last 50 frames of a 1,000-line reply streamed in 20-byte chunks, one
//   frame per chunk, only the unsettled tail of the reply rendered afresh.
// - the cold first frame of the whole screen (`draw_frame`) over the same
//   1,000 entries, nothing cached yet (target: at most 40 ms);
// `items_per_second` counts frames. Beside them:
// - one code line coloured again from the highlight cache (target: at most
//   1 µs);
// - a 100 KB reply rendered from Markdown (target: at most 50 ms);
//   `bytes_per_second` counts its bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tui/app/transcript.hpp"
#include "tui/render/chat_area.hpp"
#include "tui/render/code_colour.hpp"
#include "tui/render/input_status.hpp"
#include "tui/render/reply_markdown.hpp"
#include "tui/render/screen.hpp"
#include "tui/render/view_cache.hpp"
#include "tui/toolkit/headless_backend.hpp"
#include "tui/toolkit/terminal.hpp"
#include "tui_transcript_mix.hpp"

namespace {

using namespace tolvar::tui;
using toolkit::Frame;
using toolkit::Rect;
using tolvar::bench_tui::reply;

constexpr toolkit::Size kSize{200, 60};
constexpr std::size_t kChunk = 20;
constexpr std::size_t kLastFrames = 50;

void draw_regions(Frame& frame, App& app, render::ViewCache& view) {
  render::draw_chat_area(frame, Rect{0, 0, kSize.width, 56}, app, view);
  render::draw_input_and_status(frame, Rect{0, 56, kSize.width, 4}, app);
}

void fill_transcript(App& app) {
  for (int i = 0; app.transcript.size() < 1000; ++i) tolvar::bench_tui::push_mixed_entry(app, i);
}

void BM_WarmFrame(benchmark::State& state) {
  App app;
  render::ViewCache view;
  app.input = "add pagination to the orders list";
  app.cursor = app.input.size();
  fill_transcript(app);
  toolkit::HeadlessBackend backend(kSize);
  toolkit::Terminal terminal(backend);
  terminal.draw([&](Frame& f) { draw_regions(f, app, view); });
  std::int64_t frames = 0;
  for (auto _ : state) {
    terminal.draw([&](Frame& f) { draw_regions(f, app, view); });
    benchmark::DoNotOptimize(backend.take_bytes());
    ++frames;
  }
  state.SetItemsProcessed(frames);
}

void BM_StreamedReplyLastFrames(benchmark::State& state) {
  std::string full;
  for (int i = 0; std::count(full.begin(), full.end(), '\n') < 1000; ++i) full += reply(i);
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < full.size(); at += kChunk) chunks.push_back(full.substr(at, kChunk));
  const std::size_t warm_chunks = chunks.size() - kLastFrames;
  std::string warm_text;
  for (std::size_t i = 0; i < warm_chunks; ++i) warm_text += chunks[i];

  App app;

  render::ViewCache view;
  for (int i = 0; i < 20; ++i) push_message(app, ChatRole::You, "line " + std::to_string(i));
  invalidate_layout_cache(app);
  push_message(app, ChatRole::Host, warm_text);
  app.text_streaming = true;
  app.agentic_in_flight = true;
  toolkit::HeadlessBackend backend(kSize);
  toolkit::Terminal terminal(backend);
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::get<std::string>(app.transcript.back().kind) = warm_text;
    terminal.draw([&](Frame& f) { draw_regions(f, app, view); });
    backend.take_bytes();
    state.ResumeTiming();
    for (std::size_t i = warm_chunks; i < chunks.size(); ++i) {
      std::get<std::string>(app.transcript.back().kind) += chunks[i];
      ++app.tick;
      terminal.draw([&](Frame& f) { draw_regions(f, app, view); });
      benchmark::DoNotOptimize(backend.take_bytes());
      ++frames;
    }
  }
  state.SetItemsProcessed(frames);
}

// A new App and terminal per frame, so neither the layout cache nor a
// previous buffer helps. The highlighter's per-thread cache outlives the
// App: it is warm after the first iteration.
void BM_ColdFirstFrame(benchmark::State& state) {
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    App app;
    render::ViewCache view;
    app.setup_done = true;
    app.input = "add pagination to the orders list";
    app.cursor = app.input.size();
    fill_transcript(app);
    toolkit::HeadlessBackend backend(kSize);
    toolkit::Terminal terminal(backend);
    state.ResumeTiming();
    terminal.draw([&](Frame& f) { draw_frame(f, app, view); });
    benchmark::DoNotOptimize(backend.take_bytes());
    ++frames;
  }
  state.SetItemsProcessed(frames);
}

void BM_CachedHighlightLine(benchmark::State& state) {
  const render::Theme theme{};
  const std::string line = "export function page(n: number) { return items.slice(n * 20, n * 20 + 20); }";
  benchmark::DoNotOptimize(render::highlight_line(line, "ts", theme));
  for (auto _ : state) benchmark::DoNotOptimize(render::highlight_line(line, "ts", theme));
  state.SetItemsProcessed(state.iterations());
}

void BM_MarkdownReply100KB(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < 100 * 1024; ++i) {
    text += reply(i) + "\n| file | status |\n|---|---|\n| orders.ts | 完成 |\n| users.ts | pending |\n\n> note " +
            std::to_string(i) + "\n\n";
  }
  const render::MarkdownOptions options{render::Theme{}, 120};
  for (auto _ : state) benchmark::DoNotOptimize(render::render_markdown_safe(text, options.theme[render::Role::Text], options));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_WarmFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamedReplyLastFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedHighlightLine)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MarkdownReply100KB)->Unit(benchmark::kMillisecond);

}  // namespace
