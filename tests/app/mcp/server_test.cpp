#include "app/mcp/server.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::mcp {
namespace {

using test_support::TempDir;

struct Served {
  std::string out;
  std::string err;
  std::string unread;  // what the server left in its input
};

Served serve(const std::string& input, const std::filesystem::path& cwd) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(serve_stdio(in, out, err, cwd), 0);
  std::string unread((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Served{out.str(), err.str(), unread};
}

class McpServer : public ::testing::Test {
 protected:
  Served serve(const std::string& input) { return mcp::serve(input, dir_.path()); }
  TempDir dir_;
};

constexpr const char* kInitializeReply =
    R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",)"
    R"("serverInfo":{"name":"tolvar-governance","version":"1.0.40"}}})"
    "\n";
constexpr const char* kParseErrorReply =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"
    "\n";

TEST_F(McpServer, EachLineGetsItsExactReply) {
  struct Case {
    const char* name;
    std::string line;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"initialize", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       kInitializeReply},
      {"text id echoed", R"({"jsonrpc":"2.0","id":"a-1","method":"shutdown"})",
       R"({"jsonrpc":"2.0","id":"a-1","result":{}})"
       "\n"},
      {"object id echoed with sorted keys", R"({"jsonrpc":"2.0","id":{"z":1,"a":[true]},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":{"a":[true],"z":1},"result":{}})"
       "\n"},
      {"positional form", R"(["2.0", 5, "initialize"])",
       std::string(kInitializeReply).replace(std::string(kInitializeReply).find("\"id\":1"), 6, "\"id\":5")},
      {"positional form with params", R"(["2.0", 6, "ping", {"x": 1}])",
       R"({"jsonrpc":"2.0","id":6,"result":{}})"
       "\n"},
      {"ping", R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":2,"result":{}})"
       "\n"},
      {"jsonrpc 1.0", R"({"jsonrpc":"1.0","id":7,"method":"initialize"})",
       R"j({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\" (got \"1.0\")"}})j"
       "\n"},
      {"jsonrpc absent", R"({"id":7,"method":"initialize"})",
       R"j({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\" (got \"\")"}})j"
       "\n"},
      {"jsonrpc in debug form", R"({"jsonrpc":"a\"\\\t\u0001\u00e9\u200b","id":7,"method":"x"})",
       R"j({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\" (got \"a\\\"\\\\\\t\\u{1}é\\u{200b}\")"}})j"
       "\n"},
      {"unknown method", R"({"jsonrpc":"2.0","id":8,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"method not found: resources/list"}})"
       "\n"},
      {"id without method", R"({"jsonrpc":"2.0","id":3})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid Request"}})"
       "\n"},
      {"jsonrpc as a number", R"({"jsonrpc":2.0,"id":3,"method":"initialize"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid Request"}})"
       "\n"},
      {"id given twice", R"({"jsonrpc":"2.0","id":3,"id":4,"method":"initialize"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid Request"}})"
       "\n"},
      {"null id member read from a broken request", R"({"id":null,"method":7})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"
       "\n"},
      {"trailing characters", R"({"jsonrpc":"2.0","id":3,"method":"ping"} x)", kParseErrorReply},
      {"plain words", "hello there", kParseErrorReply},
      {"array of two numbers", "[1,2]", kParseErrorReply},
      {"object cut off", R"({"jsonrpc":"2.0","id":1,"method":"initialize")", kParseErrorReply},
      {"invalid UTF-8", "\xff\xfe", kParseErrorReply},
      {"no id: nothing", R"({"jsonrpc":"2.0","method":"initialize"})", ""},
      {"null id: nothing", R"({"jsonrpc":"2.0","id":null,"method":"initialize"})", ""},
      {"tools/call without id is not run", R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})", ""},
      {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {"initialized notification with an id", R"({"jsonrpc":"2.0","id":4,"method":"notifications/initialized"})", ""},
      {"initialized with an id", R"({"jsonrpc":"2.0","id":4,"method":"initialized"})", ""},
      {"empty line", "", ""},
      {"spaces", "   \t ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serve(c.line + "\n").out, c.reply) << c.name;
  }
}

TEST_F(McpServer, LineEndingsAndTheLastLineWithoutOne) {
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
  EXPECT_EQ(serve(request + "\r\n").out, kInitializeReply);
  EXPECT_EQ(serve(request).out, kInitializeReply);
  EXPECT_EQ(serve("\n\n" + request + "\n" + request).out, std::string(kInitializeReply) + kInitializeReply);
}

