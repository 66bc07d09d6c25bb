// The six tools through `tools/call`, on projects laid out in a temporary folder.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/plan/plan_file.hpp"
#include "app/mcp/dispatch.hpp"
#include "app/mcp/governance_tools.hpp"
#include "app/mcp/project_tools.hpp"
#include "app/mcp/tool_support.hpp"
#include "governance/audit_log.hpp"
#include "governance/audit_log_seal.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::mcp {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kSecretContent = "const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\";\n";

class McpTools : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }

  ServerState state(governance::GovernancePolicy policy = {}) {
    return ServerState{.tools = ToolContext{.cwd = root()},
                       .policy = std::move(policy),
                       .warnings = [this]() -> std::ostream& { return warnings_; }};
  }

  // The `result` of a tools/call with these params (or the whole reply when it is an error).
  Json call(const json::Value& params, const ServerState& server) {
    JsonRpcRequest request{.jsonrpc = "2.0", .id = json::Value(1), .method = "tools/call", .params = params};
    const std::optional<JsonRpcResponse> reply = handle_rpc(request, server);
    EXPECT_TRUE(reply.has_value());
    if (!reply) return nullptr;
    if (const auto* result = std::get_if<Json>(&reply->outcome)) return *result;
    const auto& error = std::get<JsonRpcError>(reply->outcome);
    return Json{{"code", error.code}, {"message", error.message}};
  }
  Json call(const std::string& name, const json::Value& args, governance::GovernancePolicy policy = {}) {
    return call(json::Value{{"name", name}, {"arguments", args}}, state(std::move(policy)));
  }
  static std::string text_of(const Json& result) { return result["content"][0]["text"].get<std::string>(); }
  // The tool's JSON text read back.
  Json json_of(const std::string& name, const json::Value& args) {
    const Json result = call(name, args);
    EXPECT_EQ(result["isError"], false);
    return Json::parse(text_of(result));
  }

  TempDir dir_;
  std::ostringstream warnings_;
};

// --- the verdict tools ---------------------------------------------------------------

