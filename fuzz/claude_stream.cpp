// Claude Code's output as the single-shot driver reads it (a JSON result or
// stream-json lines) and as a long-lived session reads it (stream-json lines
// with the control protocol). Every line is judged alone.

#include "fuzz_input.hpp"
#include "host/claude.hpp"
#include "host/json_lines.hpp"
#include "host/session/claude_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar;
  const std::string_view output = fuzz::as_text(data, size);
  (void)host::claude_result_text(output);
  (void)host::claude_assistant_text(output);
  (void)host::claude_usage(output);
  (void)host::claude_error_note(output);
  fuzz::for_each_line(output, [](std::string_view line) {
    (void)host::session::claude::parse_stream_line(line);
    if (const auto object = host::parse_object_line(line)) (void)host::claude_line_event(*object);
  });
  return 0;
}
