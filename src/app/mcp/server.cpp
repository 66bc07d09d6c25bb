/*
 * Turns each input line into at most one reply: the line is decoded, trimmed and parsed,
 * handle_rpc answers it, and write_reply sends the answer before the next line is read. The policy
 * is loaded once, ahead of the first line, into a state that every request shares. A line that
 * cannot be parsed is answered too, and the loop goes on.
 */
#include "app/mcp/server.hpp"

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "app/cli/usage_error.hpp"
#include "app/commands/hook_payload.hpp"
#include "app/mcp/dispatch.hpp"
#include "app/mcp/json_rpc.hpp"
#include "app/mcp/line_reader.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "governance/policy_file.hpp"

namespace tolvar::app::mcp {

namespace fs = std::filesystem;

namespace {

fs::path current_dir_or_dot() {
  std::error_code ec;
  // The error-code overload does not throw when the working directory has been deleted; "." then
  // takes its place.
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

void write_reply(std::ostream& out, const JsonRpcResponse& response) {
  const std::string line = response_line(response);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  // Flushed per reply, or a client waiting on the pipe could hang; the test after it also sees a
  // failed flush.
  out.flush();
  if (!out) throw Error("could not write an MCP reply to standard output");
}

}  // namespace

void require_stdio_transport(std::string_view transport) {
  if (transport == "serve" || transport == "stdio") return;
  throw cli::UsageError(fmt::format("unsupported MCP transport: '{}' (only 'serve'/'stdio')", transport));
}

int serve_stdio(std::istream& in, std::ostream& out, std::ostream& err) {
  return serve_stdio(in, out, err, current_dir_or_dot());
}

int serve_stdio(std::istream& in, std::ostream& out, std::ostream& err, const fs::path& cwd) {
  const ServerState state{
      .tools = ToolContext{.cwd = cwd},
      .policy = governance::load_governance_policy(cwd, err),
      .warnings = [&err]() -> std::ostream& { return err; },
  };
  LineReader reader(in);
  while (reader.next()) {
    const bool overlong = reader.overlong();
    const std::string decoded = text::decode_utf8_lossy(reader.line());
    const std::string_view body = text::trim(decoded);
    if (body.empty() && !overlong) continue;

    std::optional<JsonRpcRequest> request = read_request(body);
    // A lone surrogate is read as the hook reads it (U+FFFD), so a verdict
    // tool judges what the client sent instead of refusing the line.
    std::optional<std::string> repaired;
    if (!request && (repaired = commands::surrogates_repaired(body))) request = read_request(*repaired);
    // Must be the text the request was parsed from. The view points into `decoded` or `repaired`,
    // which both live until the end of this round.
    const std::string_view line = request && repaired ? std::string_view(*repaired) : body;
    if (request) {
      if (const std::optional<JsonRpcResponse> reply = handle_rpc(*request, state, line)) write_reply(out, *reply);
    } else {
      write_reply(out, unreadable_line_response(body));
    }
    // A shutdown stops the server whether it was answered with a result or an error.
    if (request && request->method == "shutdown") break;
    // Drained after the reply; otherwise the rest of the long line would be read as the next
    // message.
    if (overlong) reader.skip_rest_of_line();
  }
  return kExitSuccess;
}

}  // namespace tolvar::app::mcp