TEST_F(McpTools, GovernFileBlocksASecretEvenWhenItsClauseIsDisabled) {
  governance::GovernancePolicy policy;
  policy.disabled_clauses = {"qk-sec-003"};
  policy.excluded_paths = {"src/**"};
  const Json result = call("govern_file", {{"file_path", "src/k.ts"}, {"content", kSecretContent}}, policy);
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(text_of(result).rfind("BLOCKED (QK-SEC-003): ", 0), 0u) << text_of(result);
  EXPECT_EQ(result.dump().rfind(R"({"content":[{"text":"BLOCKED (QK-SEC-003): )", 0), 0u);
}

TEST_F(McpTools, GovernFileVerdicts) {
  struct Case {
    const char* name;
    json::Value args;
    std::string prefix;
    bool blocked;
  };
  const std::vector<Case> cases = {
      {"clean file",
       {{"file_path", "src/a.ts"}, {"content", "export const a = 1;\n"}},
       "PASS: no governance violations detected.",
       false},
      {"no arguments", json::Value::object(), "PASS: no governance violations detected.", false},
      {"arguments not an object", json::Value::array({"src/.env", kSecretContent}),
       "PASS: no governance violations detected.", false},
      {"sensitive path", {{"file_path", ".env"}, {"content", "A=1\n"}}, "BLOCKED (QK-SEC-001): ", true},
      // A number is no path: judged as the empty path, so only the content counts.
      {"path given as a number", {{"file_path", 7}, {"content", kSecretContent}}, "BLOCKED (QK-SEC-003): ", true},
      {"content given as a number", {{"file_path", ".env"}, {"content", 7}}, "BLOCKED (QK-SEC-001): ", true},
  };
  for (const Case& c : cases) {
    const Json result = call("govern_file", c.args);
    EXPECT_EQ(text_of(result).rfind(c.prefix, 0), 0u) << c.name << ": " << text_of(result);
    EXPECT_EQ(result["isError"], c.blocked) << c.name;
  }
}

TEST_F(McpTools, GovernFileRunsTheRuleTableUnderTheStartPolicy) {
  const std::string content = "export const token = Math.random().toString(36);\n";
  const json::Value args{{"file_path", "lib/token.ts"}, {"content", content}};
  // The whole-server checks judge every file, not only server entry files.
  const Json fired = call("govern_file", args);
  EXPECT_EQ(text_of(fired).rfind("BLOCKED (QK-ARCH-043): ", 0), 0u) << text_of(fired);
  EXPECT_EQ(fired["isError"], true);

  governance::GovernancePolicy disabled;
  disabled.disabled_clauses = {"qk-arch-043"};
  EXPECT_EQ(text_of(call("govern_file", args, disabled)), "PASS: no governance violations detected.");
  governance::GovernancePolicy excluded;
  excluded.excluded_paths = {"lib/**"};
  EXPECT_EQ(text_of(call("govern_file", args, excluded)), "PASS: no governance violations detected.");
}

TEST_F(McpTools, GovernCommandVerdicts) {
  const Json blocked = call("govern_command", {{"command", "rm -rf /"}});
  EXPECT_EQ(blocked["isError"], true);
  EXPECT_EQ(text_of(blocked).rfind("BLOCKED (QK-SEC-002): ", 0), 0u) << text_of(blocked);

  // No project setting switches the guard off.
  governance::GovernancePolicy policy;
  policy.disabled_clauses = {"QK-SEC-002"};
  EXPECT_EQ(call("govern_command", {{"command", "echo ok && git push --force"}}, policy)["isError"], true);

  const Json pass = call("govern_command", {{"command", "ls -la"}});
  EXPECT_EQ(pass, Json::parse(R"({"content":[{"text":"PASS: no governance violations detected.","type":"text"}],)"
                              R"("isError":false})"));
  EXPECT_EQ(text_of(call("govern_command", json::Value::object())), "PASS: no governance violations detected.");
}

// A verdict that stops a call leaves one row, as the hook's do, which the
// chain check reads as tolvar's (from inside a floor, where none is sealed);
// a pass leaves none, and a folder tolvar keeps no state in gets nothing.
TEST_F(McpTools, EveryBlockLeavesOneRowTheChainCheckReadsAsTolvars) {
  const TempDir home;
  const test_support::ScopedEnv own_home("HOME", home.path().c_str());
  const fs::path log = governance::tool_call_log_path(root());
  EXPECT_EQ(call("govern_file", {{"file_path", "../.ssh/authorized_keys"}, {"content", "ssh-ed25519 AAAA\n"}})["isError"],
            true);
  EXPECT_FALSE(fs::exists(root() / ".tolvar")) << "a project without tolvar's state got a log";

  fs::create_directories(root() / ".tolvar");
  governance::begin_audit_chain(root());
  struct Case {
    const char* tool;
    json::Value args;
    const char* subject;  // empty: a pass, no row
  };
  const std::vector<Case> cases = {
      {"govern_file", {{"file_path", "../.ssh/authorized_keys"}, {"content", "ssh-ed25519 AAAA\n"}},
       "../.ssh/authorized_keys"},
      {"govern_file", {{"file_path", "src/a.ts"}, {"content", "export const a = 1;\n"}}, ""},
      {"govern_command", {{"command", "rm -rf ~"}}, "rm -rf ~"},
      {"govern_command", {{"command", "ls -la"}}, ""},
  };
  std::size_t blocks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    const std::size_t before = governance::read_tool_call_records(test_support::read_file(log)).size();
    const Json result = call(c.tool, c.args);
    const std::vector<governance::ToolCallRecord> rows =
        governance::read_tool_call_records(test_support::read_file(log));
    ASSERT_EQ(rows.size(), before + (*c.subject ? 1 : 0));
    EXPECT_EQ(result["isError"], *c.subject != '\0');
    if (!*c.subject) continue;
    ++blocks;
    EXPECT_EQ(rows.back().tool, c.tool);
    EXPECT_EQ(rows.back().file, c.subject);
    EXPECT_EQ(rows.back().decision, "block");
    EXPECT_FALSE(rows.back().clause.empty());
    EXPECT_NE(text_of(result).find(rows.back().clause), std::string::npos);
  }
  const governance::AuditChainCheck check = governance::check_audit_chain(log);
  ASSERT_TRUE(check.checked);
  EXPECT_EQ(check.not_tolvars(), 0u);
  EXPECT_EQ(check.from_floor, blocks);
}

TEST_F(McpTools, UnknownToolNames) {
  const ServerState server = state();
  EXPECT_EQ(call(json::Value{{"name", "rm_everything"}}, server),
            (Json{{"code", -32602}, {"message", "unknown tool: rm_everything"}}));
  for (const json::Value& params :
       {json::Value(), json::Value::object(), json::Value{{"name", 3}}, json::Value::array({"govern_command"})}) {
    EXPECT_EQ(call(params, server), (Json{{"code", -32602}, {"message", "unknown tool: "}})) << params.dump();
  }
}

