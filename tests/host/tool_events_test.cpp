/*
 * Checks how tool reports in several formats become StreamEvent values: a JSON tool_use block, a
 * JSON item line and a plain text line with a leading mark. Literal inputs are paired with whole
 * expected events, so the tool name, the summary and the optional file edit are compared together.
 * The summary of a JSON tool input is tested first and on its own, because which key supplies it
 * depends on the tool name. Values that are empty, missing or of the wrong type must lead to a
 * default or to no event.
 */
#include "host/tool_events.hpp"

#include <gtest/gtest.h>

#include "host/json_lines.hpp"
#include "host/opencode.hpp"

namespace tolvar::host {
namespace {

using nlohmann::json;
using runtime::FileEdit;
using runtime::StreamEvent;

// The parsed value is a local whose address is passed on, which works because the summary comes
// back as a string of its own. A null input cannot be expressed through this helper, so the table
// test calls tool_detail directly for it.
std::string detail(const char* name, const char* input) {
  const json parsed = json::parse(input);
  return tool_detail(name, &parsed);
}

TEST(ToolDetail, Table) {
  // A line range ends at offset + limit - 1, so offset 10 with limit 5 reads as L10-14, and offset
  // 0 with limit 20 as L0-19. A limit of 0 counts as no limit and gives L10+. A missing or
  // negative offset, or offset 0 without a limit, leaves the bare path.
  const struct {
    const char* name;
    // An empty string counts as absent, so the next key gets its turn: an empty file_path falls
    // through to path. When Grep has both path and glob, path wins. A command that is a number
    // gives an empty summary.
    const char* input;
    std::string expected;
  } cases[] = {
      {"Read", R"({"file_path":"a.ts","offset":10,"limit":5})", "a.ts · L10-14"},
      {"Read", R"({"file_path":"a.ts","offset":10})", "a.ts · L10+"},
      {"Read", R"({"file_path":"a.ts","offset":10,"limit":0})", "a.ts · L10+"},
      {"Read", R"({"file_path":"a.ts","offset":0,"limit":20})", "a.ts · L0-19"},
      {"Read", R"({"file_path":"a.ts","offset":0})", "a.ts"},
      {"Read", R"({"file_path":"a.ts","limit":20})", "a.ts"},
      {"Read", R"({"file_path":"a.ts","offset":-1,"limit":2})", "a.ts"},
      {"Read", R"({"file_path":"","path":"p"})", "p"},
      {"Write", R"({"file_path":"","path":"w.txt"})", "w.txt"},
      {"Bash", R"({"command":"ls -la"})", "ls -la"},
      {"Bash", R"({"command":5})", ""},
      {"Grep", R"({"pattern":"useState","glob":"*.tsx"})", "useState · *.tsx"},
      {"Grep", R"({"pattern":"useState","path":"","glob":""})", "useState"},
      {"Grep", R"({"pattern":"x","path":"src","glob":"*.ts"})", "x · src"},
      {"Glob", R"({"pattern":"**/*.ts","glob":"ignored"})", "**/*.ts"},
      {"Task", R"({"description":"review"})", "review"},
      {"WebFetch", R"({"url":"https://x","prompt":"p"})", ""},
      {"WebSearch", R"({"query":"q"})", "q"},
      {"ask_user_question", R"({"questions":[{"question":"Which DB?","header":"DB"}]})", "DB"},
      {"Custom", R"({"b":"x","a":1})", "x"},
      {"Custom", R"({"b":"x","a":"y"})", "y"},
      {"Custom", R"([1])", ""},
  };
  // An unlisted tool shows its first string value. nlohmann::json keeps object keys sorted, so
  // {"b":"x","a":"y"} gives "y" although b is written first, and with "a":1 the number is skipped
  // and "x" is used.
  for (const auto& c : cases) EXPECT_EQ(detail(c.name, c.input), c.expected) << c.name << " " << c.input;
  EXPECT_EQ(tool_detail("Read", nullptr), "");
}

TEST(ClaudeToolUse, BuildsNameSummaryAndEdit) {
  // A Write carries its content as an edit whose old text is empty, next to the path used as the
  // summary.
  EXPECT_EQ(claude_tool_use_event(json::parse(R"({"type":"tool_use","name":"Write","input":{"file_path":"f","content":"c"}})")),
            (StreamEvent{StreamEvent::ToolUse{"Write", "f", FileEdit{"f", "", "c"}}}));
  // A block without input still yields an event, with an empty summary and no edit.
  EXPECT_EQ(claude_tool_use_event(json::parse(R"({"type":"tool_use","name":"Bash"})")),
            (StreamEvent{StreamEvent::ToolUse{"Bash", "", std::nullopt}}));
  // A name that is not a string becomes "tool", which then follows the rule for unlisted tools and
  // picks up "z".
  EXPECT_EQ(claude_tool_use_event(json::parse(R"({"type":"tool_use","name":7,"input":{"a":"z"}})")),
            (StreamEvent{StreamEvent::ToolUse{"tool", "z", std::nullopt}}));
}

// A line that is not a JSON object and an object without a matching event both end as nullopt, so
// the checks need not tell the two apart.
std::optional<StreamEvent> codex(const char* line) {
  const auto object = parse_object_line(line);
  return object ? codex_item_event(*object) : std::nullopt;
}

TEST(CodexItemEvent, Table) {
  EXPECT_EQ(codex(R"({"type":"item.completed","item":{"type":"command_execution","command":"ls -la"}})"),
            (StreamEvent{StreamEvent::ToolUse{"Bash", "ls -la", std::nullopt}}));
  // The first present key decides even when its type is wrong: the numeric tool_name hides
  // "search", and the name falls back to "tool".
  EXPECT_EQ(codex(R"({"type":"item.completed","item":{"type":"tool_call","tool_name":3,"name":"search","args_text":"q"}})"),
            (StreamEvent{StreamEvent::ToolUse{"tool", "q", std::nullopt}}));
  // The same rule holds for the summary: the numeric command hides args_text, which leaves it
  // empty.
  EXPECT_EQ(codex(R"({"type":"item.completed","item":{"type":"shell_tool_call","name":"sh","command":7,"args_text":"x"}})"),
            (StreamEvent{StreamEvent::ToolUse{"sh", "", std::nullopt}}));
  EXPECT_EQ(codex(R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"src/main.ts","kind":"add","content":"x"}]}})"),
            (StreamEvent{StreamEvent::ToolUse{"Write", "src/main.ts", FileEdit{"src/main.ts", "", "x"}}}));
  // The kind of a change may be a plain string, as above, or an object with a type; both must give
  // the same Write.
  EXPECT_EQ(codex(R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"n.ts","kind":{"type":"add"},"content":"y"}]}})"),
            (StreamEvent{StreamEvent::ToolUse{"Write", "n.ts", FileEdit{"n.ts", "", "y"}}}));
  // Content beside an update or delete is not the text of a new file, so no edit is attached even
  // though content is present.
  for (const char* kind : {"update", "delete"}) {
    const std::string line = std::string(R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a","kind":")") +
                             kind + R"(","content":"x"}]}})";
    EXPECT_EQ(codex(line.c_str()), (StreamEvent{StreamEvent::ToolUse{"Edit", "a", std::nullopt}})) << kind;
  }
  // Without a changes list the path is read from the item itself.
  EXPECT_EQ(codex(R"({"type":"item.completed","item":{"type":"file_edit","path":"p"}})"),
            (StreamEvent{StreamEvent::ToolUse{"Edit", "p", std::nullopt}}));
  // "create" is treated like "add", and new_content is accepted in place of content.
  EXPECT_EQ(codex(R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"c","kind":"create","new_content":"n"}]}})"),
            (StreamEvent{StreamEvent::ToolUse{"Write", "c", FileEdit{"c", "", "n"}}}));
  // The first present key decides: an empty content of the change hides the item's content.
  EXPECT_EQ(codex(R"({"type":"item.completed","item":{"type":"file_change","content":"full","changes":[{"path":"c","kind":"add","content":""}]}})"),
            (StreamEvent{StreamEvent::ToolUse{"Write", "c", std::nullopt}}));
  EXPECT_EQ(codex(R"({"type":"item.completed","item":{"type":"agent_message","text":"Hi"}})"),
            (StreamEvent{StreamEvent::Text{"Hi"}}));
  // Empty messages, reasoning and items that have merely started produce nothing, so the caller
  // gets no blank text and no text ahead of its completed item.
  EXPECT_FALSE(codex(R"({"type":"item.completed","item":{"type":"agent_message","text":""}})"));
  EXPECT_FALSE(codex(R"({"type":"item.completed","item":{"type":"reasoning","text":"x"}})"));
  EXPECT_FALSE(codex(R"({"type":"item.started","item":{"type":"agent_message","text":"x"}})"));
  EXPECT_FALSE(codex("not json"));
  EXPECT_FALSE(codex("[1,2]"));
}

