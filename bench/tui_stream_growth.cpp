// The cost of a reply streamed into the chat area, per streamed byte, as
// the reply grows: replies of 16 KB, 64 KB, 256 KB and 1 MB (Markdown with
// headings, lists, links and code blocks) arrive in 256-byte chunks, one
// frame of the chat area (200×60, headless terminal, diff and flush
// included) per chunk. A frame must cost what the new text and the screen
// cost, not what the reply so far costs, so the processor time per byte
// stays flat: the program fails when the 1 MB reply's time per byte is
// above twice the 16 KB reply's.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <variant>

#include "tui/app/transcript.hpp"
#include "tui/render/chat_area.hpp"
#include "tui/render/view_cache.hpp"
#include "tui/toolkit/headless_backend.hpp"
#include "tui/toolkit/terminal.hpp"
#include "tui_transcript_mix.hpp"

namespace {

using namespace tolvar::tui;

constexpr toolkit::Size kSize{200, 60};
constexpr std::size_t kChunk = 256;
constexpr double kRatioLimit = 2.0;

double cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string reply_of(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += tolvar::bench_tui::reply(i) + "\n";
  text.resize(size);
  return text;
}

// Processor seconds to stream `text` into a fresh chat area, frame by frame.
double seconds_to_stream(const std::string& text) {
  App app;
  render::ViewCache view;
  for (int i = 0; i < 20; ++i) push_message(app, ChatRole::You, "line " + std::to_string(i));
  push_message(app, ChatRole::Host, "");
  app.text_streaming = true;
  app.agentic_in_flight = true;
  toolkit::HeadlessBackend backend(kSize);
  toolkit::Terminal terminal(backend);
  auto& body = std::get<std::string>(app.transcript.back().kind);
  const double start = cpu_seconds();
  for (std::size_t at = 0; at < text.size(); at += kChunk) {
    body.append(text, at, kChunk);
    ++app.tick;
    terminal.draw([&](toolkit::Frame& f) { render::draw_chat_area(f, toolkit::Rect{0, 0, kSize.width, kSize.height}, app, view); });
    backend.take_bytes();
  }
  return cpu_seconds() - start;
}

// The least of two runs: the first of a large reply also pays for fresh pages.
double best_of_two(const std::string& text) { return std::min(seconds_to_stream(text), seconds_to_stream(text)); }

}  // namespace

int main() {
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  constexpr std::size_t kKiB = 1024;
  const std::size_t sizes[] = {16 * kKiB, 64 * kKiB, 256 * kKiB, 1024 * kKiB};
  std::printf("%-10s %12s %14s\n", "reply", "seconds", "ns per byte");
  double first_per_byte = 0;
  double last_per_byte = 0;
  for (const std::size_t size : sizes) {
    const double seconds = best_of_two(reply_of(size));
    const double per_byte = seconds * 1e9 / static_cast<double>(size);
    if (first_per_byte == 0) first_per_byte = per_byte;
    last_per_byte = per_byte;
    std::printf("%7zu KB %12.3f %14.1f\n", size / kKiB, seconds, per_byte);
    std::fflush(stdout);
  }
  const double ratio = first_per_byte > 0 ? last_per_byte / first_per_byte : 0;
  std::printf("per-byte cost, 1 MB against 16 KB: %.2f (limit %.1f)%s\n", ratio, kRatioLimit,
              ratio > kRatioLimit ? "  over the limit" : "");
  return ratio > kRatioLimit ? 1 : 0;
}
