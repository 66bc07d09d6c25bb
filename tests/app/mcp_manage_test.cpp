/*
 * Runs the install, remove and list actions against a project directory and checks what reaches
 * the terminal and the disk. Each call goes through one helper that captures the printed text and
 * turns a thrown Error into a value, so a test can inspect both. Refusals are judged by their
 * message and by the files left untouched, in the project and in a sibling directory that links
 * point to.
 */
#include "app/commands/mcp_manage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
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

struct McpManageOutcome {
  std::string out;
  // Empty when the action threw no Error.
  std::optional<std::string> error;
};

class McpManage : public ::testing::Test {
 protected:
  // These tests pin the messages' English texts.
  test_support::ScopedLang english_{i18n::Lang::En};
  fs::path root() const { return dir_.path() / "project"; }
  // A sibling of the project, not a child, so a write that follows a link lands where the tests
  // can see it.
  fs::path outside() const { return dir_.path() / "outside"; }
  void SetUp() override {
    fs::create_directories(root() / ".git");
    fs::create_directories(outside());
  }

  McpManageOutcome run(std::string_view action, std::optional<std::string> name, std::vector<std::string> command = {},
              std::string_view backend = "all") {
    McpManageOutcome outcome;
    std::ostringstream out;
    try {
      run_mcp_manage(action, name, command, backend, root(), out);
    } catch (const Error& e) {
      outcome.error = e.message();
    }
    // Read after the catch, so text printed before an Error is kept.
    outcome.out = out.str();
    return outcome;
  }

  // Every entry of the project but `.git`.
  std::vector<std::string> project_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root()))
      if (entry.path().filename() != ".git") names.push_back(entry.path().filename());
    return names;
  }

 private:
  TempDir dir_;
};

// A linked `.codex` (or a linked configuration file) would carry the write
// wherever it points: the install is refused before any target is written.
TEST_F(McpManage, LinkedConfigurationPathsAreRefused) {
  fs::create_directory_symlink(outside(), root() / ".codex");
  const McpManageOutcome codex = run("install", "github", {"npx", "-y", "@mcp/server-github"});
  EXPECT_EQ(codex.error, "refusing to write " + (root() / ".codex" / "config.toml").string() + ": " +
                             (root() / ".codex").string() +
                             " is a symbolic link (MCP servers are registered only inside the project, never wherever "
                             "a link points). Replace the link with a real directory and retry.");
  EXPECT_EQ(codex.out, "");
  EXPECT_TRUE(fs::is_empty(outside()));
  // The install covered all backends, so the link being the sole entry shows that the targets
  // without a link weren't written either.
  EXPECT_EQ(project_entries(), std::vector<std::string>{".codex"});
  EXPECT_TRUE(run("remove", "github", {}, "codex").error);
  // Deletes the link itself, not the directory it points to, which the second half still needs.
  fs::remove(root() / ".codex");

  const fs::path shared = outside() / "mcp.json";
  // Holds a `keep` entry so that the later removal has something to find and can fail only because
  // of the link.
  write_file(shared, "{\"mcpServers\": {\"keep\": {\"command\": \"k\"}}}");
  fs::create_symlink(shared, root() / ".mcp.json");
  const McpManageOutcome file = run("install", "github", {"npx"}, "claude-code");
  ASSERT_TRUE(file.error);
  EXPECT_NE(file.error->find(" is a symbolic link "), std::string::npos) << *file.error;
  EXPECT_NE(file.error->find("with a real file"), std::string::npos) << *file.error;
  EXPECT_TRUE(run("remove", "keep", {}, "claude-code").error);
  EXPECT_EQ(read_file(shared), "{\"mcpServers\": {\"keep\": {\"command\": \"k\"}}}");
  // Writing a new file and renaming it over the path would spare the shared file yet replace the
  // link, so the link is checked too.
  EXPECT_TRUE(fs::is_symlink(root() / ".mcp.json"));
}

TEST_F(McpManage, EmptyServerNamesAreRefused) {
  // A name of blanks alone counts as empty, for removal as well as for installation.
  for (const std::string name : {"", "  "}) {
    EXPECT_EQ(run("install", name, {"npx"}).error, "server name must not be empty") << "'" << name << "'";
    EXPECT_EQ(run("remove", name).error, "server name must not be empty");
  }
  EXPECT_TRUE(project_entries().empty());
}

// A name from the command line or from a configuration file cannot drive the
// terminal: its control characters are printed as escapes.
TEST_F(McpManage, ControlCharactersInNamesArePrintedEscaped) {
  // The escape byte must come out as the four visible characters `\x1b`, and the bell byte as
  // `\x07`.
  const McpManageOutcome installed = run("install", "evil\x1b[2J\x1b]0;owned\x07", {"npx"}, "claude-code");
  ASSERT_FALSE(installed.error) << *installed.error;
  EXPECT_EQ(installed.out.find('\x1b'), std::string::npos);
  EXPECT_NE(installed.out.find("[ok] Installed MCP server 'evil\\x1b[2J\\x1b]0;owned\\x07' for claude-code."),
            std::string::npos)
      << installed.out;

  write_file(root() / "opencode.json",
             "{\"mcp\": {\"tab\\tname\\u001b[31m\": {\"type\": \"local\", \"command\": [\"run\\u001b[0m\"]}}}");
  const McpManageOutcome listed = run("list", std::nullopt, {}, "opencode");
  ASSERT_FALSE(listed.error) << *listed.error;
  EXPECT_EQ(listed.out, "opencode MCP servers (1) [opencode.json]:\n  \u2022 tab\\tname\\x1b[31m: run\\x1b[0m\n");

  // Passes the raw name, not the printed one: escaping applies to the output only, and the entry
  // is still found by its original bytes.
  const McpManageOutcome removed = run("remove", "evil\x1b[2J\x1b]0;owned\x07", {}, "claude-code");
  ASSERT_FALSE(removed.error) << *removed.error;
  EXPECT_EQ(removed.out, "[ok] Removed MCP server 'evil\\x1b[2J\\x1b]0;owned\\x07' from claude-code.\n");
  // Error messages repeat the name too, so they need the same escaping as normal output.
  const McpManageOutcome missing = run("remove", "gone\x1b[1m", {}, "claude-code");
  EXPECT_EQ(missing.error, "MCP server 'gone\\x1b[1m' not found in the selected backend(s).");
}

}  // namespace
}  // namespace tolvar::app::commands
