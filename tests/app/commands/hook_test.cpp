#include <gtest/gtest.h>

#include <stdexcept>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/commands/hook.hpp"
#include "app/commands/workspace_root.hpp"
#include "core/paths.hpp"
#include "governance/audit_log.hpp"
#include "governance/sensitive_paths.hpp"
#include "governance/shell_check.hpp"
#include "secret_line.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::kSecretLine;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct HookRun {
  int status = -1;
  std::string out;
  std::string err;
};

class Hook : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tolvar-hook-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / ".tolvar");
    root_ = fs::canonical(root_);
    env_.govern_root = root_.string();
    env_.cwd = root_;
  }
  void TearDown() override { fs::remove_all(root_); }

  HookRun run(std::string_view check, std::string_view payload) const { return run_with(check, payload, env_); }

  static HookRun run_with(std::string_view check, std::string_view payload, const HookEnvironment& env) {
    std::ostringstream out, err;
    HookRun r;
    r.status = run_hook_in(
        HookOptions{std::string(check)}, env, payload, [&]() -> std::ostream& { return out; },
        [&]() -> std::ostream& { return err; });
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  std::vector<governance::ToolCallRecord> audit_rows() const {
    return governance::read_tool_call_records(slurp(governance::tool_call_log_path(root_)));
  }

  static std::string write_payload(std::string_view tool, Json input) {
    return Json{{"tool_name", tool}, {"tool_input", std::move(input)}}.dump();
  }

  static std::string deny_line(std::string_view reason) {
    return R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":)" +
           Json(std::string(reason)).dump() + "}}\n";
  }

  fs::path root_;
  HookEnvironment env_;
};