// --- governance_summary --------------------------------------------------------------

std::string audit_line(int n) { return "{\"ts\":" + std::to_string(n) + ",\"tool\":\"Write\",\"decision\":\"audit\"}"; }

TEST_F(McpTools, SummaryTailsTheLastTenLinesInFileOrder) {
  std::string log;
  for (int n = 1; n <= 25; ++n) log += audit_line(n) + "\n";
  write_file(root() / ".tolvar" / "audit" / "tool-calls.jsonl", log);
  const Json summary = json_of("governance_summary", json::Value::object());
  ASSERT_EQ(summary["audit_tail"].size(), 10u);
  EXPECT_EQ(summary["audit_tail"][0]["ts"], 16);
  EXPECT_EQ(summary["audit_tail"][9]["ts"], 25);

  // Damaged lines (torn JSON, bytes that are not UTF-8) and blank lines are
  // passed over: the tail still holds the last ten rows.
  write_file(root() / ".tolvar" / "audit" / "tool-calls.jsonl",
             log + "\n  \r\n{not json\r\n\xff\xfe{\"ts\":99}\n\n");
  const Json cut = json_of("governance_summary", json::Value::object());
  ASSERT_EQ(cut["audit_tail"].size(), 10u);
  EXPECT_EQ(cut["audit_tail"][0]["ts"], 16);
  EXPECT_EQ(cut["audit_tail"][9]["ts"], 25);
}

// A row written before its credential's shape was masked: the summary masks it on the way out.
TEST_F(McpTools, SummaryMasksCredentialsInOldRows) {
  write_file(root() / ".tolvar" / "audit" / "tool-calls.jsonl",
             "{\"ts\":1,\"tool\":\"Bash\",\"file\":\"git clone https://ci:Ab3#Kq9zLm2x@git.example.com/r.git\","
             "\"decision\":\"audit\"}\n");
  const std::string text = text_of(call("governance_summary", json::Value::object()));
  EXPECT_EQ(text.find("Kq9zLm2x"), std::string::npos) << text;
  EXPECT_NE(text.find("https://***@git.example.com/r.git"), std::string::npos) << text;
}

TEST_F(McpTools, SummaryOfABareProject) {
  const std::string text = text_of(call("governance_summary", json::Value::object()));
  EXPECT_EQ(text,
            "{\n  \"audit_tail\": [],\n  \"disabled_clauses\": [],\n  \"excluded_paths\": [],\n"
            "  \"extra_blocked_domains\": [],\n  \"total_clauses\": 32\n}");
}

TEST_F(McpTools, SummaryReadsTheNamedFolderBelowTheProjectAfresh) {
  write_file(root() / "sub" / ".tolvar" / "rules.toml",
             "[disabled]\nclauses = [\"QK-CODE-001\"]\n[exclude]\npaths = [\"vendor/**\"]\n");
  const Json summary = json_of("governance_summary", {{"project_root", "  " + (root() / "sub").string() + " "}});
  EXPECT_EQ(summary["disabled_clauses"], Json::array({"QK-CODE-001"}));
  EXPECT_EQ(summary["total_clauses"], 32);
  EXPECT_EQ(json_of("governance_summary", {{"project_root", "sub"}})["disabled_clauses"], Json::array({"QK-CODE-001"}));
  // A root of only spaces is the server's own directory, which has no rules.
  EXPECT_EQ(json_of("governance_summary", {{"project_root", "   "}})["disabled_clauses"], Json::array());
}

// Another project (by its path, by "..", or through a link that leads out)
// is refused by every tool that takes a root, and nothing of it is read.
TEST_F(McpTools, EveryToolRefusesARootOutsideTheServersProject) {
  TempDir other;
  write_file(other.path() / ".tolvar" / "rules.toml", "[disabled]\nclauses = [\"QK-CODE-001\"]\n");
  write_file(other.path() / ".tolvar" / "audit" / "tool-calls.jsonl",
             "{\"ts\":1,\"tool\":\"Bash\",\"decision\":\"audit\",\"reason\":\"other-project-row\"}\n");
  fs::create_directory_symlink(other.path(), root() / "elsewhere");
  const std::string roots[] = {other.path().string(), root().string() + "/..", "elsewhere", "elsewhere/.tolvar"};
  for (const std::string& asked : roots) {
    for (const char* tool : {"governance_summary", "plan_status", "contract_check", "lessons_recall"}) {
      const Json result = call(tool, {{"project_root", asked}});
      EXPECT_EQ(result["isError"], true) << tool << " " << asked;
      const std::string text = text_of(result);
      EXPECT_TRUE(text.starts_with("Error: project_root `")) << text;
      EXPECT_NE(text.find("lies outside this server's project"), std::string::npos) << text;
      EXPECT_EQ(text.find("other-project-row"), std::string::npos) << text;
      EXPECT_EQ(text.find("QK-CODE-001"), std::string::npos) << text;
    }
  }
}

