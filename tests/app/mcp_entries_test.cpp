/*
 * Pins, byte for byte, how merging, listing and removing server entries treat three configuration
 * files: two in JSON and one in TOML. Tests put raw text at the path the code itself resolves for
 * a target, call the functions on the same root, then compare the file or the listing with exact
 * expectations. The fixture owns a fresh temporary directory per test, so state carries over only
 * between the steps of one test. Between them the cases fix which odd inputs count as empty, which
 * raise an error, and that a refused file keeps its bytes.
 */
#include "app/commands/mcp_entries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const McpServerSpec kGithub{.command = "npx", .args = {"-y", "@mcp/server-github"}};

class McpEntries : public ::testing::Test {
 protected:
  // These tests pin the messages' English texts.
  test_support::ScopedLang english_{i18n::Lang::En};
  const fs::path& root() const { return dir_.path(); }
  fs::path file(McpTarget target) const { return mcp_target_path(target, root()); }
  // Creates the parent first because a target may sit in a subdirectory that a fresh root lacks.
  // An earlier file at the same path is overwritten, which lets loops reuse one target.
  void put(McpTarget target, const std::string& text) {
    fs::create_directories(file(target).parent_path());
    write_file(file(target), text);
  }
  // Turns a thrown Error into its text, so a call that wrongly succeeds shows up as a plain string
  // mismatch. Exceptions of other types pass through and fail the test.
  std::string message_of(const std::function<void()>& action) {
    try {
      action();
    } catch (const Error& e) {
      return e.message();
    }
    return "<no error>";
  }

 private:
  TempDir dir_;
};

TEST_F(McpEntries, MissingMcpJson) {
  // Removing and listing run before the merge to show that neither creates the file; only the
  // merge may.
  EXPECT_FALSE(remove_mcp_server(McpTarget::ClaudeCode, root(), "github"));
  EXPECT_TRUE(list_mcp_servers(McpTarget::ClaudeCode, root()).empty());
  EXPECT_FALSE(fs::exists(file(McpTarget::ClaudeCode)));
  EXPECT_EQ(merge_mcp_server(McpTarget::ClaudeCode, root(), "github", kGithub), root() / ".mcp.json");
  EXPECT_EQ(read_file(file(McpTarget::ClaudeCode)),
            "{\n  \"mcpServers\": {\n    \"github\": {\n      \"args\": [\n        \"-y\",\n        "
            "\"@mcp/server-github\"\n      ],\n      \"command\": \"npx\"\n    }\n  }\n}\n");
}

TEST_F(McpEntries, McpJsonKeepsOtherMembersAndPutsServersFirst) {
  // The new spec replaces the whole entry: the old `url` and `env` must not survive next to
  // `command`. Members outside the servers keep their values but not their layout, so `b` before
  // `a` comes back as `a` before `b`.
  put(McpTarget::ClaudeCode, " {\"zz\": {\"b\": 1, \"a\": [2.5, null]}, \"mcpServers\": {\"old\": {\"url\": \"u\", "
                             "\"env\": {\"K\": \"v\"}}}}");
  merge_mcp_server(McpTarget::ClaudeCode, root(), "old", McpServerSpec{.command = "run"});
  EXPECT_EQ(read_file(file(McpTarget::ClaudeCode)),
            "{\n  \"mcpServers\": {\n    \"old\": {\n      \"command\": \"run\"\n    }\n  },\n  \"zz\": {\n    \"a\": "
            "[\n      2.5,\n      null\n    ],\n    \"b\": 1\n  }\n}\n");
}

TEST_F(McpEntries, BlankMcpJsonCountsAsEmpty) {
  put(McpTarget::ClaudeCode, " \n\t\n");
  merge_mcp_server(McpTarget::ClaudeCode, root(), "a", McpServerSpec{.url = "https://x"});
  EXPECT_EQ(read_file(file(McpTarget::ClaudeCode)),
            "{\n  \"mcpServers\": {\n    \"a\": {\n      \"url\": \"https://x\"\n    }\n  }\n}\n");
}