TEST(OpenCodeLineEvent, Table) {
  // Returns an optional so that it compares directly with the parser's result; these lines carry
  // no file edit.
  const auto tool = [](const char* name, std::string summary) {
    return std::optional<StreamEvent>(StreamEvent{StreamEvent::ToolUse{name, std::move(summary), std::nullopt}});
  };
  EXPECT_EQ(opencode_line_event("│ Read src/app.ts"), tool("Read", "src/app.ts"));
  // Several printed names share one event name: Run becomes Bash, Glob becomes Grep and WebSearch
  // becomes WebFetch. Extra spaces around the name are dropped.
  EXPECT_EQ(opencode_line_event("|  Run   npm test"), tool("Bash", "npm test"));
  EXPECT_EQ(opencode_line_event("* Glob **/*.ts"), tool("Grep", "**/*.ts"));
  EXPECT_EQ(opencode_line_event("  ├─ WebSearch rust async"), tool("WebFetch", "rust async"));
  EXPECT_EQ(opencode_line_event("| Write"), tool("Write", ""));
  // Without a leading mark the line is ordinary prose, and the name must match as a whole word, so
  // "Reading" is not Read.
  EXPECT_FALSE(opencode_line_event("Read src/app.ts"));
  EXPECT_FALSE(opencode_line_event("| Reading file"));
  EXPECT_FALSE(opencode_line_event("|   "));
  EXPECT_FALSE(opencode_line_event(""));
  EXPECT_EQ(opencode_line_event("| Edit " + std::string(100, 'e')), tool("Edit", std::string(80, 'e')));
  // The limit of 80 counts characters, not bytes. This character takes three bytes in UTF-8, so a
  // cut at byte 80 would keep 26 of them and two bytes of a broken one.
  std::string wide;
  for (int i = 0; i < 90; ++i) wide += "字";
  std::string kept;
  for (int i = 0; i < 80; ++i) kept += "字";
  EXPECT_EQ(opencode_line_event("| Read " + wide), tool("Read", kept));
}

}  // namespace
}  // namespace tolvar::host
