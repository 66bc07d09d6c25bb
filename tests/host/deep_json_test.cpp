// Every lenient parser of what a base prints refuses nesting past 127 levels
// before it builds, copies or prints anything: one 200 KB line of brackets
// would otherwise overflow the stack in a recursive copy or dump.

#include <gtest/gtest.h>

#include <string>

#include "host/json_lines.hpp"
#include "host/session/claude_stream.hpp"
#include "host/session/codex_transport.hpp"
#include "host/session/event_queue.hpp"
#include "host/session/opencode_events.hpp"

namespace tolvar::host {
namespace {

using nlohmann::json;

constexpr std::size_t kDeep = 100000;  // 200 KB of brackets

std::string nested_arrays(std::size_t depth, bool closed = true) {
  return std::string(depth, '[') + (closed ? std::string(depth, ']') : std::string());
}

std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text.append(depth, '}');
  return text;
}

// The deep values a base could send, closed (valid JSON) or not.
std::vector<std::string> deep_values() {
  return {nested_arrays(kDeep), nested_arrays(kDeep, false), nested_objects(kDeep)};
}

TEST(JsonDepth, BoundIsCountedOutsideStrings) {
  EXPECT_TRUE(nesting_within(nested_arrays(127)));
  EXPECT_FALSE(nesting_within(nested_arrays(128)));
  EXPECT_TRUE(nesting_within(nested_objects(127)));
  EXPECT_FALSE(nesting_within(nested_objects(128)));
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_TRUE(nesting_within("[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]"));
  EXPECT_FALSE(nesting_within("[\"\\\\\"" + nested_arrays(200) + "]"));
  EXPECT_EQ(parse_lenient(nested_arrays(127)).size(), 1u);
  EXPECT_TRUE(parse_lenient(nested_arrays(128)).is_discarded());
}

TEST(JsonDepth, LineAndDocumentReadersRefuseDeepValues) {
  for (const auto& deep : deep_values()) {
    EXPECT_FALSE(parse_object_line("{\"type\":\"assistant\",\"message\":" + deep + "}"));
    EXPECT_TRUE(parse_lenient(deep).is_discarded());
    std::size_t visited = 0;
    for_each_object_line("{\"ok\":1}\n{\"deep\":" + deep + "}\n{\"ok\":2}", [&](const json&) { ++visited; });
    EXPECT_EQ(visited, 2u);
  }
}

TEST(JsonDepth, SessionParsersRefuseDeepValues) {
  using namespace session;
  for (const auto& deep : deep_values()) {
    // Claude Code: a tool use whose input would be copied into the event.
    EXPECT_TRUE(claude::parse_stream_line(
                    R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":)" + deep +
                    "}]}}")
                    .empty());
    // Codex: a server request whose params would be copied.
    codex::Transport transport;
    auto [sender, receiver] = make_event_queue();
    std::optional<TurnTokens> usage;
    codex::route_line(transport, R"({"id":1,"method":"item/tool/call","params":)" + deep + "}", sender, usage);
    EXPECT_EQ(receiver.size(), 0u);
    // OpenCode: an event whose properties would be copied.
    opencode::EventMapState state;
    EXPECT_TRUE(opencode::map_opencode_event(R"({"type":"session.error","properties":)" + deep + "}", "s", state)
                    .empty());
  }
}

}  // namespace
}  // namespace tolvar::host
