#include <gtest/gtest.h>

#include <fstream>

#include "agent/session/base_questions.hpp"
#include "agent/session/tool_audit.hpp"
#include "agent/session/tool_governance.hpp"
#include "agent/state/run_rules.hpp"
#include "governance/policy_file.hpp"
#include "turn_fixture.hpp"

namespace tolvar::agent::session {
namespace {

using test_support::TurnFixture;
using runtime::StreamEvent;
using nlohmann::json;

void write_rules(const std::filesystem::path& root, std::string_view text) {
  std::filesystem::create_directories(root / ".tolvar");
  std::ofstream(root / ".tolvar" / "rules.toml") << text;
}

// ---- the director's audit of a tool call -------------------------------

TEST(RecordToolCallAudit, ChecksEachToolClassAndWritesOneRowPerCall) {
  struct Case {
    std::string tool;
    json input;
    std::string decision;
  };
  const std::vector<Case> cases{
      {"Bash", {{"command", "rm -rf /"}}, "block"},
      {"shell", {{"cmd", "rm -rf /"}}, "block"},                          // "cmd" when there is no "command"
      {"bash", {{"command", 7}, {"cmd", "ls"}}, "block"},                 // a "command" it cannot read
      {"Bash", {{"command", {"rm", "-rf", "/"}}}, "block"},               // a command it cannot read is not run
      {"Bash", "rm -rf /", "block"},                                      // nor is an input that is no object
      {"exec", {{"command", "rm -rf ~"}}, "block"},                       // every base's shell tool
      {"Update", {{"file_path", ".tolvar/rules.toml"}, {"content", "x"}}, "block"},
      {"create_file", {{"path", ".tolvar/rules.toml"}, {"file_text", "x"}}, "block"},
      {"Bash", {{"command", "npm test"}}, "allow"},
      {"Read", {{"file_path", ".env"}}, "allow"},                         // other tools are not checked
      {"NotebookEdit", {{"notebook_path", ".ssh/id_rsa"}, {"new_source", "x"}}, "block"},
      {"Write", {{"file_path", "src/app.js"}, {"content", "export const a = 1;\n"}}, "allow"},
  };
  TurnFixture f;
  for (const Case& c : cases) record_tool_call_audit(f.runner, c.tool, "subject", c.input);
  const auto rows = f.audit_rows();
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rows[i].tool, cases[i].tool) << i;
    EXPECT_EQ(rows[i].decision, cases[i].decision) << i << " " << cases[i].input.dump();
    EXPECT_EQ(rows[i].session_id, "shop");
    EXPECT_EQ(rows[i].file, "subject");
    EXPECT_EQ(rows[i].clause.empty(), cases[i].decision == "allow") << i;
    EXPECT_EQ(rows[i].reason.empty(), cases[i].decision == "allow") << i;
  }
}

TEST(RecordToolCallAudit, TheWriteFloorHoldsWhateverTheRulesDisableButContentRulesObeyThem) {
  TurnFixture f;
  write_rules(f.root(), "[disabled]\nclauses = [\"QK-SEC-001\", \"QK-ARCH-001\"]\n");
  record_tool_call_audit(f.runner, "Write", ".env", {{"file_path", ".env"}, {"content", "A=1\n"}});
  record_tool_call_audit(f.runner, "Write", "src/a.ts",
                         {{"file_path", "src/a.ts"}, {"content", "export const x: any = 1;\n"}});
  const auto rows = f.audit_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].decision, "block");
  EXPECT_EQ(rows[0].clause, "QK-SEC-001");
  EXPECT_EQ(rows[1].decision, "allow");

  // With the content rule on, the same write is blocked under its clause in
  // the next run (a run keeps the policy it read when it started).
  write_rules(f.root(), "[disabled]\nclauses = []\n");
  pipeline::AgentRunner next_run = f.runner;
  next_run.rules = std::make_shared<state::RunRules>();
  record_tool_call_audit(next_run, "Write", "src/a.ts",
                         {{"file_path", "src/a.ts"}, {"content", "export const x: any = 1;\n"}});
  EXPECT_EQ(f.audit_rows().at(2).decision, "block");
  EXPECT_EQ(f.audit_rows().at(2).clause, "QK-ARCH-001");
}