TEST_F(McpTools, SummaryWithABrokenRulesFileWarnsOnTheSide) {
  write_file(root() / ".tolvar" / "rules.toml", "[disabled\n");
  const Json summary = json_of("governance_summary", json::Value::object());
  EXPECT_EQ(summary["disabled_clauses"], Json::array());
  EXPECT_NE(warnings_.str().find("Tolvar governance: could not parse "), std::string::npos);
}

TEST_F(McpTools, AuditTailOfAnUnreadableLog) {
  const fs::path log = root() / "tool-calls.jsonl";
  EXPECT_EQ(audit_tail(log), Json::array());
  write_file(log, "{\"a\":1}\n\xff\n");
  EXPECT_EQ(audit_tail(log), Json::array({Json{{"a", 1}}}));  // the line that is not UTF-8 alone is passed over
  fs::create_directories(root() / "dir.jsonl");
  EXPECT_EQ(audit_tail(root() / "dir.jsonl"), Json::array());
}

// --- plan_status ---------------------------------------------------------------------

agent::plan::PlanStep step(std::string id, agent::plan::StepStatus status,
                           agent::plan::StepKind kind = agent::plan::StepKind::Build) {
  agent::plan::PlanStep s;
  s.id = id;
  s.title = "Step " + id;
  s.status = status;
  s.kind = kind;
  return s;
}

TEST_F(McpTools, PlanStatusWithoutAPlan) {
  EXPECT_EQ(json_of("plan_status", json::Value::object()),
            (Json{{"has_plan", false}, {"message", "No plan found (.tolvar/plan.json is absent or unreadable)."}}));
  write_file(root() / ".tolvar" / "plan.json", "{\"steps\": 3}");
  EXPECT_EQ(json_of("plan_status", json::Value::object())["has_plan"], false);
}

TEST_F(McpTools, PlanStatusShowsStepsAndProgress) {
  using agent::plan::StepStatus;
  agent::plan::Plan plan;
  plan.steps = {step("s1", StepStatus::Done), step("s2", StepStatus::Active),
                step("r1", StepStatus::Pending, agent::plan::StepKind::Review)};
  plan.steps[1].depends_on = {"s1"};
  plan.steps[1].seat = agent::plan::Seat::BackendEngineer;
  plan.steps[1].acceptance = agent::plan::AcceptanceSpec::BuildTest;
  plan.risks = {"tight deadline"};
  plan.open_questions = {"which database?"};
  agent::plan::save_plan(root(), plan);

  const Json status = json_of("plan_status", json::Value::object());
  EXPECT_EQ(status["progress"], (Json{{"done", 1}, {"total", 3}}));
  EXPECT_EQ(status["risks"], Json::array({"tight deadline"}));
  EXPECT_EQ(status["open_questions"], Json::array({"which database?"}));
  EXPECT_EQ(status["steps"][1], Json::parse(R"({"acceptance":"build-test","depends_on":["s1"],"id":"s2",)"
                                            R"("kind":"build","seat":"backend-engineer","status":"active",)"
                                            R"("title":"Step s2"})"));
  EXPECT_EQ(status["steps"][2]["kind"], "review");
  EXPECT_EQ(status["steps"][2]["status"], "pending");

  const std::string text = text_of(call("plan_status", json::Value::object()));
  EXPECT_EQ(text.rfind("{\n  \"has_plan\": true,\n  \"open_questions\": [\n    \"which database?\"\n  ],", 0), 0u)
      << text;
}

// --- contract_check ------------------------------------------------------------------

constexpr const char* kArchitecture =
    "# Architecture\n\n| Method | Path | Description |\n|---|---|---|\n"
    "| GET | /api/todos | List todos |\n| POST | /api/todos | Create todo |\n";

