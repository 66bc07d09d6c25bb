// 10,000 `Stream` events of a busy turn applied to the App one at a time, as
// the UI loop does: answer text streamed in small pieces, interleaved with
// tool calls and their results, reasoning, and a full transcript of 1,000
// entries behind them (target: at most 10 µs per event).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "tui/app/run_events.hpp"
#include "tui/app/transcript.hpp"

namespace {

using namespace tolvar;
using runtime::StreamEvent;

std::vector<agent::events::EngineEvent> busy_turn(std::size_t count) {
  std::vector<agent::events::EngineEvent> events;
  for (std::size_t i = 0; events.size() < count; ++i) {
    switch (i % 10) {
      case 0: events.push_back(agent::events::Stream{StreamEvent{StreamEvent::ThinkingStarted{}}}); break;
      case 1: events.push_back(agent::events::Stream{StreamEvent{StreamEvent::Thinking{"weighing the layout "}}}); break;
      case 2:
        events.push_back(agent::events::Stream{StreamEvent{StreamEvent::ToolUse{"Read", "src/app.tsx", std::nullopt}}});
        break;
      case 3: events.push_back(agent::events::Stream{StreamEvent{StreamEvent::ToolResult{"120 lines", true}}}); break;
      case 4:
        events.push_back(agent::events::Stream{StreamEvent{StreamEvent::ToolUse{"Bash", "npm test", std::nullopt}}});
        break;
      case 5: events.push_back(agent::events::Stream{StreamEvent{StreamEvent::ToolResult{"ok 12 passed", true}}}); break;
      default:
        events.push_back(agent::events::Stream{StreamEvent{StreamEvent::Text{"The list component now keeps its "}}});
        break;
    }
  }
  return events;
}

void BM_ApplyStreamEvents(benchmark::State& state) {
  const std::vector<agent::events::EngineEvent> events = busy_turn(static_cast<std::size_t>(state.range(0)));
  const auto now = std::chrono::steady_clock::now();
  for (auto _ : state) {
    state.PauseTiming();
    tui::App app;
    app.lang = i18n::Lang::En;
    app.project_root = "/nonexistent-bench-root";
    for (int i = 0; i < 1000; ++i) tui::push_message(app, tui::ChatRole::Host, "earlier line " + std::to_string(i));
    state.ResumeTiming();
    for (const auto& event : events) tui::apply_agent_event(app, event, now);
    benchmark::DoNotOptimize(app.transcript.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["time_per_event"] = benchmark::Counter(
      static_cast<double>(state.iterations() * state.range(0)),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyStreamEvents)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