TEST(RecordToolCallAudit, CredentialsInTheSubjectAreMaskedButTheRowStays) {
  TurnFixture f;
  const std::string command =
      "git clone https://alice:hunter2secret@example.com/repo.git && "
      "curl -H 'Authorization: Bearer ghp_abcdefghijklmnopqrstuvwxyz0123456789' https://api.example.com";
  record_tool_call_audit(f.runner, "Bash", command, {{"command", command}});
  const auto rows = f.audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tool, "Bash");
  EXPECT_EQ(rows[0].file.find("hunter2secret"), std::string::npos) << rows[0].file;
  EXPECT_EQ(rows[0].file.find("ghp_abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << rows[0].file;
  EXPECT_NE(rows[0].file.find("example.com/repo.git"), std::string::npos) << rows[0].file;
  // The raw log holds no trace of either secret either.
  const std::string raw = test_support::read_file(governance::tool_call_log_path(f.root()));
  EXPECT_EQ(raw.find("hunter2secret"), std::string::npos);
}

TEST(RecordToolCallAudit, AnEmptyToolNameWritesNoRow) {
  TurnFixture f;
  record_tool_call_audit(f.runner, "", "x", json::object());
  EXPECT_TRUE(f.audit_rows().empty());
}

// ---- the continuous session's governed call ----------------------------

struct Governed {
  TurnFixture f;
  governance::GovernancePolicy policy = governance::load_governance_policy(f.root());
  void call(std::string_view tool, const json& input, state::Phase phase = state::Phase::Frontend) {
    govern_tool_call(f.runner, f.runner.events, policy, phase, tool, input);
  }
};

TEST(GovernToolCall, ADestructiveCommandIsAuditedAsBlockAndReportedWithThePhase) {
  Governed g;
  g.call("Bash", {{"command", "rm -rf /"}}, state::Phase::Backend);
  const auto rows = g.f.audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].decision, "block");
  EXPECT_EQ(rows[0].file, "rm -rf /");
  ASSERT_FALSE(rows[0].clause.empty());
  const auto uses = g.f.stream_of<StreamEvent::ToolUse>();
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].summary, "rm -rf /");
  ASSERT_EQ(g.f.notices().size(), 1u);
  EXPECT_EQ(g.f.notices()[0], "[gov] backend phase: base tool call tripped " + rows[0].clause + " — " +
                                  rows[0].reason + " (target: rm -rf /)");
}

TEST(GovernToolCall, ACommandHoldingAKeyIsShownAndAuditedMasked) {
  Governed g;
  constexpr std::string_view kKey = "sk-live-0123456789abcdefghijklmnop";
  g.call("Bash", {{"command", "curl -H 'Authorization: Bearer " + std::string(kKey) + "' https://x.test"}});
  const auto rows = g.f.audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file.find(kKey), std::string::npos) << rows[0].file;
  EXPECT_NE(rows[0].file.find("curl -H"), std::string::npos);  // the row itself stays
  const auto uses = g.f.stream_of<StreamEvent::ToolUse>();
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].summary, rows[0].file);
}

TEST(GovernToolCall, TheCommandComesFromCommandThenCmdElseIsEmpty) {
  Governed g;
  g.call("bash", {{"cmd", "ls"}});
  g.call("bash", {{"other", "rm -rf /"}});
  g.call("bash", {{"command", 3}, {"cmd", "ls"}});  // a "command" it cannot read is not run
  const auto rows = g.f.audit_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].file, "ls");
  EXPECT_EQ(rows[0].decision, "allow");
  EXPECT_EQ(rows[1].file, "");
  EXPECT_EQ(rows[1].decision, "allow");
  EXPECT_EQ(rows[2].file, "ls");
  EXPECT_EQ(rows[2].decision, "block");
}