const Json kNoContract =
    Json{{"has_contract", false},
         {"message", "No architecture contract found (output/<slug>-architecture.md is absent or empty)."},
         {"violations", Json::array()}};

TEST_F(McpTools, ContractCheckFindsViolations) {
  write_file(root() / "output" / "shop-architecture.md", kArchitecture);
  write_file(root() / "src" / "api.ts",
             "fetch('/api/todos');\nfetch('/api/todos', { method: 'DELETE' });\nfetch('/api/users');\n");
  const Json check = json_of("contract_check", {{"slug", " shop "}});
  EXPECT_EQ(check["has_contract"], true);
  EXPECT_EQ(check["slug"], "shop");
  EXPECT_EQ(check["endpoints"], 2);
  EXPECT_EQ(check["frontend_calls"], 3);
  EXPECT_EQ(check["aligned"], false);
  ASSERT_EQ(check["violations"].size(), 2u);
  EXPECT_EQ(check["violations"][0]["kind"], "method_mismatch");
  EXPECT_EQ(check["violations"][1]["kind"], "undeclared_call");
  EXPECT_NE(check["violations"][1]["detail"].get<std::string>().find("/api/users"), std::string::npos);
}

TEST_F(McpTools, ContractCheckAlignedWhenEveryCallIsDeclared) {
  write_file(root() / "output" / "shop-architecture.md", kArchitecture);
  write_file(root() / "src" / "api.ts", "fetch('/api/todos', { method: 'POST' });\n");
  const Json check = json_of("contract_check", json::Value::object());  // found by searching output/
  EXPECT_EQ(check["slug"], "shop");
  EXPECT_EQ(check["aligned"], true);
  EXPECT_EQ(check["violations"], Json::array());
}

TEST_F(McpTools, ContractCheckSlugsThatFindNothing) {
  write_file(root() / "output" / "shop-architecture.md", kArchitecture);
  // A document the slug could climb to.
  write_file(root() / "outside-architecture.md", kArchitecture);
  write_file(root() / "output" / "sub" / "x-architecture.md", kArchitecture);
  for (const char* slug : {"missing", "../outside", "..", ".", "sub/x", "sub\\x", "/etc/passwd"}) {
    EXPECT_EQ(json_of("contract_check", {{"slug", slug}}), kNoContract) << slug;
  }
}

TEST_F(McpTools, ContractCheckSearchSkipsUnusableDocuments) {
  write_file(root() / "output" / "-architecture.md", kArchitecture);
  write_file(root() / "output" / "empty-architecture.md", " \n\t\n");
  EXPECT_EQ(json_of("contract_check", json::Value::object()), kNoContract);
  EXPECT_EQ(json_of("contract_check", {{"slug", "   "}}), kNoContract);

  // Several documents: the first in byte order of names.
  write_file(root() / "output" / "b-architecture.md", kArchitecture);
  write_file(root() / "output" / "a-architecture.md", "# no table\n");
  const Json check = json_of("contract_check", {{"slug", "   "}});
  EXPECT_EQ(check["slug"], "a");
  EXPECT_EQ(check["endpoints"], 0);
}

// --- lessons_recall ------------------------------------------------------------------

agent::learning::Lesson pitfall(std::string title, std::vector<std::string> context, std::uint32_t hits) {
  agent::learning::Lesson lesson = agent::learning::make_lesson(agent::learning::LessonKind::DevError);
  lesson.domain = "build";
  lesson.title = std::move(title);
  lesson.signature = "sig " + lesson.title;
  lesson.fix = "fix for " + lesson.title;
  lesson.context = std::move(context);
  lesson.occurrences = hits;
  return lesson;
}

class McpLessons : public McpTools {
 protected:
  void SetUp() override {
    agent::learning::write_raw_lessons(
        root(), agent::learning::kDevErrorsStore,
        {pitfall("Vite port in use", {"vite"}, 5), pitfall("Prisma client stale", {"Prisma"}, 3),
         pitfall("pytest missing", {"python"}, 2)});
    agent::learning::Lesson pattern = agent::learning::make_lesson(agent::learning::LessonKind::ValidatedPattern);
    pattern.domain = "quality";
    pattern.title = "Typed API client";
    pattern.body = "  generated from the contract  \nsecond line";
    agent::learning::write_raw_lessons(root(), agent::learning::kValidatedDecisionsStore, {pattern});
  }
  std::vector<std::string> titles(const json::Value& args) {
    std::vector<std::string> out;
    const Json recall = json_of("lessons_recall", args);
    for (const Json& p : recall["pitfalls"]) out.push_back(p["title"]);
    return out;
  }
};

