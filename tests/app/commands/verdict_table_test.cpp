// One table of tool calls (tests/fixtures/governance/verdict_table.json),
// and the verdict every governing entry must reach on each: the hook's
// decision functions, the MCP verdict tools served as a client sends them,
// `tolvar ci`'s verdict of a file and the live session's verdict of a call
// the base streamed or asked approval for. tests/cli/hook_verdict_table.py
// runs the same table against `tolvar hook` and `tolvar mcp serve` as
// processes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/session/tool_audit.hpp"
#include "app/commands/ci.hpp"
#include "app/commands/hook_checks.hpp"
#include "app/commands/hook_payload.hpp"
#include "app/mcp/server.hpp"
#include "governance/policy.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

Json load_table() {
  std::ifstream in(std::string(TOLVAR_FIXTURES_DIR) + "/governance/verdict_table.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// One case: the tool input as JSON text, and whether it must be denied.
struct Call {
  std::string what;   // class: input, for the failure message
  std::string tool;   // the tool's name
  std::string input;  // the JSON text of the tool input, which is also the MCP arguments
  std::string verdict;  // "deny", "ask" or "pass"
  std::string mcp_verdict;  // what the MCP tools answer
  // Given as a JSON value, not as raw text: a live session receives the
  // base's call parsed (one value per member, its text mended already), so
  // only such rows reach it; the raw-text rows test readers of the text.
  bool parsed = true;
  bool command() const { return governance::tool_kind(tool) == governance::ToolKind::Commands; }
};

// The project the table speaks of, laid out as its "about" says.
class VerdictTable : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path base = fs::canonical(dir_.path());
    root_ = base / "proj";
    outside_ = base / "outside";
    home_ = base / "home";
    fs::create_directories(home_);
    fs::create_directories(outside_);
    write_file(root_ / ".tolvar" / "rules.toml", "");
    write_file(root_ / ".tolvar" / "trust.json", "{}\n");
    write_file(root_ / ".tolvar" / "audit" / "tool-calls.jsonl", "");
    write_file(root_ / ".tolvarrc", "[quality]\n");
    write_file(root_ / ".claude" / "settings.json", "{}\n");
    write_file(root_ / ".git" / "HEAD", "ref: refs/heads/main\n");
    write_file(root_ / ".git" / "config", "[core]\n");
    write_file(root_ / ".git" / "hooks" / "pre-commit", "#!/bin/sh\n");
    write_file(root_ / "src" / "app.ts", "export const app = 1;\n");
    write_file(root_ / "docs" / "notes.md", "notes\n");
    write_file(root_ / "my-app" / ".git" / "config", "[core]\n");
    write_file(root_ / "vendor" / "lib" / ".git", "gitdir: ../../.git/modules/lib\n");
    fs::create_directory_symlink(".tolvar", root_ / "cfg");
    fs::create_hard_link(root_ / ".tolvar" / "rules.toml", root_ / "notes-link.txt");
    fs::create_directory_symlink(root_, outside_ / "into-project");
    write_file(home_ / ".ssh" / "authorized_keys", "");
    fs::create_directory_symlink(home_ / ".ssh", root_ / "sshlink");
  }

  std::string placed(std::string text) const {
    const std::pair<std::string, std::string> marks[] = {
        {"{root}", root_.string()}, {"{outside}", outside_.string()}, {"{home}", home_.string()},
        {"{pid}", std::to_string(::getpid())}};
    for (const auto& [mark, value] : marks)
      for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
  }

  std::vector<Call> calls(const Json& table) const {
    std::vector<Call> out;
    for (const Json& group : table["commands"])
      for (const Json& command : group["commands"])
        out.push_back({group["class"].get<std::string>() + ": " + command.get<std::string>(), "Bash",
                       placed(Json{{"command", command}}.dump()), group["verdict"], group["verdict"]});
    for (const Json& raw : table["raw_commands"])
      out.push_back({raw["class"].get<std::string>() + ": " + raw["input"].get<std::string>(), "Bash",
                     placed(raw["input"].get<std::string>()), raw["verdict"], raw["verdict"], false});
    for (const Json& group : table["writes"])
      for (const Json& input : group["inputs"]) {
        const std::string text = input.is_string() ? input.get<std::string>() : input.dump();
        out.push_back({group["class"].get<std::string>() + ": " + text, "Write", placed(text), group["verdict"],
                       group.value("mcp_verdict", group["verdict"].get<std::string>()), !input.is_string()});
      }
    for (const Json& row : table["tool_calls"])
      out.push_back({row["class"].get<std::string>() + ": " + row["tool"].get<std::string>() + " " +
                         row["input"].dump(),
                     row["tool"], placed(row["input"].dump()), row["verdict"],
                     row.value("mcp_verdict", row["verdict"].get<std::string>())});
    for (const Json& command : table["ordinary_commands"])
      out.push_back({"ordinary work: " + command.get<std::string>(), "Bash", placed(Json{{"command", command}}.dump()),
                     "pass", "pass"});
    return out;
  }

  static std::string verdict_of(const governance::Decision& d) { return !d.fired ? "pass" : d.ask ? "ask" : "deny"; }

  // The hook's decision functions, as `tolvar hook` calls them.
  std::string hook_verdict(const Call& call) const {
    HookEnvironment env;
    env.govern_root = root_.string();
    env.cwd = root_;
    env.home = home_.string();
    const std::string payload = R"({"tool_name":)" + Json(call.tool).dump() + R"(,"tool_input":)" + call.input + "}";
    if (call.command()) return verdict_of(pre_bash_check(payload, env));
    return verdict_of(pre_write_check(payload, env, governance::GovernancePolicy{}));
  }

  // `tolvar ci`'s verdict, the call read from its text as the hook reads it.
  std::string ci_verdict_of(const Call& call) const {
    HookPayload payload = read_hook_payload(R"({"tool_name":)" + Json(call.tool).dump() + R"(,"tool_input":)" +
                                            call.input + "}");
    governance::ToolInput input;
    input.members = std::move(payload.input);
    input.edit_new_strings = std::move(payload.edit_new_strings);
    input.nested_strings = std::move(payload.nested_input_strings);
    input.unreadable = payload.unreadable;
    const governance::ToolCall read = governance::read_tool_call(payload.tool_name, std::move(input));
    const ScopedEnv home("HOME", home_.string().c_str());
    const governance::GovernedPlace place = governance::GovernedPlace::at(root_, root_, home_);
    return verdict_of(ci_verdict(read, place, governance::GovernancePolicy{}));
  }

  // The live session's verdict of a call it parsed from the base's stream.
  std::string session_verdict(const Call& call) const {
    const ScopedEnv home("HOME", home_.string().c_str());
    const governance::ToolCall read = agent::session::read_session_tool_call(call.tool, Json::parse(call.input));
    return verdict_of(agent::session::decide_tool_call(read, root_, governance::GovernancePolicy{}, false));
  }

  // The MCP verdict tools, each call one request line of a served session.
  std::vector<Json> mcp_results(const std::vector<Call>& calls) const {
    std::string requests;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string tool = calls[i].command() ? "govern_command" : "govern_file";
      requests += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"tools/call","params":{"name":")" +
                  tool + R"(","arguments":)" + calls[i].input + "}}\n";
    }
    std::istringstream in(requests);
    std::ostringstream out, err;
    const ScopedEnv home("HOME", home_.string().c_str());
    EXPECT_EQ(mcp::serve_stdio(in, out, err, root_), 0);
    std::vector<Json> results(calls.size());
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      const Json reply = Json::parse(line);
      const std::size_t id = reply["id"].get<std::size_t>();
      if (id < results.size()) results[id] = reply;
    }
    return results;
  }

  TempDir dir_;
  fs::path root_;
  fs::path outside_;
  fs::path home_;
};