TEST(GovernToolCall, ToolClassesMatchWholeLowerCasedNames) {
  Governed g;
  const json sensitive = {{"file_path", ".ssh/id_rsa"}, {"content", "key"}};
  g.call("MultiEdit", {{"file_path", ".ssh/id_rsa"}, {"edits", {{{"old_string", "a"}, {"new_string", "b"}}}}});
  g.call("NotebookEdit", {{"notebook_path", ".ssh/id_rsa"}, {"new_source", "b"}});
  g.call("Write_File", sensitive);
  g.call("apply_patch", sensitive);
  const auto rows = g.f.audit_rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].decision, "block");
  EXPECT_EQ(rows[1].decision, "block");
  EXPECT_EQ(rows[2].decision, "block");  // another base's name for a write
  EXPECT_EQ(rows[2].file, ".ssh/id_rsa");  // shown and audited under its path
  EXPECT_EQ(rows[3].decision, "allow");
}

TEST(GovernToolCall, AWriteToASensitivePathIsBlockedEvenWhenItsClauseIsDisabled) {
  Governed g;
  write_rules(g.f.root(), "[disabled]\nclauses = [\"QK-SEC-001\"]\n");
  g.policy = governance::load_governance_policy(g.f.root());
  g.call("Write", {{"file_path", ".env"}, {"content", "A=1\n"}});
  EXPECT_EQ(g.f.audit_rows().at(0).decision, "block");
  EXPECT_EQ(g.f.audit_rows().at(0).clause, "QK-SEC-001");
}

TEST(GovernToolCall, ABaseQuestionBecomesTheTargetAndANotice) {
  for (const char* name : {"Ask_User-Question", "ask user question"}) {
    Governed g;
    g.call(name, {{"questions", {{{"header", "Stack"}, {"question", "Which?"}, {"options", {"React"}}}}}});
    EXPECT_EQ(g.f.audit_rows().at(0).file, "Stack") << name;
    EXPECT_EQ(g.f.stream_of<StreamEvent::ToolUse>().at(0).summary, "Stack");
    ASSERT_EQ(g.f.notices().size(), 1u);
    EXPECT_TRUE(g.f.notices()[0].starts_with("[question] "));
  }
}

TEST(GovernToolCall, WritesTheGovernanceContextAtEveryCall) {
  Governed g;
  g.call("Read", {{"file_path", "a"}});
  EXPECT_EQ(test_support::read_file(g.f.root() / ".tolvar" / "governance-context.json"),
            "{\n  \"static_frontend_only\": false\n}");
  // A static page without server code.
  g.f.runner.requirement = "a static page about our team";
  g.call("Read", {{"file_path", "a"}});
  EXPECT_EQ(test_support::read_file(g.f.root() / ".tolvar" / "governance-context.json"),
            "{\n  \"static_frontend_only\": true\n}");
}

TEST(GovernToolCall, AnUncreatableStateDirectoryLeavesNoFileAndNoError) {
  Governed g;
  std::ofstream(g.f.root() / ".tolvar") << "not a directory";
  EXPECT_FALSE(session::write_governance_context(g.f.runner));
  g.call("Bash", {{"command", "ls"}});
  EXPECT_TRUE(std::filesystem::is_regular_file(g.f.root() / ".tolvar"));
  EXPECT_EQ(g.f.stream_of<StreamEvent::ToolUse>().size(), 1u);  // the call is still shown
}

// ---- the base's questions and plan-mode exits --------------------------

std::vector<runtime::AskQuestion> two_questions() {
  return {{"Which framework?", "Stack", {{"React", "popular"}, {"Vue", ""}}, false},
          {"Which database?", "", {{"Postgres", ""}}, false}};
}

TEST(RenderAskPrompt, PickerModeNumbersQuestionsAndOptions) {
  test_support::ScopedLang en(i18n::Lang::En);
  EXPECT_EQ(render_ask_prompt(two_questions(), false),
            "[question] The base is asking you to choose:\n"
            "Q1. Stack: Which framework?\n"
            "  1. React — popular\n"
            "  2. Vue\n"
            "Q2. Which database?\n"
            "  1. Postgres\n"
            "Reply with the option number (or text) and I'll pass your choice to the base in this same "
            "conversation — it could not pop up its own picker, so it's waiting on your answer, not cancelled.");
}

