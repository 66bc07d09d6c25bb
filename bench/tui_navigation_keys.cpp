// The keys that move over a long transcript, each with the frame it causes,
// on a 120×40 headless terminal over a transcript of about 2,700 rows
// (the mix of `tui_transcript_mix.hpp`): Home (to
// the top), End (back to the newest line) and Ctrl+O (every fold open, then
// closed again). Each must fit in one 16 ms frame of work; the warm frame
// with nothing changed runs beside them as the baseline, and the counter
// `per_key_s` says what one key and its frame cost.

#include <benchmark/benchmark.h>

#include <string>

#include "tui/composer/key_handler.hpp"
#include "tui/render/screen.hpp"
#include "tui/render/view_cache.hpp"
#include "tui/toolkit/headless_backend.hpp"
#include "tui/toolkit/terminal.hpp"
#include "tui_transcript_mix.hpp"

namespace {

using namespace tolvar::tui;
using toolkit::Frame;

constexpr toolkit::Size kSize{120, 40};
constexpr std::size_t kTranscriptRows = 2700;

// A UI at rest on a transcript of at least `kTranscriptRows` rows, drawn once.
struct LongTranscript {
  App app;
  render::ViewCache view;
  toolkit::HeadlessBackend backend{kSize};
  toolkit::Terminal terminal{backend};

  LongTranscript() {
    app.setup_done = true;
    for (int i = 0; app.scroll_max + app.viewport_rows < kTranscriptRows; ++i) {
      for (int j = 0; j < 50; ++j) tolvar::bench_tui::push_mixed_entry(app, i * 50 + j);
      draw();
    }
  }
  void draw() {
    terminal.draw([&](Frame& f) { draw_frame(f, app, view); });
    benchmark::DoNotOptimize(backend.take_bytes());
  }
  void press(input::KeyPress key) {
    benchmark::DoNotOptimize(handle_key(app, key, Instant{}));
    draw();
  }
};

void report(benchmark::State& state, std::int64_t keys) {
  state.SetItemsProcessed(keys);
  // Seconds per key and its frame ("12m" is 12 ms).
  state.counters["per_key_s"] =
      benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WarmFrameBaseline(benchmark::State& state) {
  LongTranscript ui;
  std::int64_t frames = 0;
  for (auto _ : state) {
    ui.draw();
    ++frames;
  }
  report(state, frames);
}

void BM_HomeThenEnd(benchmark::State& state) {
  LongTranscript ui;
  std::int64_t keys = 0;
  for (auto _ : state) {
    ui.press(input::KeyPress::of(input::KeyCode::Home));
    ui.press(input::KeyPress::of(input::KeyCode::End));
    keys += 2;
  }
  report(state, keys);
}

void BM_CtrlOOpenThenClose(benchmark::State& state) {
  LongTranscript ui;
  const input::KeyPress ctrl_o{input::KeyCode::Char, U'o', 0, input::Modifiers::Control};
  std::int64_t keys = 0;
  for (auto _ : state) {
    ui.press(ctrl_o);
    ui.press(ctrl_o);
    keys += 2;
  }
  report(state, keys);
}

BENCHMARK(BM_WarmFrameBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeThenEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtrlOOpenThenClose)->Unit(benchmark::kMillisecond);

}  // namespace