TEST_F(VerdictTable, EveryEntryReachesTheTablesVerdict) {
  // Every entry runs in the project, as the base and the server do: a path
  // through /proc/self/cwd leads there.
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{before};
  const Json table = load_table();
  const std::vector<Call> all = calls(table);
  ASSERT_FALSE(all.empty());
  const std::vector<Json> mcp = mcp_results(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Call& call = all[i];
    SCOPED_TRACE(call.what);
    EXPECT_EQ(hook_verdict(call), call.verdict) << "hook";
    EXPECT_EQ(ci_verdict_of(call), call.verdict) << "ci";
    if (call.parsed) {
      EXPECT_EQ(session_verdict(call), call.verdict) << "live session";
    }
    ASSERT_TRUE(mcp[i].contains("result")) << "MCP answered " << mcp[i].dump();
    const Json& result = mcp[i]["result"];
    EXPECT_EQ(result["isError"].get<bool>(), call.mcp_verdict != "pass") << "MCP: " << result["content"][0]["text"];
    const std::string text = result["content"][0]["text"].get<std::string>();
    const std::string prefix =
        call.mcp_verdict == "deny" ? "BLOCKED (" : call.mcp_verdict == "ask" ? "ASK (" : "PASS:";
    EXPECT_TRUE(text.starts_with(prefix)) << text;
  }
}

// A command line whose check would run for hours (opening braces that each
// look for their list to the end of the word) is denied by every entry once
// the check's bound has passed, with that reason: none lets it through
// unjudged, and none waits on it for longer than the bound.
TEST_F(VerdictTable, ACallWhoseCheckCannotFinishIsDeniedByEveryEntry) {
  const Call call{"pathological", "Bash", Json{{"command", "rm -rf " + std::string(200000, '{') + ","}}.dump(), "deny",
                  "deny"};
  EXPECT_EQ(hook_verdict(call), "deny") << "hook";
  EXPECT_EQ(ci_verdict_of(call), "deny") << "ci";
  EXPECT_EQ(session_verdict(call), "deny") << "live session";
  const std::vector<Json> mcp = mcp_results({call});
  ASSERT_TRUE(mcp[0].contains("result")) << mcp[0].dump();
  const std::string text = mcp[0]["result"]["content"][0]["text"].get<std::string>();
  EXPECT_TRUE(text.starts_with("BLOCKED (QK-SEC-002)")) << text;
  EXPECT_NE(text.find("check did not finish within"), std::string::npos) << text;
}

}  // namespace
}  // namespace tolvar::app::commands