TEST(RenderAskPrompt, ProseModeListsOptionsWithDashesAndOneQuestionHasNoPrefix) {
  test_support::ScopedLang en(i18n::Lang::En);
  std::vector<runtime::AskQuestion> one = two_questions();
  one.pop_back();
  EXPECT_EQ(render_ask_prompt(one, true),
            "[question] The base is asking you to choose:\n"
            "Stack: Which framework?\n"
            "  - React — popular\n"
            "  - Vue\n"
            "Answer in your own words — just tell me what you want and I'll pass it to the base in this same "
            "conversation (no need to pick a number).");
}

TEST(SurfaceAskQuestion, FollowsTheQuestionFormAndSummarisesLongHeaders) {
  test_support::ScopedLang en(i18n::Lang::En);
  const std::string long_header(80, 'h');
  const json input = {{"questions",
                       {{{"header", long_header}, {"question", "q1"}, {"options", {"a"}}},
                        {{"question", "q2"}, {"options", {"b"}}},
                        {{"question", "q3"}, {"options", {"c"}}}}}};
  const auto picker = surface_ask_question("AskUserQuestion", input);
  ASSERT_TRUE(picker.has_value());
  EXPECT_EQ(picker->summary, std::string(72, 'h') + "… (+2)");
  EXPECT_NE(picker->text.find("  1. a"), std::string::npos);

  set_question_form(parse_question_form("TeXt"));
  const auto prose = surface_ask_question("AskUserQuestion", input);
  set_question_form(QuestionForm::Picker);
  ASSERT_TRUE(prose.has_value());
  EXPECT_NE(prose->text.find("  - a"), std::string::npos);

  EXPECT_FALSE(surface_ask_question("Read", input).has_value());
  EXPECT_FALSE(surface_ask_question("AskUserQuestion", {{"questions", json::array()}}).has_value());
}

TEST(QuestionForm, OnlyTextInAnyCaseTurnsProseOn) {
  EXPECT_EQ(parse_question_form("text"), QuestionForm::Text);
  EXPECT_EQ(parse_question_form("TEXT"), QuestionForm::Text);
  EXPECT_EQ(parse_question_form("picker"), QuestionForm::Picker);
  EXPECT_EQ(parse_question_form(" text"), QuestionForm::Picker);
  EXPECT_EQ(parse_question_form(""), QuestionForm::Picker);
  EXPECT_EQ(question_form(), QuestionForm::Picker);
}

TEST(HandlePlanModeExit, SummarisesTheFirstNonBlankLineAndShowsTheTrimmedPlan) {
  test_support::ScopedLang en(i18n::Lang::En);
  const auto out = handle_plan_mode_exit("exit_plan-mode", {{"plan", "\n  \r\n\nStep one\nStep two\n  "}});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->summary, "Step one");
  EXPECT_EQ(out->text,
            "[plan] The base CLI's plan mode: it drafted this plan and is asking to exit plan mode and start "
            "executing. (This is the base's own plan mode, not Tolvar's guarded tier — confirm to let it proceed.)"
            "\nStep one\nStep two");
  EXPECT_FALSE(handle_plan_mode_exit("ExitPlanMode", {{"plan", " \n\t "}}).has_value());
  EXPECT_FALSE(handle_plan_mode_exit("ExitPlanMode", {{"plan", 5}}).has_value());
  EXPECT_FALSE(handle_plan_mode_exit("PlanMode", {{"plan", "x"}}).has_value());
}

TEST(ToolCallSubject, TakesTheFirstStringAmongTheKnownKeys) {
  EXPECT_EQ(runtime::tool_call_subject({{"command", "ls"}, {"path", "a/b"}}), "a/b");
  EXPECT_EQ(runtime::tool_call_subject({{"file_path", 1}, {"url", "https://x"}}), "https://x");
  EXPECT_EQ(runtime::tool_call_subject({{"plan", "p"}}), "p");
  EXPECT_EQ(runtime::tool_call_subject("ls"), "");
}

}  // namespace
}  // namespace tolvar::agent::session