TEST_F(McpEntries, UnderstoodFilesOnly) {
  struct Case {
    McpTarget target;
    std::string text;
    std::string message_start;
  };
  // The text is searched for anywhere in the message, since the file's path is part of it too. In
  // `{} x` the stray character is the fourth, hence column 4. The Codex case must stay last: its
  // directory remains in the root, and a later case whose file lies directly there would fail the
  // emptiness check.
  const std::vector<Case> cases{
      {McpTarget::ClaudeCode, "{\"mcpServers\": []}", ".mcp.json exists but isn't valid JSON (invalid type: sequence"},
      {McpTarget::ClaudeCode, "{\"mcpServers\": null}", ".mcp.json exists but isn't valid JSON (invalid type: null"},
      {McpTarget::ClaudeCode, "{} x", ".mcp.json exists but isn't valid JSON (trailing characters at line 1 column 4)"},
      {McpTarget::ClaudeCode, "{\"mcpServers\": {}, \"mcpServers\": {}}",
       ".mcp.json exists but isn't valid JSON (duplicate field `mcpServers`"},
      {McpTarget::ClaudeCode, "\xEF\xBB\xBF{}", ".mcp.json exists but isn't valid JSON ("},
      {McpTarget::OpenCode, "[1]", "exists but isn't a valid JSON object; refusing"},
      {McpTarget::OpenCode, "{ // c\n}", "exists but isn't a valid JSON object; refusing"},
      {McpTarget::Codex, "a = 1\n[b\n", "exists but isn't valid TOML ("},
  };
  for (const Case& c : cases) {
    put(c.target, c.text);
    const std::string merge = message_of([&] { merge_mcp_server(c.target, root(), "x", kGithub); });
    EXPECT_NE(merge.find(c.message_start), std::string::npos) << c.text << " -> " << merge;
    EXPECT_NE(merge.find(file(c.target).string()), std::string::npos) << merge;
    // Listing has to fail with the very same message as merging, so the user reads one explanation
    // whichever action hits the bad file.
    const std::string list = message_of([&] { list_mcp_servers(c.target, root()); });
    EXPECT_EQ(list, merge) << c.text;
    EXPECT_EQ(read_file(file(c.target)), c.text);
    // The file goes first so that anything still in the directory must be a leftover of the
    // refused merge.
    EXPECT_TRUE(fs::remove(file(c.target)));
    EXPECT_TRUE(fs::is_empty(file(c.target).parent_path())) << "a temporary file was left";
  }
}

TEST_F(McpEntries, UrlSpecPerBase) {
  // Sets both a command and a URL to show which one wins. The Codex and OpenCode entries carry the
  // URL and drop the command and its arguments, while the ClaudeCode entry still has the command.
  const McpServerSpec spec{.command = "ignored-by-codex", .args = {"a"}, .url = "https://h/sse"};
  for (const McpTarget target : {McpTarget::ClaudeCode, McpTarget::Codex, McpTarget::OpenCode})
    merge_mcp_server(target, root(), "api", spec);
  EXPECT_NE(read_file(file(McpTarget::ClaudeCode)).find("\"command\": \"ignored-by-codex\""), std::string::npos);
  EXPECT_EQ(read_file(file(McpTarget::Codex)), "[mcp_servers.api]\nurl = \"https://h/sse\"\n");
  EXPECT_EQ(read_file(file(McpTarget::OpenCode)),
            "{\n  \"mcp\": {\n    \"api\": {\n      \"enabled\": true,\n      \"type\": \"remote\",\n      \"url\": "
            "\"https://h/sse\"\n    }\n  }\n}\n");
}

TEST_F(McpEntries, CodexContainerThatIsNotATable) {
  // The container is once a string and once an array of tables. Reading treats both as holding no
  // servers, so `name = "a"` doesn't make a server called `a`. Merging discards the container,
  // writes a real table and keeps `keep`, which is why both inputs end in the same text.
  for (const std::string text : {"mcp_servers = \"x\"\nkeep = 1\n", "keep = 1\n\n[[mcp_servers]]\nname = \"a\"\n"}) {
    put(McpTarget::Codex, text);
    EXPECT_TRUE(list_mcp_servers(McpTarget::Codex, root()).empty());
    EXPECT_FALSE(remove_mcp_server(McpTarget::Codex, root(), "a"));
    merge_mcp_server(McpTarget::Codex, root(), "gh", McpServerSpec{.command = "npx"});
    EXPECT_EQ(read_file(file(McpTarget::Codex)), "keep = 1\n\n[mcp_servers.gh]\ncommand = \"npx\"\n") << text;
  }
}

