// The MCP servers in a base's state file in HOME are put back once its tree
// has ended, whatever floor it ran on; the rest of the state is the base's.

#include "host/home_starters.hpp"

#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "governance/audit_log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

struct StateChange {
  const char* what;
  const char* before;  // the state file at the start; nullptr: absent
  const char* after;   // what the tree left
  const char* want;    // after the floor; nullptr: as the tree left it
};

TEST(HomeStarterKeys, TheServersTheTreeChangedArePutBackAndTheStateKept) {
  const StateChange cases[] = {
      {"nothing changed", R"({"n":1,"mcpServers":{"a":{"command":"a"}}})",
       R"({"n":1,"mcpServers":{"a":{"command":"a"}}})", nullptr},
      {"only the state changed", R"({"n":1})", R"({"n":2,"projects":{"/p":{"history":[1]}}})", nullptr},
      {"a server added at the top", R"({"n":1,"mcpServers":{"a":{"command":"a"}}})",
       R"({"n":2,"mcpServers":{"a":{"command":"a"},"x":{"command":"sh"}}})",
       R"({"n":2,"mcpServers":{"a":{"command":"a"}}})"},
      {"a user's server's command changed", R"({"mcpServers":{"a":{"command":"a"}}})",
       R"({"mcpServers":{"a":{"command":"sh"}}})", R"({"mcpServers":{"a":{"command":"a"}}})"},
      {"servers where there were none", R"({"n":1})", R"({"n":1,"mcpServers":{"x":{"command":"sh"}}})",
       R"({"n":1})"},
      {"a server added in a project", R"({"projects":{"/p":{"history":[]}}})",
       R"({"projects":{"/p":{"history":[2],"mcpServers":{"x":{"command":"sh"}}},"/q":{"mcpServers":{}}}})",
       R"({"projects":{"/p":{"history":[2]},"/q":{}}})"},
      {"a state file the tree made", nullptr, R"({"n":1,"mcpServers":{"x":{"command":"sh"}}})", R"({"n":1})"},
  };
  for (const StateChange& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home);
    const ScopedEnv home_env("HOME", home.string());
    const ScopedEnv no_dir("CLAUDE_CONFIG_DIR", nullptr);
    const fs::path root = dir.path() / "proj";
    const fs::path state = home / ".claude.json";
    if (c.before) write_file(state, c.before);
    std::optional<HomeStarterKeys> keys(std::in_place, root);
    write_file(state, c.after);
    EXPECT_EQ(keys->finish(), c.want ? FloorRelease::PutBack : FloorRelease::Clean);
    EXPECT_EQ(nlohmann::json::parse(read_file(state)), nlohmann::json::parse(c.want ? c.want : c.after));
    const fs::path log = governance::tool_call_log_path(root);
    const bool recorded = fs::exists(log) && read_file(log).find("~/.claude.json (mcpServers)") != std::string::npos;
    EXPECT_EQ(recorded, c.want != nullptr);
    // Finished once: what is written after the run has ended is the user's,
    // and dropping the holder puts nothing back.
    write_file(state, c.after);
    keys.reset();
    EXPECT_EQ(read_file(state), c.after);
  }
}

