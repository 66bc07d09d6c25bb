// The MCP tools section: the servers of the project's `.mcp.json`, sorted by
// name, with how each is reached; empty for anything it cannot use.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "agent/team/mcp_tools_section.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::team {
namespace {

using test_support::write_file;

constexpr std::string_view kHeader =
    "\n## Available MCP tools\n\n"
    "The following MCP servers are configured and available. Use them when appropriate:\n\n";

// The returned string is built before dir goes out of scope, so the file is still there while the
// section is rendered.
std::string section_for(const std::string& file) {
  test_support::TempDir dir;
  write_file(dir.path() / ".mcp.json", file);
  return render_mcp_tools_section(dir.path());
}

TEST(McpToolsSection, ListsServersByNameWithTheirCommandOrUrl) {
  // Mixes usable entries with wrongly typed ones. A non-string argument (7) is skipped, a
  // non-string command (5) gives way to the url, and a server with neither is still listed as
  // "(configured)".
  const std::string file = R"({
    "mcpServers": {
      "b-search": {"command": "npx", "args": ["-y", 7, "srv"], "env": {"K": "v"}},
      "a-docs": {"url": "https://mcp.example/sse"},
      "Zeta": {"command": "uvx"},
      "c-plain": "just a string",
      "d-mixed": {"command": 5, "url": "https://u.example"},
      "e-empty": {"args": ["x"]}
    },
    "other": true
  })";
  // For b-search the arguments "-y", 7, "srv" become "-y srv". Its env entry is not printed, which
  // keeps environment values out of the prompt.
  EXPECT_EQ(section_for(file), std::string(kHeader) +
                                   "- **Zeta**: uvx \n"  // upper case sorts first; no args leaves the space
                                   "- **a-docs**: https://mcp.example/sse\n"
                                   "- **b-search**: npx -y srv\n"
                                   "- **c-plain**: (configured)\n"
                                   "- **d-mixed**: https://u.example\n"
                                   "- **e-empty**: (configured)\n"
                                   "\n");
}

TEST(McpToolsSection, NothingUsableGivesNoSection) {
  // The inputs with a trailing word and with an outer array both hold a usable server, so the
  // fault around it must reject the file as a whole.
  const char* const files[] = {
      "",
      "{not json",
      R"({"mcpServers": {"a": {"url": "x"}}} trailing)",
      R"([{"mcpServers": {"a": {"url": "x"}}}])",
      R"({"mcpServers": {}})",
      R"({"mcpServers": ["a"]})",
      R"({"servers": {"a": {"url": "x"}}})",
  };
  for (const char* file : files) EXPECT_EQ(section_for(file), "") << file;

  test_support::TempDir missing;
  EXPECT_EQ(render_mcp_tools_section(missing.path()), "");
}

TEST(McpToolsSection, AFifoInPlaceOfTheFileIsSkippedNotWaitedOn) {
  test_support::TempDir dir;
  // A FIFO without a writer would block a plain open, so the file type has to be checked before
  // reading.
  ASSERT_EQ(::mkfifo((dir.path() / ".mcp.json").c_str(), 0600), 0);
  EXPECT_EQ(render_mcp_tools_section(dir.path()), "");
}

TEST(McpToolsSection, DeepNestingIsRefusedNotRecursedInto) {
  // The brackets balance, so this is valid JSON and only its depth can cause the refusal. A parser
  // that recursed once per level would need 100000 stack frames. Without a depth limit the entry
  // would be listed as "(configured)", like any other non-object value.
  const std::string deep = R"({"mcpServers": {"a": )" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  EXPECT_EQ(section_for(deep), "");
}

}  // namespace
}  // namespace tolvar::agent::team
