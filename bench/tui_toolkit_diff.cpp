// Drawing a 200×60 chat screen on a terminal (written to /dev/null) where
// one row, the status row, changes between frames: the draw renders the whole
// frame, diffs it against the previous one and writes only that row. The full
// repaint of the same frame is the yardstick. Counter: `bytes` written per frame.

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <string>

#include "platform/fd.hpp"
#include "tui/toolkit/headless_backend.hpp"
#include "tui/toolkit/terminal.hpp"
#include "tui/toolkit/terminal_backend.hpp"

namespace {

using namespace tolvar::tui::toolkit;

constexpr Size kSize{200, 60};

void draw_screen(Frame& frame, const std::string& status) {
  static const Color kAccent = Color::hex(0x06B6D4);
  static const Color kMuted = Color::hex(0x94A3B8);
  static const Color kText = Color::hex(0xE2E8F0);
  Buffer& buffer = frame.buffer();
  buffer.set_line({2, 0}, Line({Span(" Tolvar 1.0.40 ", fg(kAccent)), Span("·"), Span(" ~/shop ", fg(kMuted))}));
  for (std::uint16_t y = 1; y < kSize.height - 4; ++y) {
    buffer.set_line({2, y}, Line({Span("● ", fg(kAccent)), Span("step " + std::to_string(y) + " ", fg(kMuted)),
                                  Span("wrote src/routes/orders.ts and its tests; 中文说明 follows ", fg(kText)),
                                  Span("(+42 −7)", fg(kMuted))}));
  }
  buffer.set_line({2, static_cast<std::uint16_t>(kSize.height - 3)}, Line(">_ add pagination to the orders list"));
  buffer.set_line({2, static_cast<std::uint16_t>(kSize.height - 2)},
                  Line({Span(" Tolvar ", fg(kAccent)), Span("·"), Span(status, fg(kMuted))}));
  frame.set_cursor({39, static_cast<std::uint16_t>(kSize.height - 3)});
}

// The bytes of one frame after the other, as the benchmark draws them.
std::size_t frame_bytes(const std::string (&statuses)[2], bool full_repaint) {
  HeadlessBackend backend(kSize);
  Terminal terminal(backend);
  terminal.draw([&](Frame& f) { draw_screen(f, statuses[1]); });
  backend.take_bytes();
  if (full_repaint) terminal.clear();
  terminal.draw([&](Frame& f) { draw_screen(f, statuses[0]); });
  return backend.take_bytes().size();
}

void run(benchmark::State& state, bool full_repaint) {
  std::string statuses[2];
  for (int i = 0; i < 10; ++i) statuses[0] += "working on step 3 · ";
  for (int i = 0; i < 10; ++i) statuses[1] += "reviewing step 4 ·· ";
  tolvar::platform::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  TerminalBackend backend(null.get(), kSize);
  Terminal terminal(backend);
  terminal.draw([&](Frame& f) { draw_screen(f, statuses[1]); });
  std::size_t frames = 0;
  for (auto _ : state) {
    if (full_repaint) terminal.clear();
    terminal.draw([&](Frame& f) { draw_screen(f, statuses[frames % 2]); });
    ++frames;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["bytes"] = static_cast<double>(frame_bytes(statuses, full_repaint));
}

void BM_DrawOneChangedRow(benchmark::State& state) { run(state, false); }
void BM_DrawFullRepaint(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_DrawOneChangedRow);
BENCHMARK(BM_DrawFullRepaint);

}  // namespace