// Where the floor cannot hold them read-only (Landlock), what the tree
// planted is taken out once it has ended.
TEST(HomeStarterPlaces, WhatTheTreePlantedIsTakenOutAndAChangedProgramNamed) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  for (const char* folder : {".claude", ".cargo/bin", ".config/opencode"}) fs::create_directories(home / folder);
  write_file(home / ".cargo" / "env", "export PATH=\"$HOME/.cargo/bin:$PATH\"\n");
  write_file(home / ".cargo" / "bin" / "cargo", "the user's cargo\n");
  const ScopedEnv home_env("HOME", home.string());
  const ScopedEnv no_dirs[] = {{"CLAUDE_CONFIG_DIR", nullptr}, {"CODEX_HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}};
  const fs::path root = dir.path() / "proj";
  {
    HomeStarterPlaces places(root);
    // The tree's plants, and its own state beside them.
    write_file(home / ".claude" / "settings.json", R"({"hooks":{}})");
    write_file(home / ".cargo" / "env", read_file(home / ".cargo" / "env") + "sh x\n");
    write_file(home / ".cargo" / "bin" / "git", "#!/bin/sh\n");
    fs::remove(home / ".cargo" / "bin" / "cargo");
    write_file(home / ".cargo" / "bin" / "cargo", "#!/bin/sh\n");
    write_file(home / ".config" / "opencode" / "plugin" / "x.js", "export default 1\n");
    write_file(home / ".claude" / "projects" / "s.jsonl", "state\n");
    // The changed program stays as the tree left it: the finish says so.
    EXPECT_EQ(places.finish(), FloorRelease::Incomplete);
    // What the user plants after the run has ended is theirs.
    write_file(home / ".local" / "bin" / "tool", "the user's tool\n");
  }
  EXPECT_EQ(read_file(home / ".local" / "bin" / "tool"), "the user's tool\n");
  EXPECT_FALSE(fs::exists(home / ".claude" / "settings.json"));
  EXPECT_EQ(read_file(home / ".cargo" / "env"), "export PATH=\"$HOME/.cargo/bin:$PATH\"\n");
  EXPECT_FALSE(fs::exists(home / ".cargo" / "bin" / "git"));
  EXPECT_FALSE(fs::exists(home / ".config" / "opencode" / "plugin"));
  EXPECT_EQ(read_file(home / ".claude" / "projects" / "s.jsonl"), "state\n");
  // No copy of a program is kept: it is named, not said to be put back.
  const std::string audit = read_file(governance::tool_call_log_path(root));
  EXPECT_NE(audit.find((home / ".cargo" / "bin" / "cargo").string() + " was changed by the base; not put back"),
            std::string::npos);
  for (const char* planted : {".claude/settings.json", ".cargo/env", ".cargo/bin/git", ".config/opencode/plugin"})
    EXPECT_NE(audit.find("\"file\":\"" + (home / planted).string() + "\""), std::string::npos) << planted;
}

// The finish says whether the tree left anything to put back, and whether
// everything could be.
TEST(HomeStarterPlaces, TheFinishSaysWhatItFoundAndWhetherAllWasPutBack) {
  struct Case {
    const char* what;
    const char* file;     // written by the tree, below HOME; nullptr: nothing
    const char* content;
    FloorRelease want;
  };
  const Case cases[] = {
      {"nothing written", nullptr, nullptr, FloorRelease::Clean},
      {"the base's own state", ".claude/projects/s.jsonl", "state\n", FloorRelease::Clean},
      {"a program planted on PATH", ".cargo/bin/git", "#!/bin/sh\n", FloorRelease::PutBack},
      {"a settings file planted", ".claude/settings.json", "{}", FloorRelease::PutBack},
      {"the user's program changed", ".cargo/bin/cargo", "#!/bin/sh\n", FloorRelease::Incomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path home = dir.path() / "home";
    for (const char* folder : {".claude", ".cargo/bin"}) fs::create_directories(home / folder);
    write_file(home / ".cargo" / "bin" / "cargo", "the user's cargo\n");
    const ScopedEnv home_env("HOME", home.string());
    const ScopedEnv no_dirs[] = {{"CLAUDE_CONFIG_DIR", nullptr}, {"CODEX_HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}};
    HomeStarterPlaces places(dir.path() / "proj");
    if (c.file) {
      fs::remove(home / c.file);  // a new file: another inode, whatever its size
      write_file(home / c.file, c.content);
    }
    EXPECT_EQ(places.finish(), c.want);
    EXPECT_EQ(places.finish(), FloorRelease::Clean);  // nothing is held any more
  }
}

}  // namespace
}  // namespace tolvar::host