TEST_F(McpLessons, WithoutQueryOrStackEveryPitfallWorstFirst) {
  const Json recall = json_of("lessons_recall", json::Value::object());
  EXPECT_EQ(recall["has_lessons"], true);
  EXPECT_EQ(recall["efficacy"], (Json{{"active", 3}, {"recurring", 0}, {"total", 3}, {"validated", 0}}));
  EXPECT_EQ(recall["validated_patterns"],
            Json::parse(R"([{"summary":"generated from the contract","title":"Typed API client"}])"));
  EXPECT_EQ(recall["pitfalls"][0],
            Json::parse(R"({"context":["vite"],"failed_fixes":[],"fix":"fix for Vite port in use","hits":5,)"
                        R"("signature":"sig Vite port in use","status":"active","title":"Vite port in use"})"));
  EXPECT_EQ(titles(json::Value::object()),
            (std::vector<std::string>{"Vite port in use", "Prisma client stale", "pytest missing"}));
  // One-letter words are no terms.
  EXPECT_EQ(titles({{"query", "a b c"}}).size(), 3u);
}

TEST_F(McpLessons, QueryMatchesInAnyAsciiCase) {
  EXPECT_EQ(titles({{"query", "PYTEST"}}), (std::vector<std::string>{"pytest missing"}));
  EXPECT_EQ(titles({{"query", "prisma, x"}}), (std::vector<std::string>{"Prisma client stale"}));
  // Nothing matched: the filter leaves an empty list and the patterns.
  const Json none = json_of("lessons_recall", {{"query", "kubernetes"}});
  EXPECT_EQ(none["pitfalls"], Json::array());
  EXPECT_EQ(none["has_lessons"], true);
  EXPECT_EQ(none["validated_patterns"].size(), 1u);
}

TEST_F(McpLessons, OnStackPitfallsSurfaceWithOrWithoutQuery) {
  write_file(root() / "package.json", R"({"dependencies": {"prisma": "5.0.0"}})");
  EXPECT_EQ(titles(json::Value::object()), (std::vector<std::string>{"Prisma client stale"}));
  EXPECT_EQ(titles({{"query", "pytest"}}), (std::vector<std::string>{"Prisma client stale", "pytest missing"}));
}

TEST_F(McpTools, LessonsRecallWithoutStores) {
  EXPECT_EQ(json_of("lessons_recall", {{"query", "x"}}), (Json{{"has_lessons", false},
                                                               {"message", "No lessons recorded yet for this project."},
                                                               {"pitfalls", Json::array()},
                                                               {"validated_patterns", Json::array()}}));
}

TEST(McpToolSupport, ArgumentsAndRoot) {
  const json::Value args{{"a", "x"}, {"n", 1}, {"z", nullptr}, {"o", json::Value::object()}};
  EXPECT_EQ(text_argument(args, "a"), "x");
  for (const char* name : {"n", "z", "o", "missing"}) EXPECT_EQ(text_argument(args, name), std::nullopt) << name;
  EXPECT_EQ(text_argument(json::Value("a"), "a"), std::nullopt);
  const ToolContext context{.cwd = "/srv/here"};
  EXPECT_EQ(tool_project_root(json::Value{{"project_root", " rel/dir\t"}}, context), fs::path("/srv/here/rel/dir"));
  EXPECT_EQ(project_root_refusal(json::Value{{"project_root", "rel/../dir"}}, context), std::nullopt);
  EXPECT_EQ(project_root_refusal(json::Value{{"project_root", "/srv/here/x"}}, context), std::nullopt);
  EXPECT_NE(project_root_refusal(json::Value{{"project_root", "/srv/herex"}}, context), std::nullopt);
  EXPECT_NE(project_root_refusal(json::Value{{"project_root", "../here2"}}, context), std::nullopt);
  EXPECT_EQ(tool_project_root(json::Value{{"project_root", 5}}, context), fs::path("/srv/here"));
  EXPECT_EQ(tool_json_text(Json::object()), "{}");
  EXPECT_EQ(tool_json_text(Json{{"b", Json::array()}, {"a", 1}}), "{\n  \"a\": 1,\n  \"b\": []\n}");
}

}  // namespace
}  // namespace tolvar::app::mcp
