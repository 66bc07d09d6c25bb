// The keys that move over a long transcript, each with the frame it causes,
// on a 120×40 headless terminal over a transcript of about 2,700 rows
// (replies in Markdown with code, tool cards, edit diffs, notices): Home (to
// the top), End (back to the newest line) and Ctrl+O (every fold open, then
// closed again). Each must fit in one 16 ms frame of work; the warm frame
// with nothing changed runs beside them as the baseline, and the counter
// `per_key_s` says what one key and its frame cost.

#include <benchmark/benchmark.h>

#include <string>

#include "tui/app/diff_cards.hpp"
#include "tui/app/transcript.hpp"
#include "tui/composer/key_handler.hpp"
#include "tui/render/screen.hpp"
#include "tui/render/view_cache.hpp"
#include "tui/toolkit/headless_backend.hpp"
#include "tui/toolkit/terminal.hpp"

namespace {

using namespace tolvar::tui;
using toolkit::Frame;

constexpr toolkit::Size kSize{120, 40};
constexpr std::size_t kTranscriptRows = 2700;

std::string reply(int n) {
  return "## Step " + std::to_string(n) + "\n\nThe **orders** route now pages its results; see `src/routes/orders.ts`.\n\n"
         "- first item\n- second item\n\n```ts\nexport function page(n: number) {\n  return items.slice(n * 20, n * 20 + "
         "20);\n}\n```\n";
}

void push_mix(App& app, int i) {
  switch (i % 5) {
    case 0: push_message(app, ChatRole::You, "please add pagination to list " + std::to_string(i)); break;
    case 1: push_message(app, ChatRole::Host, reply(i)); break;
    case 2: {
      ToolCall call;
      call.name = "Bash";
      call.arg = "npm test -- --filter orders";
      call.status = ToolStatus::Ok;
      std::string result;
      for (int line = 0; line < 12; ++line) result += "src/module_" + std::to_string(line) + ".ts: ok\n";
      call.result = std::move(result);
      call.count = 1;
      push_entry(app, ChatMessage{ChatRole::Tolvar, call, false});
      break;
    }
    case 3:
      push_edit_diff(app, "src/routes/orders_" + std::to_string(i) + ".ts", "const a = 1;\nconst b = 2;\nreturn a;\n",
                     "const a = 1;\nconst b = 3;\nreturn a + b;\n");
      break;
    default: push_message(app, ChatRole::System, "checkpoint saved " + std::to_string(i)); break;
  }
}

// A UI at rest on a transcript of at least `kTranscriptRows` rows, drawn once.
struct LongTranscript {
  App app;
  render::ViewCache view;
  toolkit::HeadlessBackend backend{kSize};
  toolkit::Terminal terminal{backend};

  LongTranscript() {
    app.setup_done = true;
    for (int i = 0; app.scroll_max + app.viewport_rows < kTranscriptRows; ++i) {
      for (int j = 0; j < 50; ++j) push_mix(app, i * 50 + j);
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