TEST_F(McpEntries, CodexListing) {
  // The listing follows the order in the file, not the alphabet: `zeta` comes before `alpha`. The
  // number 3 among the arguments is skipped, an entry with neither command nor URL gets an empty
  // description, and an inline table is listed only as configured.
  put(McpTarget::Codex,
      "[mcp_servers.zeta]\ncommand = \"z\"\nargs = [\"-y\", 3, \"pkg\"]\n[mcp_servers.alpha]\nenv = {}\n"
      "[mcp_servers]\ninl = { command = \"i\" }\n");
  const std::vector<McpServerListing> listed = list_mcp_servers(McpTarget::Codex, root());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "zeta");
  EXPECT_EQ(listed[0].description, "z -y pkg");
  EXPECT_EQ(listed[1].name, "alpha");
  EXPECT_EQ(listed[1].description, "");
  EXPECT_EQ(listed[2].description, "(configured)");
}

TEST_F(McpEntries, JsonListingByteOrderAndDescriptions) {
  // Names sort by byte value, so `Zeta` precedes `alpha` because capitals come before small
  // letters. A command given as an array is joined with spaces, and a value that isn't an object
  // is still listed instead of failing the whole call.
  put(McpTarget::ClaudeCode,
      R"({"mcpServers": {"alpha": {"command": "npx", "args": ["-y", 3, "@mcp/server-github"]}, "Zeta": {"command": "npx"},
          "arr": {"command": ["a", "b"]}, "web": {"url": "https://u"}, "odd": 5}})");
  const std::vector<McpServerListing> listed = list_mcp_servers(McpTarget::ClaudeCode, root());
  std::vector<std::string> lines;
  for (const auto& l : listed) lines.push_back(l.name + ": " + l.description);
  EXPECT_EQ(lines, (std::vector<std::string>{"Zeta: npx", "alpha: npx -y @mcp/server-github", "arr: a b",
                                             "odd: (configured)", "web: https://u"}));
}

TEST_F(McpEntries, OpenCodeNullMcpAndRemoval) {
  // A null `mcp` is replaced as if absent, unlike a null `mcpServers`, which is an error.
  put(McpTarget::OpenCode, "{\"mcp\": null, \"theme\": \"x\"}");
  merge_mcp_server(McpTarget::OpenCode, root(), "gh", kGithub);
  EXPECT_EQ(read_file(file(McpTarget::OpenCode)),
            "{\n  \"mcp\": {\n    \"gh\": {\n      \"command\": [\n        \"npx\",\n        \"-y\",\n        "
            "\"@mcp/server-github\"\n      ],\n      \"enabled\": true,\n      \"type\": \"local\"\n    }\n  },\n  "
            "\"theme\": \"x\"\n}\n");
  EXPECT_FALSE(remove_mcp_server(McpTarget::OpenCode, root(), "other"));
  // Removing the last entry leaves an empty `mcp` object behind; the member itself stays.
  EXPECT_TRUE(remove_mcp_server(McpTarget::OpenCode, root(), "gh"));
  EXPECT_EQ(read_file(file(McpTarget::OpenCode)), "{\n  \"mcp\": {},\n  \"theme\": \"x\"\n}\n");
}

TEST_F(McpEntries, MergeNeverReplacesAFileItCannotRead) {
  // The byte 0xFF can't occur in UTF-8. Listing and removing answer as if there were no servers,
  // but merging must throw, because writing a new file would lose the content it couldn't read.
  put(McpTarget::Codex, "model = \"\xFF\"\n");
  EXPECT_TRUE(list_mcp_servers(McpTarget::Codex, root()).empty());
  EXPECT_FALSE(remove_mcp_server(McpTarget::Codex, root(), "x"));
  EXPECT_THROW(merge_mcp_server(McpTarget::Codex, root(), "x", kGithub), Error);
  EXPECT_EQ(read_file(file(McpTarget::Codex)), "model = \"\xFF\"\n");
}

}  // namespace
}  // namespace tolvar::app::commands
