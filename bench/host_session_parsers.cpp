// Lines per second through each base's session parser: Codex app-server
// routing, Claude Code stream-json lines and OpenCode server-sent events
// (framing and mapping). 100,000 events per iteration.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/session/claude_stream.hpp"
#include "host/session/codex_transport.hpp"
#include "host/session/event_queue.hpp"
#include "host/session/opencode_events.hpp"

namespace {

using namespace tolvar::host::session;

// A multiple of four, so the Codex and Claude loops, which cycle through four lines by `i %
// lines.size()`, parse each line exactly 25,000 times per iteration.
constexpr int kEvents = 100000;

std::vector<std::string> codex_lines() {
  return {R"({"method":"item/agentMessage/delta","params":{"delta":"some answer text "}})",
          R"({"method":"item/completed","params":{"item":{"type":"commandExecution","command":"ls -la","exitCode":0,"aggregatedOutput":"total 0"}}})",
          R"({"method":"thread/tokenUsage/updated","params":{"tokenUsage":{"last":{"inputTokens":10,"outputTokens":3}}}})",
          R"({"method":"turn/completed","params":{"turn":{"id":"t","status":"completed"}}})"};
}

// The transport lives through all iterations, while the queue and the token usage start afresh in
// each one.
void BM_CodexRouteLine(benchmark::State& state) {
  const auto lines = codex_lines();
  codex::Transport transport;
  for (auto _ : state) {
    // Nothing takes events out while the lines are routed, so the queue is sized for the whole
    // run: 100,001 for 100,000 lines. Making and destroying it falls inside the timed loop.
    auto [sender, receiver] = make_event_queue(kEvents + 1);
    std::optional<TurnTokens> usage;
    for (int i = 0; i < kEvents; ++i) codex::route_line(transport, lines[i % lines.size()], sender, usage);
    benchmark::DoNotOptimize(receiver.size());
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_CodexRouteLine)->Unit(benchmark::kMillisecond);

void BM_ClaudeParseStreamLine(benchmark::State& state) {
  // Raw strings keep the `\n` of the tool result as a JSON escape, so the parser has to decode it
  // and each entry stays one line.
  const std::vector<std::string> lines = {
      R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"some answer text "}}})",
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"a.txt\nb.txt"}]}})",
      R"({"type":"result","subtype":"success","is_error":false,"usage":{"input_tokens":10,"output_tokens":7}})"};
  for (auto _ : state) {
    std::size_t count = 0;
    for (int i = 0; i < kEvents; ++i) count += claude::parse_stream_line(lines[i % lines.size()]).size();
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ClaudeParseStreamLine)->Unit(benchmark::kMillisecond);

void BM_OpenCodeEventStream(benchmark::State& state) {
  std::string body;
  // Built before the timed loop, so only framing and mapping are measured. Even events carry a new
  // part id each (p0, p2, p4), odd ones repeat the tool part `t`.
  for (int i = 0; i < kEvents; ++i) {
    if (i % 2 == 0) {
      body += "data: {\"type\":\"message.part.updated\",\"properties\":{\"part\":{\"id\":\"p" + std::to_string(i) +
              "\",\"sessionID\":\"s\",\"type\":\"text\",\"text\":\"some answer text\"}}}\n\n";
    } else {
      body += "data: {\"type\":\"message.part.updated\",\"properties\":{\"part\":{\"id\":\"t\",\"sessionID\":\"s\","
              "\"type\":\"tool\",\"tool\":\"bash\",\"state\":{\"status\":\"running\",\"input\":{\"command\":\"ls\"}}}}}\n\n";
    }
  }
  for (auto _ : state) {
    // Both are new in each iteration, so no pass meets part ids remembered from the one before.
    opencode::SseFramer framer;
    opencode::EventMapState map_state;
    std::size_t count = 0;
    // Slices of 16384 bytes cut events anywhere, so the framer must join the pieces across pushes;
    // `substr` shortens the last slice to what is left.
    for (std::size_t at = 0; at < body.size(); at += 16384)
      for (const auto& data : framer.push(std::string_view(body).substr(at, 16384)))
        count += opencode::map_opencode_event(data, "s", map_state).size();
    benchmark::DoNotOptimize(count);
  }
  // Counts the events fed in, not the mapped results summed in `count`.
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_OpenCodeEventStream)->Unit(benchmark::kMillisecond);

}  // namespace