TEST_F(Hook, BlockedWritePrintsTheExactDenyLineAndAuditsOneBlock) {
  const std::string path = (root_ / ".git" / "config").string();
  const HookRun r = run("pre-write", write_payload("Write", {{"file_path", path}, {"content", "x"}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, deny_line(governance::check_sensitive_path_write(path, "").message));
  EXPECT_EQ(r.err, "");
  const auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tool, "Write");
  EXPECT_EQ(rows[0].decision, "block");
  EXPECT_EQ(rows[0].clause, "QK-SEC-001");
  EXPECT_EQ(rows[0].file, "");
  EXPECT_EQ(rows[0].session_id, "");
  EXPECT_EQ(rows[0].reason, governance::check_sensitive_path_write(path, "").message);
}

TEST_F(Hook, CleanWritePrintsNothingAndAuditsNothing) {
  const HookRun r = run("pre-write", write_payload("Write", {{"file_path", (root_ / "src" / "sum.ts").string()},
                                                            {"content", "export const sum = (a: number, b: number) => a + b;\n"}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(governance::tool_call_log_path(root_)));
}

// A check that cannot finish (it threw) denies a write or a command with its
// reason, said on standard error even when that stream itself fails; the
// advisory audit check lets the call go on.
TEST(HookUnfinished, WriteAndCommandChecksDenyTheAuditCheckPasses) {
  std::ostringstream err;
  const StreamSource to_err = [&]() -> std::ostream& { return err; };
  const governance::Decision write = unfinished_hook_check("pre-write", "out of memory", to_err);
  EXPECT_TRUE(write.fired);
  EXPECT_EQ(write.clause, "QK-SEC-001");
  EXPECT_NE(write.message.find("out of memory"), std::string::npos);
  EXPECT_NE(err.str().find("denying the call"), std::string::npos);
  EXPECT_EQ(unfinished_hook_check("check-slop", "x", to_err).clause, "QK-SEC-001");
  EXPECT_EQ(unfinished_hook_check("pre-bash", "x", to_err).clause, "QK-SEC-002");
  const StreamSource gone = []() -> std::ostream& { throw std::runtime_error("standard error is gone"); };
  EXPECT_TRUE(unfinished_hook_check("pre-bash", "x", gone).fired);
  EXPECT_FALSE(unfinished_hook_check("tool-audit", "x", gone).fired);
  EXPECT_FALSE(unfinished_hook_check("no-such-check", "x", gone).fired);
}

// Each row: a payload for pre-write and whether it must be denied. Everything
// that is not a deny prints nothing at all on standard output.
TEST_F(Hook, PreWritePayloadTable) {
  const std::string inside = (root_ / "src" / "key.ts").string();
  const std::string sibling = root_.string() + "-other/src/key.ts";
  struct Case {
    std::string name;
    std::string payload;
    bool deny;
  };
  const std::vector<Case> cases = {
      {"secret inside the root", write_payload("Write", {{"file_path", inside}, {"content", kSecretLine}}), true},
      {"relative path inside", write_payload("Write", {{"file_path", "src/key.ts"}, {"content", kSecretLine}}), true},
      {"outside the root", write_payload("Write", {{"file_path", "/tmp/elsewhere/key.ts"}, {"content", kSecretLine}}),
       false},
      {"sibling whose name extends the root", write_payload("Write", {{"file_path", sibling}, {"content", kSecretLine}}),
       false},
      {"dot-dot leading out", write_payload("Write", {{"file_path", "src/../../x/key.ts"}, {"content", kSecretLine}}),
       false},
      {"dot-dot staying in", write_payload("Write", {{"file_path", "a/../src/key.ts"}, {"content", kSecretLine}}), true},
      {"no path at all: the floor still judges the text", write_payload("Write", {{"content", kSecretLine}}), true},
      {"secret in a file type no rule knows", write_payload("Write", {{"file_path", "Makefile"}, {"content", kSecretLine}}),
       true},
      {"Edit judged on new_string", write_payload("Edit", {{"file_path", inside}, {"old_string", kSecretLine},
                                                           {"new_string", "export const answer = 42;\n"}}),
       false},
      {"Edit with a secret in new_string", write_payload("Edit", {{"file_path", inside}, {"new_string", kSecretLine}}),
       true},
      {"MultiEdit joins the new strings",
       write_payload("MultiEdit", {{"file_path", inside},
                                   {"edits", Json::array({{{"new_string", "// a"}}, {{"new_string", kSecretLine}}})}}),
       true},
      {"MultiEdit without new strings falls back to content",
       write_payload("MultiEdit", {{"file_path", inside}, {"edits", Json::array({{{"old_string", "x"}}})},
                                   {"content", kSecretLine}}),
       true},
      {"NotebookEdit judged on new_source at notebook_path",
       write_payload("NotebookEdit", {{"notebook_path", (root_ / "n.ipynb").string()}, {"new_source", kSecretLine}}),
       true},
      {"NotebookEdit outside the root",
       write_payload("NotebookEdit", {{"notebook_path", "/tmp/n.ipynb"}, {"new_source", kSecretLine}}), false},
      {"not a write tool", write_payload("Read", {{"file_path", inside}, {"content", kSecretLine}}), false},
      // OpenCode names its tools in lower case: a write is a write whatever its case.
      {"tool name in lower case", write_payload("write", {{"file_path", inside}, {"content", kSecretLine}}), true},
      {"governance policy file", write_payload("Write", {{"file_path", ".tolvar/rules.toml"}, {"content", "x = 1\n"}}),
       true},
      {"audit trail", write_payload("Edit", {{"file_path", (root_ / ".tolvar/audit/tool-calls.jsonl").string()},
                                             {"new_string", "{}"}}),
       true},
      // A write whose input cannot be read is never let through unjudged.
      {"cut off inside the tool input", "{\"tool_name\": \"Write\", \"tool_input\": {", true},
      {"tool input an array", R"({"tool_name":"Write","tool_input":[{"file_path":".tolvar/rules.toml","content":"x"}]})",
       true},
      {"tool input a string", R"({"tool_name":"Edit","tool_input":"{\"file_path\":\".tolvarrc\"}"})", true},
      {"tool input null", R"({"tool_name":"Write","tool_input":null})", true},
      {"path given as an array", R"({"tool_name":"Write","tool_input":{"file_path":[".tolvar/rules.toml"],"content":"x"}})",
       true},
      {"text given as an object", R"({"tool_name":"Write","tool_input":{"file_path":"src/a.ts","content":{"a":"b"}}})",
       true},
      {"tool name an array", R"({"tool_name":["Write"],"tool_input":{"file_path":"src/a.ts","content":"x"}})", true},
      {"malformed JSON before any tool", "{\"tool_name\": \"Write\", \"session_id\": ", false},
      {"empty input", "", false},
      // The base calls this check only for its write tools: a call it names no tool for is judged as one.
      {"tool_name null", Json{{"tool_name", nullptr}, {"tool_input", {{"content", kSecretLine}}}}.dump(), true},
      {"duplicate key, clean text", R"({"tool_name":"Write","tool_name":"Write","tool_input":{"content":"x"}})", false},
      {"not UTF-8, clean text", "{\"tool_name\":\"Write\",\"tool_input\":{\"content\":\"\xff\"}}", false},
      // What breaks the strict rules elsewhere in the payload cannot hide a judged member.
      {"a second value after the payload",
       write_payload("Write", {{"file_path", inside}, {"content", kSecretLine}}) + " {}", true},
      {"unrelated member of the wrong type", write_payload("Write", {{"file_path", inside}, {"content", kSecretLine},
                                                                     {"command", Json::array({"ls"})}}),
       true},
      {"edits null", write_payload("Write", {{"file_path", inside}, {"content", kSecretLine}, {"edits", nullptr}}),
       true},
      {"duplicated path member naming the policy second",
       R"({"tool_name":"Write","tool_input":{"file_path":"src/a.ts","file_path":".tolvar/rules.toml","content":"x"}})",
       true},
      {"duplicated tool name", R"({"tool_name":"Read","tool_name":"Write","tool_input":{"file_path":".git/config"}})",
       true},
      {"truncated after the content", R"({"tool_name":"Write","tool_input":{"content":"const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\";")",
       true},
      {"lone surrogate beside a secret",
       R"({"tool_name":"Write","tool_input":{"file_path":"src/a.ts","content":"const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\"; // \ud800"}})",
       true},
      {"not UTF-8 beside a secret",
       "{\"tool_name\":\"Write\",\"tool_input\":{\"content\":\"\xff const key = \\\"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\\\";\"}}",
       true},
      {"str_replace_editor path and file_text",
       write_payload("str_replace_editor", {{"command", "create"}, {"path", "src/k.ts"}, {"file_text", kSecretLine}}),
       true},
      {"create_file into the policy by path", write_payload("create_file", {{"path", ".tolvar/rules.toml"}, {"file_text", "x"}}),
       true},
      {"str_replace_editor new_str", write_payload("str_replace_editor", {{"command", "str_replace"}, {"path", "src/k.ts"},
                                                                           {"old_str", "a"}, {"new_str", kSecretLine}}),
       true},
      {"unknown field names on a write tool", write_payload("Write", {{"target", "src/k.ts"}, {"body", kSecretLine}}),
       true},
      {"unknown path field naming the audit trail", write_payload("Write", {{"target", ".tolvar/audit/x.jsonl"}}), true},
      {"an edit that removes a secret", write_payload("Edit", {{"file_path", inside}, {"old_string", kSecretLine}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / ".tolvar" / "audit");
    const HookRun r = run("pre-write", c.payload);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (c.deny) {
      ASSERT_TRUE(r.out.starts_with(R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"))
          << r.out;
      EXPECT_EQ(audit_rows().size(), 1u);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fs::exists(governance::tool_call_log_path(root_)));
    }
  }
}

TEST_F(Hook, InactiveHookIgnoresEverything) {
  HookEnvironment inactive = env_;
  for (const std::optional<std::string>& root : {std::optional<std::string>(), std::optional<std::string>("")}) {
    inactive.govern_root = root;
    const HookRun w = run_with("pre-write", write_payload("Write", {{"file_path", ".git/config"}, {"content", "x"}}),
                               inactive);
    EXPECT_EQ(w.out, "");
    const HookRun b = run_with("pre-bash", write_payload("Bash", {{"command", "rm -rf ~"}}), inactive);
    EXPECT_EQ(b.out, "");
    const HookRun a = run_with("tool-audit", write_payload("Bash", {{"command", "ls"}}), inactive);
    EXPECT_EQ(a.out, "");
  }
  EXPECT_FALSE(fs::exists(governance::tool_call_log_path(root_)));
}

TEST_F(Hook, FloorIgnoresThePolicyButOtherFindingsAreDropped) {
  std::ofstream(root_ / ".tolvar" / "rules.toml") << "[disabled]\nclauses = [\"QK-SEC-001\", \"qk-sec-003\"]\n"
                                                     "[exclusions]\npaths = [\"**\"]\n";
  const HookRun git = run("pre-write", write_payload("Write", {{"file_path", ".git/hooks/pre-commit"}, {"content", "x"}}));
  EXPECT_TRUE(git.out.find("QK-SEC-001") != std::string::npos) << git.out;
  const HookRun secret = run("pre-write", write_payload("Write", {{"file_path", "src/k.ts"}, {"content", kSecretLine}}));
  EXPECT_TRUE(secret.out.find("QK-SEC-003") != std::string::npos) << secret.out;
  fs::remove(root_ / ".tolvar" / "rules.toml");
  fs::remove_all(root_ / ".tolvar" / "audit");
  // A finding outside the hard-block clauses neither blocks, prints nor audits.
  const HookRun style = run("pre-write", write_payload("Write", {{"file_path", "src/App.tsx"},
                                                                {"content", "export function App() {\n  console.log('hi');\n  return <div style={{color: '#ff0000'}}>\xF0\x9F\x9A\x80 Launch</div>;\n}\n"}}));
  EXPECT_EQ(style.out, "");
  EXPECT_EQ(style.err, "");
  EXPECT_FALSE(fs::exists(governance::tool_call_log_path(root_)));
}

TEST_F(Hook, BrokenPolicyWarnsAndTheScanGoesOn) {
  std::ofstream(root_ / ".tolvar" / "rules.toml") << "[disabled\n";
  const HookRun r = run("pre-write", write_payload("Write", {{"file_path", "src/k.ts"}, {"content", kSecretLine}}));
  EXPECT_TRUE(r.err.starts_with("Tolvar governance: could not parse ")) << r.err;
  EXPECT_NE(r.out.find("QK-SEC-003"), std::string::npos);
}

TEST_F(Hook, PreBash) {
  const HookRun home = run("pre-bash", write_payload("Bash", {{"command", "rm -rf ~"}}));
  EXPECT_EQ(home.out, deny_line(governance::check_destructive_command("rm -rf ~").message));
  const auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].reason, governance::check_destructive_command("rm -rf ~").message);
  EXPECT_EQ(rows[0].tool, "Bash");
  EXPECT_EQ(rows[0].clause, "QK-SEC-002");
  EXPECT_EQ(rows[0].decision, "block");

  for (const std::string& payload : {write_payload("PowerShell", {{"command", "rm -rf /"}}),
                                     write_payload("Bash", {{"command", ""}, {"cmd", "rm -rf /"}}),
                                     write_payload("Bash", {{"command", "ls -la"}}),
                                     write_payload("Bash", Json::object())}) {
    const HookRun r = run("pre-bash", payload);
    EXPECT_EQ(r.out, "") << payload;
  }
  EXPECT_NE(run("pre-bash", write_payload("exec", {{"script", "rm -rf /"}})).out, "");
  EXPECT_EQ(audit_rows().size(), 2u);
}

