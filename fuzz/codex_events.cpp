// Codex's output as the single-shot driver reads it (`exec --json` event
// lines) and as a long-lived session reads it (JSON-RPC lines from the app
// server, routed one at a time into session events).

#include "fuzz_input.hpp"
#include "host/codex.hpp"
#include "host/json_lines.hpp"
#include "host/session/codex_transport.hpp"
#include "host/session/event_queue.hpp"
#include "host/tool_events.hpp"

namespace {

using namespace tolvar::host;

void route_lines(std::string_view output) {
  session::codex::Transport transport;  // no app server behind it: a reply it sends fails
  // Room for every event a line can give, drained after each line, so a
  // send never waits.
  auto queue = session::make_event_queue(std::size_t{1} << 20);
  const session::EventSender& sender = queue.first;
  session::EventReceiver& receiver = queue.second;
  std::optional<session::TurnTokens> usage;
  tolvar::fuzz::for_each_line(output, [&](std::string_view line) {
    try {
      session::codex::route_line(transport, line, sender, usage);
    } catch (const std::exception&) {
      // A reply the reader tried to send to the missing app server.
    }
    while (receiver.try_receive()) {
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = tolvar::fuzz::as_text(data, size);
  (void)codex_usage(output);
  (void)codex_agent_text(output);
  for_each_object_line(output, [](const nlohmann::json& object) { (void)codex_item_event(object); });
  route_lines(output);
  return 0;
}
