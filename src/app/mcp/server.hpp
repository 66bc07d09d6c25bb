#pragma once

// `tolvar mcp serve`: an MCP server speaking JSON-RPC 2.0 over standard input
// and output, one message per line. Standard output carries replies only;
// diagnostics go to standard error.

#include <filesystem>
#include <iosfwd>
#include <string_view>

namespace tolvar::app::mcp {

// Refuses every transport but "serve" and "stdio" (throws tolvar::Error
// naming the value) before anything is read or written.
void require_stdio_transport(std::string_view transport);

// Serves `in` and `out` until the input ends, a read fails or a `shutdown`
// request was answered, with the governance policy of the current directory
// (a broken rules.toml reported on `err`). Returns the exit status 0; a reply
// that cannot be written throws tolvar::Error.
int serve_stdio(std::istream& in, std::ostream& out, std::ostream& err);

// The same, with the server's working directory given.
int serve_stdio(std::istream& in, std::ostream& out, std::ostream& err, const std::filesystem::path& cwd);

}  // namespace tolvar::app::mcp