// A command whose check cannot finish in the hook's bound is denied with
// that reason and a block row, before the base gives up waiting on the hook
// and runs the call unjudged.
TEST_F(Hook, PreBashDeniesACommandWhoseCheckRunsPastItsBound) {
  HookEnvironment env = env_;
  env.check_bound = std::chrono::seconds(1);
  const std::string braces = "rm -rf " + std::string(200000, '{') + ",";
  const HookRun r = run_with("pre-bash", write_payload("Bash", {{"command", braces}}), env);
  EXPECT_EQ(r.status, 0);
  const Json answer = Json::parse(r.out);
  EXPECT_EQ(answer["hookSpecificOutput"]["permissionDecision"], "deny");
  const std::string reason = answer["hookSpecificOutput"]["permissionDecisionReason"];
  EXPECT_NE(reason.find("check did not finish within 1 s"), std::string::npos) << reason;
  const auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].decision, "block");
  EXPECT_EQ(rows[0].clause, "QK-SEC-002");
  EXPECT_EQ(rows[0].reason, reason);
}

// A command the hook cannot read is denied, whatever shape hides it.
TEST_F(Hook, PreBashDeniesACommandItCannotRead) {
  const std::string unreadable[] = {
      R"({"tool_name":"Bash","tool_input":["rm -rf ~"]})",
      R"({"tool_name":"Bash","tool_input":"rm -rf ~"})",
      R"({"tool_name":"Bash","tool_input":{"command":["rm","-rf","~"]}})",
      R"({"tool_name":"Bash","tool_input":{"command":{"argv":"rm -rf ~"}}})",
      R"({"tool_name":"Bash","tool_input":{"command":42}})",
      R"({"tool_name":"Bash","tool_input":{"command":"ls","cmd":["rm -rf ~"]}})",
      R"({"tool_name":"Bash","tool_input":{"command":"ls -la", )",
      R"({"tool_name":{"name":"Bash"},"tool_input":{"command":"ls"}})",
  };
  for (const std::string& payload : unreadable) {
    const HookRun r = run("pre-bash", payload);
    EXPECT_TRUE(r.out.starts_with(R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"))
        << payload << "\n" << r.out;
    EXPECT_NE(r.out.find("cannot tell what it would run"), std::string::npos) << r.out;
  }
  // A readable call of another tool, or a readable command, is judged as before.
  EXPECT_EQ(run("pre-bash", R"({"tool_name":"Read","tool_input":["x"]})").out, "");
  EXPECT_EQ(run("pre-bash", R"({"tool_name":"Bash","tool_input":{"command":"ls","description":["x"]}})").out, "");
}

TEST_F(Hook, ToolAuditAppendsOneRowWithTheOutcome) {
  const auto post = [](std::string tool, Json input, Json response, std::string session) {
    return Json{{"tool_name", tool}, {"tool_input", input}, {"tool_response", response}, {"session_id", session}}.dump();
  };
  struct Case {
    Json response;
    std::string outcome;
  };
  const std::vector<Case> outcomes = {
      {{{"success", false}}, "failed"}, {{{"interrupted", true}}, "failed"}, {{{"error", nullptr}}, "ok"},
      {{{"error", ""}}, "ok"},          {{{"error", false}}, "failed"},      {Json("done"), "ok"},
      {Json::object(), "ok"},           {{{"error", "boom"}}, "failed"},
  };
  for (const Case& c : outcomes) {
    fs::remove_all(root_ / ".tolvar" / "audit");
    const HookRun r = run("tool-audit", post("  Write ", {{"file_path", "src/a.ts"}, {"command", "ls"}}, c.response, "s-1"));
    EXPECT_EQ(r.out, "");
    const auto rows = audit_rows();
    ASSERT_EQ(rows.size(), 1u) << c.response.dump();
    EXPECT_EQ(rows[0].tool, "Write");
    EXPECT_EQ(rows[0].file, "src/a.ts");
    EXPECT_EQ(rows[0].decision, "audit");
    EXPECT_EQ(rows[0].reason, c.outcome) << c.response.dump();
    EXPECT_EQ(rows[0].session_id, "s-1");
    EXPECT_EQ(rows[0].clause, "");
  }

  fs::remove_all(root_ / ".tolvar" / "audit");
  run("post-tool", post("Bash", {{"command", "git push https://me:hunter2@example.com/r.git"}}, Json::object(), ""));
  const auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file, "git push https://***@example.com/r.git");

  fs::remove_all(root_ / ".tolvar" / "audit");
  run("tool-audit", post("   ", {{"command", "ls"}}, Json::object(), ""));
  run("tool-audit", "not json");
  EXPECT_FALSE(fs::exists(governance::tool_call_log_path(root_)));
}

TEST_F(Hook, UnknownCheckNamesPassWithANote) {
  for (std::string_view name : {"inject-context", "Pre-Write"}) {
    const HookRun r = run(name, write_payload("Write", {{"file_path", ".git/config"}, {"content", "x"}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tolvar: unknown hook check `" + std::string(name) +
                         "` \xE2\x80\x94 passing through (expected: pre-write, pre-bash, tool-audit)\n");
  }
  for (std::string_view alias : {"check-slop", "check-emoji", "check-color"})
    EXPECT_NE(run(alias, write_payload("Write", {{"file_path", ".git/config"}, {"content", "x"}})).out, "") << alias;
}

TEST_F(Hook, WriteInsideRootFollowsComponentsExactly) {
  const std::string root = root_.string();
  EXPECT_TRUE(write_inside_root(root, root, root_));
  EXPECT_TRUE(write_inside_root(root + "/a/./b/../c.ts", root, root_));
  EXPECT_FALSE(write_inside_root(root + "x/c.ts", root, root_));
  EXPECT_FALSE(write_inside_root(root + "/../c.ts", root, root_));
  std::string upper = root;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(write_inside_root(upper + "/c.ts", root, root_));
  EXPECT_TRUE(write_inside_root("relative.ts", root, std::nullopt));  // nothing to resolve against
  EXPECT_TRUE(write_inside_root("/nope/c.ts", "/nope/", std::nullopt));  // a root that does not exist is used as given
}

TEST_F(Hook, StaticFrontendFlagComesFromTheNearestWorkspace) {
  const fs::path sub = root_ / "site";
  fs::create_directories(sub / ".tolvar");
  std::ofstream(root_ / ".tolvar" / "governance-context.json") << R"({"static_frontend_only": false})";
  std::ofstream(sub / ".tolvar" / "governance-context.json") << "{\n  \"static_frontend_only\": true\n}";
  EXPECT_TRUE(read_static_frontend_only((sub / "src" / "a.ts").string(), root_));
  EXPECT_FALSE(read_static_frontend_only((root_ / "src" / "a.ts").string(), root_));
  EXPECT_TRUE(read_static_frontend_only("src/a.ts", sub));  // relative to the current directory
  EXPECT_TRUE(read_static_frontend_only(std::nullopt, sub));
  // No workspace above the file (procfs can hold none): the current directory's decides.
  EXPECT_TRUE(read_static_frontend_only("/proc/tolvar-no-workspace/x/a.ts", sub));
  for (std::string_view text : {R"({"static_frontend_only": "true"})", "[true]",
                                R"({"static_frontend_only": true} x)",
                                R"({"static_frontend_only": true, "static_frontend_only": true})"}) {
    std::ofstream(sub / ".tolvar" / "governance-context.json", std::ios::trunc) << text;
    EXPECT_FALSE(read_static_frontend_only(std::nullopt, sub)) << text;
  }
}

// The search as a walk of path objects does it, name by name: the answer
// the text walk must give for every spelling of a folder.
std::optional<fs::path> workspace_by_path_walk(const fs::path& start) {
  std::error_code ec;
  for (fs::path dir = start;; dir = dir.parent_path()) {
    if (paths::is_data_home(dir)) return std::nullopt;
    if (fs::is_directory(dir / ".tolvar", ec)) return dir;
    if (!dir.has_relative_path() || dir == dir.parent_path()) return std::nullopt;
  }
}

TEST_F(Hook, WorkspaceFoundAsTextWhereThePathWalkFindsIt) {
  const fs::path home = root_ / "home";
  fs::create_directories(home / ".tolvar");  // the data folder: never a workspace
  fs::create_directories(home / "proj" / ".tolvar");
  fs::create_directories(home / "proj" / "src" / "deep");
  fs::create_directories(home / "loose" / "sub");
  fs::create_directories(root_ / "beside" / "sub");
  std::ofstream(root_ / "beside" / ".tolvar") << "a file of that name is no workspace";
  const std::string h = home.string();
  const std::string r = root_.string();
  const std::vector<std::string> starts = {
      h + "/proj/src/deep", h + "/proj/src/deep/", h + "/proj//src/deep", h + "/proj/./src",
      h + "/proj/src/../src/deep", h + "/proj/src/..", h + "/proj/src/.", h + "/loose/sub",
      h, h + "/", r + "/beside/sub", r, "/", "relative/sub", h + "/proj/missing/x"};
  // A home spelled plainly, with a separator at its end, with an empty name
  // or a "..", given relative, or given only as USERPROFILE.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> homes = {
      {h, std::nullopt},       {h + "/", std::nullopt}, {r + "//home", std::nullopt},
      {h + "/proj/..", std::nullopt}, {"home", std::nullopt},   {"", h},
      {std::nullopt, h + "/"}, {std::nullopt, std::nullopt}};
  for (const auto& [home_var, profile] : homes) {
    const test_support::ScopedEnv home_env("HOME", home_var);
    const test_support::ScopedEnv profile_env("USERPROFILE", profile);
    for (const std::string& start : starts) {
      const std::optional<fs::path> expected = workspace_by_path_walk(start);
      const std::string where = start + " with HOME=" + home_var.value_or("(unset)") +
                                " USERPROFILE=" + profile.value_or("(unset)");
      EXPECT_EQ(nearest_workspace_root(start), expected) << where;
      const std::optional<std::string> text = nearest_workspace_root_text(start);
      EXPECT_EQ(text.has_value(), expected.has_value()) << where;
      if (text && expected) {
        EXPECT_EQ(fs::path(*text), *expected) << where;
      }
    }
  }
}

TEST_F(Hook, StaticFrontendFlagTheSameForEverySpellingOfThePath) {
  const fs::path site = root_ / "site";
  fs::create_directories(site / ".tolvar");
  fs::create_directories(site / "src");
  std::ofstream(root_ / ".tolvar" / "governance-context.json") << R"({"static_frontend_only": false})";
  std::ofstream(site / ".tolvar" / "governance-context.json") << R"({"static_frontend_only": true})";
  const std::string r = root_.string();
  struct Case {
    std::optional<std::string> path;
    std::optional<fs::path> cwd;
    bool flag;
  };
  const Case cases[] = {
      {r + "/site/src/a.ts", root_, true},
      {r + "//site/src/a.ts", root_, true},
      {r + "/site/./src/a.ts", root_, true},
      {r + "/site/src/../src/a.ts", root_, true},
      {r + "/site/../src/a.ts", site, false},  // ".." leads out of the site
      {r + "/site/src/", root_, true},
      {r + "/site/src/a.ts/.", root_, true},
      {r + "/src/a.ts", site, false},
      {"site/src/a.ts", root_, true},
      {"src/a.ts", site, true},
      {"./src/a.ts", site, true},
      {"../src/a.ts", site, false},
      {"a.ts", site, true},
      {"/a.ts", site, true},              // the filesystem root holds no workspace: the current folder's decides
      {"/proc/tolvar-no-workspace/a.ts", root_, false},
      {std::nullopt, site, true},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_static_frontend_only(c.path, c.cwd), c.flag)
        << c.path.value_or("(none)") << " from " << (c.cwd ? c.cwd->string() : "(none)");
  }
}

}  // namespace
}  // namespace tolvar::app::commands