TEST_F(McpServer, OverlongLineIsAnsweredOnceAndItsRestSkipped) {
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
  const std::string long_line(3 * 1048576, 'x');
  EXPECT_EQ(serve(long_line + "\n" + request + "\n").out, std::string(kParseErrorReply) + kInitializeReply);

  // A line of exactly the cap including its line feed is a normal line.
  const std::string padded = request + std::string(1048576 - request.size() - 1, ' ') + "\n";
  EXPECT_EQ(serve(padded + request + "\n").out, std::string(kInitializeReply) + kInitializeReply);
  // One byte more and the request is cut off from its line feed: still answered
  // (it is whole within the first piece), and the rest of the line skipped.
  const std::string over = request + std::string(1048576 - request.size(), ' ') + " \n";
  EXPECT_EQ(serve(over + request + "\n").out, std::string(kInitializeReply) + kInitializeReply);
  // An over-long line at the end of input.
  EXPECT_EQ(serve(long_line).out, kParseErrorReply);
}

TEST_F(McpServer, ShutdownAnswersAndStopsReading) {
  const std::string after = R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                            "\n";
  Served served = serve(R"({"jsonrpc":"2.0","id":9,"method":"shutdown"})"
                        "\n" +
                        after);
  EXPECT_EQ(served.out, R"({"jsonrpc":"2.0","id":9,"result":{}})"
                        "\n");
  EXPECT_EQ(served.unread, after);

  served = serve(R"({"jsonrpc":"2.0","method":"shutdown"})"
                 "\n" +
                 after);
  EXPECT_EQ(served.out, "");
  EXPECT_EQ(served.unread, after);

  // A shutdown with a wrong version is refused, and still stops the server.
  served = serve(R"({"jsonrpc":"1.0","id":9,"method":"shutdown"})"
                 "\n" +
                 after);
  EXPECT_EQ(
      served.out,
      R"j({"jsonrpc":"2.0","id":9,"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\" (got \"1.0\")"}})j"
      "\n");
  EXPECT_EQ(served.unread, after);
}

TEST_F(McpServer, ToolsListKeepsCatalogOrderWithSortedKeys) {
  const std::string out = serve(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})"
                                "\n")
                              .out;
  const std::string govern_file =
      R"({"description":"Run Tolvar governance rules on a file's proposed content. Returns whether the content )"
      R"(passes or is blocked, with the firing clause and a fix suggestion. Call BEFORE writing a file to a user's )"
      R"(project.","inputSchema":{"properties":{"content":{"description":"The proposed file content to check.",)"
      R"("type":"string"},"file_path":{"description":"The target file path (relative to project root).",)"
      R"("type":"string"}},"required":["file_path","content"],"type":"object"},"name":"govern_file"})";
  EXPECT_EQ(out.rfind(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)" + govern_file + ",", 0), 0u) << out;

  std::vector<std::string> names;
  for (std::size_t at = out.find(R"("name":")"); at != std::string::npos; at = out.find(R"("name":")", at + 1)) {
    const std::size_t start = at + 8;
    names.push_back(out.substr(start, out.find('"', start) - start));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"govern_file", "govern_command", "plan_status", "contract_check",
                                             "lessons_recall", "governance_summary"}));
  EXPECT_NE(out.find(R"("properties":{"project_root":{"description":"Project root directory. Defaults to the )"
                     R"(server's current directory.","type":"string"}},"type":"object"},"name":"plan_status"})"),
            std::string::npos);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}

TEST_F(McpServer, RepliesComeInRequestOrderOneLineEach) {
  const std::string out = serve(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                "\n"
                                "garbage\n"
                                R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"nope"}})"
                                "\n")
                              .out;
  EXPECT_EQ(out, R"({"jsonrpc":"2.0","id":1,"result":{}})"
                 "\n" +
                     std::string(kParseErrorReply) +
                     R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"unknown tool: nope"}})"
                     "\n");
}

TEST_F(McpServer, BrokenRulesFileIsReportedOnStandardErrorOnly) {
  test_support::write_file(dir_.path() / ".tolvar" / "rules.toml", "[disabled\nclauses = 3\n");
  const Served served = serve("");
  EXPECT_EQ(served.out, "");
  EXPECT_NE(served.err.find("Tolvar governance: could not parse "), std::string::npos) << served.err;
}

// An output that refuses every byte, like a closed pipe.
class RefusingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(McpServer, FailedWriteIsAnError) {
  std::istringstream in(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                        "\n");
  RefusingBuffer refusing;
  std::ostream out(&refusing);
  std::ostringstream err;
  EXPECT_THROW(serve_stdio(in, out, err, dir_.path()), Error);
}

TEST(McpTransport, OnlyServeAndStdio) {
  EXPECT_NO_THROW(require_stdio_transport("serve"));
  EXPECT_NO_THROW(require_stdio_transport("stdio"));
  for (const char* transport : {"tcp", "Serve", "", "stdio "}) {
    try {
      require_stdio_transport(transport);
      ADD_FAILURE() << transport;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), std::string("unsupported MCP transport: '") + transport + "' (only 'serve'/'stdio')");
    }
  }
}

}  // namespace
}  // namespace tolvar::app::mcp
