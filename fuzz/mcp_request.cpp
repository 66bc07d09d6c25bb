// The MCP server end to end on one input of many lines: the bounded line
// reader, the strict request reader with its fallback, the method table and
// the tools. Every reply must be one line of JSON with jsonrpc "2.0". The
// server's directory need not exist: the tools only read.

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "app/mcp/server.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar;
  std::istringstream in{std::string(fuzz::as_text(data, size))};
  std::ostringstream out;
  std::ostringstream err;
  (void)app::mcp::serve_stdio(in, out, err, "/tolvar-fuzz/project");
  fuzz::for_each_line(out.str(), [](std::string_view line) {
    const nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || reply.value("jsonrpc", "") != "2.0") __builtin_trap();
  });
  return 0;
}
