// OpenCode's output: the decorated tool lines of `opencode run`, the line
// that announces the server's address, and the server's event stream
// (server-sent events cut into chunks anywhere, then mapped to session
// events). The first byte chooses the chunk size.

#include "fuzz_input.hpp"
#include "host/opencode.hpp"
#include "host/session/opencode_client.hpp"
#include "host/session/opencode_events.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar::host;
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{data[0]} + 1;
  const std::string_view body = tolvar::fuzz::as_text(data + 1, size - 1);

  tolvar::fuzz::for_each_line(body, [](std::string_view line) {
    (void)opencode_line_event(line);
    (void)session::opencode::extract_listen_url(line);
  });

  session::opencode::SseFramer framer(std::size_t{1} << 16);
  session::opencode::EventMapState state;
  for (std::size_t at = 0; at < body.size(); at += chunk)
    for (const std::string& event : framer.push(body.substr(at, chunk)))
      (void)session::opencode::map_opencode_event(event, "ses_1", state);
  return 0;
}
