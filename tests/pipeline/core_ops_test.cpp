// The runner's core operations: phase transitions, the governance context,
// the run logs, the output helpers, degraded phases and the wait helpers.

#include <gtest/gtest.h>

#include <atomic>

#include <fstream>

#include <nlohmann/json.hpp>

#include "agent/learning/lessons.hpp"
#include "agent/phases/code_block_governance.hpp"
#include "agent/phases/git.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/output_helpers.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/state/workflow_state.hpp"
#include "pipeline_support.hpp"
#include "i18n/catalog.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using tolvar::testing::EventLog;
using tolvar::testing::make_runner;
using tolvar::testing::ManualClock;
using state::Gate;
using state::Phase;
using test_support::read_file;
using test_support::ScopedLang;
using test_support::write_file;
using tolvar::testing::ScriptedRuntime;

// An empty rule list is enough, since these tests only need a runtime that counts as online. The
// worker label then comes from the configured backend.
std::shared_ptr<const runtime::Runtime> base_runtime() { return tolvar::testing::scripted({}); }
std::shared_ptr<const runtime::Runtime> offline_runtime() { return tolvar::testing::offline_scripted(); }

// getline drops each line feed and gives no empty last entry for a file that ends in one, so the
// size of the result is the number of records in a JSON-lines file.
std::vector<std::string> file_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Members are built in the order they are declared and destroyed in reverse, so the watchdog spans
// the life of the project, the language setting and the log. The language is pinned to Chinese
// because many expected lines below are compared word for word.
class CoreOpsTest : public ::testing::Test {
 protected:
  const fs::path& root() const { return project_.root(); }

  test_support::Watchdog watchdog_;
  tolvar::testing::TempProject project_{{.fast_retries = false, .cleared = {}}};
  ScopedLang lang_{i18n::Lang::ZhCn};
  EventLog log_;
};

// ---- phase transitions ---------------------------------------------------------

TEST_F(CoreOpsTest, FirstTransitionWritesAFreshRecordAndTheCoachFile) {
  const auto runner = make_runner(root(), log_, base_runtime());
  // The third argument is the gate and is stored as active_gate; an empty string records that no
  // gate is open.
  advance_phase(runner, Phase::Docs, "");
  const auto state = state::read_workflow_state(root());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, "docs");
  EXPECT_EQ(state->active_gate, "");
  EXPECT_EQ(state->slug, "demo");
  EXPECT_EQ(state->requirement, "Build a todo app with login");
  EXPECT_EQ(state->note, "Advanced to docs (worker: claude-code)");
  EXPECT_EQ(state->backend, "claude-code");
  EXPECT_EQ(state->spec_version, "TOLVAR_HOST_SPEC_V1");
  EXPECT_EQ(state->base_session_id, std::nullopt);
  EXPECT_EQ(state->last_transition_at.size(), 20U);
  EXPECT_TRUE(fs::is_regular_file(root() / ".tolvar/coach/CURRENT.md"));
  // Only the phase id in backticks is looked for, so the rest of the coach file's wording may
  // change without breaking this test.
  EXPECT_NE(read_file(root() / ".tolvar/coach/CURRENT.md").find("`docs`"), std::string::npos);
}

TEST_F(CoreOpsTest, TransitionKeepsTheSessionIdAndReplacesEverythingElse) {
  state::WorkflowState earlier;
  earlier.phase = "docs_confirm";
  earlier.active_gate = "docs_confirm";
  earlier.slug = "old";
  earlier.requirement = "old requirement";
  earlier.last_transition_at = "2024-01-01T00:00:00Z";
  earlier.note = "old note";
  earlier.backend = "codex";
  earlier.base_session_id = "sess-42";
  earlier.spec_version = "TOLVAR_HOST_SPEC_V1";
  // The session id is put only into the saved file, so finding it after the transition shows that
  // advance_phase reads the old state before replacing it.
  state::save_workflow_state(root(), earlier);

  auto runner = make_runner(root(), log_, base_runtime());
  runner.requirement = "new requirement";
  advance_phase(runner, Phase::Spec, "");
  const auto state = state::read_workflow_state(root());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, "spec");
  EXPECT_EQ(state->active_gate, "");
  EXPECT_EQ(state->slug, "demo");
  EXPECT_EQ(state->requirement, "new requirement");
  EXPECT_EQ(state->base_session_id, "sess-42");
  EXPECT_NE(state->last_transition_at, "2024-01-01T00:00:00Z");

  // A second transition shows that the session id is carried on from state to state, and that a
  // gate passed in is stored as given.
  advance_phase(runner, Phase::PreviewConfirm, "preview_confirm");
  EXPECT_EQ(state::read_workflow_state(root())->active_gate, "preview_confirm");
  EXPECT_EQ(state::read_workflow_state(root())->base_session_id, "sess-42");
}

TEST_F(CoreOpsTest, NoteNamesTheWorkerThatDidTheWork) {
  struct Case {
    std::shared_ptr<const runtime::Runtime> runtime;
    std::string backend;
    std::string note;
  };
  const std::vector<Case> cases{
      {base_runtime(), "codex", "Advanced to spec (worker: codex)"},
      {base_runtime(), "", "Advanced to spec (worker: external-api)"},
      {offline_runtime(), "claude-code", "Advanced to spec (worker: offline-templates)"},
  };
  // The three cases write into the same project, so each transition replaces the state left by the
  // previous one.
  for (const auto& c : cases) {
    auto runner = make_runner(root(), log_, c.runtime);
    runner.backend = c.backend;
    advance_phase(runner, Phase::Spec, "");
    const auto state = state::read_workflow_state(root());
    ASSERT_TRUE(state);
    // In the offline case the two fields part: the note says offline-templates, because the base
    // did none of the work, while `backend` keeps claude-code.
    EXPECT_EQ(state->note, c.note);
    EXPECT_EQ(state->backend, c.backend);
  }
}

TEST_F(CoreOpsTest, UnconfiguredSlugComesFromTheDirectoryName) {
  // The directory name has a space on purpose: with no slug configured, "my app" is made fit for
  // file names and becomes "my_app".
  const fs::path project = root().parent_path() / "my app";
  fs::create_directories(project);
  auto runner = make_runner(project, log_, base_runtime());
  runner.slug.clear();
  advance_phase(runner, Phase::Research, "clarify");
  const auto state = state::read_workflow_state(project);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->slug, "my_app");
  EXPECT_EQ(state->active_gate, "clarify");
}

TEST_F(CoreOpsTest, FailedStateWriteIsReturnedAndNoCoachFileIsWritten) {
  // Blocking the folder with a plain file makes writes below it fail even when the tests run as a
  // user whom file permissions do not stop.
  write_file(root() / ".tolvar", "not a directory");
  const auto runner = make_runner(root(), log_, base_runtime());
  EXPECT_THROW(advance_phase(runner, Phase::Docs, ""), Error);
  // A path that is still a regular file can have nothing below it, which rules out a coach file.
  EXPECT_TRUE(fs::is_regular_file(root() / ".tolvar"));
}

TEST_F(CoreOpsTest, BeginPhaseAnnouncesThePhaseOnceWithoutGit) {
  const auto runner = make_runner(root(), log_, base_runtime());
  begin_phase(runner, Phase::Frontend);
  // Comparing the whole list proves both that the event was sent once and that nothing else, such
  // as a branch line, came with it.
  EXPECT_EQ(log_.all(), std::vector<events::EngineEvent>{events::PhaseStarted{Phase::Frontend}});
}

// ---- governance context and output documents -------------------------------------

TEST_F(CoreOpsTest, GovernanceContextRecordsTheFlagInItsExactForm) {
  const auto runner = make_runner(root(), log_);
  EXPECT_FALSE(write_governance_context(runner));
  EXPECT_EQ(read_file(root() / ".tolvar/governance-context.json"), "{\n  \"static_frontend_only\": false\n}");
  EXPECT_TRUE(log_.all().empty());
}

TEST_F(CoreOpsTest, GovernanceContextWithoutAWorkspaceStillGivesTheFlag) {
  write_file(root() / ".tolvar", "plain file");
  const auto runner = make_runner(root(), log_);
  // The failed write stays quiet: no exception, and the flag still comes back, because it follows
  // from the runner's requirement and not from the file.
  EXPECT_FALSE(write_governance_context(runner));
  EXPECT_EQ(read_file(root() / ".tolvar"), "plain file");
}

TEST_F(CoreOpsTest, GovernanceContextIsReplacedWholeUnderAnOpenReader) {
  const std::string server = "{\n  \"static_frontend_only\": false\n}";
  auto runner = make_runner(root(), log_);
  EXPECT_FALSE(write_governance_context(runner));
  // The hook may hold the file open while the flag changes: it must read
  // the whole earlier document, never one truncated and refilled under it.
  std::ifstream reader(root() / ".tolvar/governance-context.json", std::ios::binary);
  ASSERT_TRUE(reader);
  runner.requirement = "a static page about our team";
  EXPECT_TRUE(write_governance_context(runner));
  // Nothing was read from the stream before the second write, so its buffer cannot hide a change.
  // The open handle still shows the old text only if a new file took over the name; a rewrite in
  // place would show up here.
  const std::string seen{std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()};
  EXPECT_EQ(seen, server);
  EXPECT_EQ(read_file(root() / ".tolvar/governance-context.json"), "{\n  \"static_frontend_only\": true\n}");
}

TEST_F(CoreOpsTest, GovernanceContextThatDiffersInAnyByteIsRewrittenExactly) {
  const std::string server = "{\n  \"static_frontend_only\": false\n}";
  const fs::path path = root() / ".tolvar/governance-context.json";
  const auto runner = make_runner(root(), log_);
  // The starting contents defeat looser comparisons: an extra line feed or garbage would pass a
  // check of the beginning only, and ten correct bytes would pass a check that stops where the old
  // file ends. The last content is already right and has to stay so.
  for (const std::string& before : {std::string(), server + "\n", server + "garbage", server.substr(0, 10),
                                    std::string("{\n  \"static_frontend_only\": true\n}"), server}) {
    write_file(path, before);
    EXPECT_FALSE(write_governance_context(runner));
    EXPECT_EQ(read_file(path), server) << before;
  }
}

TEST_F(CoreOpsTest, GovernanceContextLinkIsReplacedNotWrittenThrough) {
  const std::string server = "{\n  \"static_frontend_only\": false\n}";
  const fs::path path = root() / ".tolvar/governance-context.json";
  // The link's target already holds the very bytes: it is still replaced.
  for (const std::string& elsewhere : {std::string("kept"), server}) {
    write_file(root() / "elsewhere.json", elsewhere);
    fs::create_directories(path.parent_path());
    // Clears the plain file left by the first pass, since create_symlink fails on an existing
    // path. In the first pass there is nothing to remove, which fs::remove reports without
    // throwing.
    fs::remove(path);
    fs::create_symlink(root() / "elsewhere.json", path);
    EXPECT_FALSE(write_governance_context(make_runner(root(), log_)));
    EXPECT_FALSE(fs::is_symlink(path)) << elsewhere;
    EXPECT_EQ(read_file(path), server);
    // In the first pass a write through the link would have replaced "kept" here. In the second
    // the bytes are equal, and only the vanished link tells the difference.
    EXPECT_EQ(read_file(root() / "elsewhere.json"), elsewhere);
  }
}

TEST_F(CoreOpsTest, OutputDocumentsReadAsWrittenOrEmpty) {
  write_file(root() / "output/demo-prd.md", "  # PRD\r\n");
  // The bytes 0xff and 0xfe never occur in UTF-8, so this document reads as empty and no broken
  // bytes are passed on. The length of 6 covers those two bytes and the four characters after
  // them.
  write_file(root() / "output/demo-uiux.md", std::string("\xff\xfe bad", 6));
  EXPECT_EQ(read_output_doc(root(), "demo", "prd"), "  # PRD\r\n");
  EXPECT_EQ(read_output_doc(root(), "demo", "architecture"), "");
  EXPECT_EQ(read_output_doc(root(), "demo", "uiux"), "");
  // An outside slug never leads out of the output directory.
  write_file(root() / "secret-prd.md", "outside");
  EXPECT_EQ(read_output_doc(root(), "../secret", "prd"), "");
}

TEST_F(CoreOpsTest, ApprovedDocumentThatReadsBlankIsDegradedWithAWarning) {
  const auto runner = make_runner(root(), log_);
  write_file(root() / "output/demo-prd.md", "# PRD\n");
  write_file(root() / "output/demo-uiux.md", "\n  \n\n");
  const auto prd = read_approved_doc(runner, "demo", "prd");
  EXPECT_EQ(prd.text, "# PRD\n");
  EXPECT_FALSE(prd.degraded);
  EXPECT_TRUE(log_.all().empty());

  const auto uiux = read_approved_doc(runner, "demo", "uiux");
  // Blank text is handed back as it was read, so only the flag tells the caller that it is of no
  // use.
  EXPECT_EQ(uiux.text, "\n  \n\n");
  EXPECT_TRUE(uiux.degraded);
  const auto missing = read_approved_doc(runner, "demo", "architecture");
  EXPECT_EQ(missing.text, "");
  EXPECT_TRUE(missing.degraded);
  // Blank and missing documents give the same warning, one for each read, in the order of the
  // calls.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "[warn] 已批准文档 output/demo-uiux.md 读出为空 —— 底座将缺少该上下文，本阶段按降级处理（不静默盲建）。",
                              "[warn] 已批准文档 output/demo-architecture.md 读出为空 —— 底座将缺少该上下文，本阶段按降级处理（不静默盲建）。"}));
}

// ---- run and phase-timing logs -------------------------------------------------

TEST_F(CoreOpsTest, RunRecordIsOneCompactLineWithEveryKeyInOrder) {
  auto runner = make_runner(root(), log_);
  // The quotes and the line break have to be escaped, or one record would spread over two lines
  // and the count of two below would be wrong.
  runner.requirement = "Build \"todo\"\nwith login";
  append_run_record(runner, Phase::Delivery, true, 7);
  runner.design_system = "glass-aurora";  // the user's choice is recorded with the run
  append_run_record(runner, Phase::Backend, false, 0);
  const auto lines = file_lines(root() / ".tolvar/runs.jsonl");
  ASSERT_EQ(lines.size(), 2U);
  // The keys stand in alphabetical order, which puts the changing timestamp last. What comes
  // before it can be compared as a fixed prefix, and after it only the ending is checked.
  const std::string prefix =
      R"({"artifact_count":7,"backend":"claude-code","design_system":"","final_phase":"delivery","quality_passed":true,"requirement":"Build \"todo\"\nwith login","slug":"demo","timestamp":")";
  EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("Z\"}"));
  const auto second = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(second["final_phase"], "backend");
  EXPECT_EQ(second["quality_passed"], false);
  EXPECT_EQ(second["artifact_count"], 0);
  EXPECT_EQ(second["design_system"], "glass-aurora");
  EXPECT_TRUE(log_.all().empty());
}

TEST_F(CoreOpsTest, PhaseTimingLineAndItsProgressLine) {
  const auto runner = make_runner(root(), log_);
  // A fixed start makes the durations exact. Its own value does not matter, as only the difference
  // to the end is used.
  const auto start = std::chrono::steady_clock::time_point(std::chrono::hours(5));
  append_phase_timing_at(runner, Phase::Docs, start, start + std::chrono::milliseconds(83412));
  // The log cuts 59999 microseconds down to 59 whole milliseconds, while the progress line rounds
  // the same time up to 0.1 seconds.
  append_phase_timing_at(runner, Phase::Spec, start, start + std::chrono::microseconds(59999));
  // An end before the start counts as zero, not as a negative or wrapped-around time.
  append_phase_timing_at(runner, Phase::Quality, start, start - std::chrono::seconds(1));
  const auto lines = file_lines(root() / ".tolvar/phase-timing.jsonl");
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_TRUE(lines[0].starts_with(R"({"elapsed_ms":83412,"phase":"docs","slug":"demo","timestamp":")")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(R"({"elapsed_ms":59,"phase":"spec",)")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with(R"({"elapsed_ms":0,"phase":"quality",)")) << lines[2];
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"[time] docs 完成，用时 83.4 秒", "[time] spec 完成，用时 0.1 秒",
                                                    "[time] quality 完成，用时 0.0 秒"}));
}

TEST_F(CoreOpsTest, LogsThatCannotBeWrittenAreDroppedButTimingIsStillShown) {
  write_file(root() / ".tolvar", "plain file");
  const auto runner = make_runner(root(), log_);
  // Neither call throws. The run record leaves no trace at all, while the timing still reaches the
  // user, so exactly one line is expected.
  append_run_record(runner, Phase::Quality, false, 0);
  append_phase_timing(runner, Phase::Backend, std::chrono::steady_clock::now());
  EXPECT_EQ(read_file(root() / ".tolvar"), "plain file");
  ASSERT_EQ(log_.lines().size(), 1U);
  // The time is measured with the real clock here, so only the fixed start of the line can be
  // compared.
  EXPECT_TRUE(log_.lines()[0].starts_with("[time] backend 完成，用时 ")) << log_.lines()[0];
}

TEST(RunLogs, ArtifactCountSumsEveryPhase) {
  // The middle outcome has no artifacts and adds nothing: 2 + 0 + 3 = 5.
  std::vector<PhaseOutcome> outcomes(3);
  outcomes[0].artifacts = {"a", "b"};
  outcomes[2].artifacts = {"c", "d", "e"};
  EXPECT_EQ(artifact_count(outcomes), 5U);
  EXPECT_EQ(artifact_count({}), 0U);
}

// ---- output helpers -------------------------------------------------------------

TEST(GovernanceDefects, FencedBlocksAreCheckedOneDefectPerBlock) {
  const governance::GovernancePolicy policy;
  const std::string risky = "eval(userInput);";
  const std::vector<std::string> risky_lines{risky};
  // Lines of an indented block keep their two spaces when they are handed on, so the expected
  // defect is built from indented lines too.
  const std::vector<std::string> indented_lines{"  " + risky, "  const a = 1;"};
  // Expected texts come from govern_code_block itself, called with the tag and lines a block
  // should be reduced to. The cases thus pin how blocks are found and split, not how a defect is
  // worded. If no defect comes back, the check fails and an empty string is used, so the remaining
  // cases still run.
  const auto defect_for = [&](std::string_view tag, const std::vector<std::string>& lines) {
    const auto defect = phases::govern_code_block(tag, lines, policy, false);
    EXPECT_TRUE(defect.has_value()) << tag;
    return defect.value_or(std::string());
  };
  const std::string d_ts = defect_for("ts", risky_lines);
  const std::string d_js = defect_for("js", risky_lines);
  const std::string d_python = defect_for("python", std::vector<std::string>(1, "print(1)"));
  const std::string d_typescript = defect_for("typescript", risky_lines);
  const std::string d_indented = defect_for("ts", indented_lines);
  const std::vector<std::string> none;

  struct Case {
    std::string name;
    std::string document;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, const std::string& document, const std::vector<std::string>& expected) {
    cases.push_back(Case{name, document, expected});
  };
  add("indented ts block", "intro\n  ```ts\n  " + risky + "\n  const a = 1;\n  ```\nafter\n",
      std::vector<std::string>(1, d_indented));
  // The tag is part of the defect text, so this case needs the defect made with "typescript" and
  // not the one for "ts".
  add("capital tag is lowered", "```TypeScript\n" + risky + "\n```\n", std::vector<std::string>(1, d_typescript));
  add("bare fence", "```\n" + risky + "\n```\n", none);
  add("text, bash, json, yaml",
      "```text\n" + risky + "\n```\n```bash\n" + risky + "\n```\n```json\n" + risky + "\n```\n```yaml\n" + risky +
          "\n```\n",
      none);
  // A block that the document never closes is still checked, with the lines up to the end.
  add("open block at the end", "```js\n" + risky, std::vector<std::string>(1, d_js));
  add("opening fence at the very end", "text\n```js\n", none);
  // Inside an open block a fence line closes it even when it carries a tag. "```js" therefore ends
  // the py block, and the risky line after it is plain text.
  add("closing fence opens nothing", "```py\nx = 1\n```js\n" + risky + "\n", none);
  std::vector<std::string> two_blocks(1, d_js);
  two_blocks.push_back(d_python);
  add("two blocks in order", "```js\n" + risky + "\n```\n\n```python\nprint(1)\n```\n", two_blocks);
  // Two risky lines give the same single defect as one, so a further finding of this kind does not
  // show in the text.
  add("several findings in one block", "```ts\n" + risky + "\n" + risky + "\n```\n",
      std::vector<std::string>(1, d_ts));
  // The carriage returns are gone before the check: the result equals the one for the same block
  // with plain line feeds.
  add("crlf line endings", "```ts\r\n" + risky + "\r\n```\r\n", std::vector<std::string>(1, d_ts));
  for (const auto& c : cases) EXPECT_EQ(governance_defects(c.document, policy, false), c.expected) << c.name;
  EXPECT_EQ(fenced_block_violations("```ts\n" + risky + "\n```\n", policy, false), std::vector<std::string>(1, d_ts));
  EXPECT_NE(d_typescript.find("```typescript block: "), std::string::npos);
}

TEST(GovernanceDefects, FenceLanguageTag) {
  EXPECT_EQ(fence_language("   ```TypeScript  "), "typescript");
  // Backticks are removed in whole threes: six leave "js", while of four one stays behind and
  // gives "`ts".
  EXPECT_EQ(fence_language("``````js"), "js");
  EXPECT_EQ(fence_language("````ts"), "`ts");
  EXPECT_EQ(fence_language("```"), "");
}

TEST_F(CoreOpsTest, EffectiveRequirementAppendsTheClarificationAnswers) {
  const auto runner = make_runner(root(), log_);
  EXPECT_EQ(effective_requirement(runner), "Build a todo app with login");
  // Answers of nothing but white space count as no answers, and no empty heading is appended.
  write_file(root() / "output/demo-clarify-answers.md", "\n  \n\n");
  EXPECT_EQ(effective_requirement(runner), "Build a todo app with login");
  // The outer line feeds are trimmed from the answers before they are joined under the heading.
  write_file(root() / "output/demo-clarify-answers.md", "\n用 PostgreSQL 存数据\n");
  EXPECT_EQ(effective_requirement(runner), "Build a todo app with login\n\n## 用户澄清回答\n\n用 PostgreSQL 存数据");
  // 0xc3 must be followed by a continuation byte and 0x28 is none, so the file is not valid UTF-8
  // and is ignored.
  write_file(root() / "output/demo-clarify-answers.md", std::string("\xc3\x28", 2));
  EXPECT_EQ(effective_requirement(runner), "Build a todo app with login");
}

TEST_F(CoreOpsTest, TeamVerdictIsCleanedIntoOneLedgerLine) {
  const auto runner = make_runner(root(), log_);
  // The two lists hold blocking and advisory findings. Blank and empty entries are dropped, so of
  // the two in each list one is counted.
  record_team_verdict(runner, "docs", 1, "tech-lead", false, {"  ", " fix auth flow "}, {"", "add rate limits"});
  const auto lines = file_lines(root() / ".tolvar/team-ledger.jsonl");
  ASSERT_EQ(lines.size(), 1U);
  const auto row = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(row["phase"], "docs");
  EXPECT_EQ(row["round"], 1);
  EXPECT_EQ(row["role"], "tech-lead");
  EXPECT_EQ(row["accepts"], false);
  // The ledger keeps how many findings of each kind remained after cleaning.
  EXPECT_EQ(row["blocking"], 1);
  EXPECT_EQ(row["advisory"], 1);
  EXPECT_EQ(row["evidence"], 0);
}

class BranchIsolationTest : public CoreOpsTest {
 protected:
  // Runs one git command in the project and expects exit code 0, showing the error output
  // otherwise. ASSERT_* needs a function that returns void, and it leaves only this helper, so the
  // calling test goes on after a failure.
  void git(const std::vector<std::string>& args) {
    const auto result = phases::git_command(root(), args);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->exit_code, 0) << result->err;
  }
};

TEST_F(BranchIsolationTest, OutsideARepositoryNothingHappens) {
  const auto runner = make_runner(root(), log_);
  note_branch_isolated(runner);
  EXPECT_TRUE(log_.all().empty());
  EXPECT_FALSE(fs::exists(root() / ".git"));
}

TEST_F(BranchIsolationTest, CleanRepositoryMovesToTheRunBranchAndSaysSo) {
  // Naming the branch keeps the test independent of the machine's default, since the expected line
  // mentions main.
  git({"init", "-q", "-b", "main"});
  // Identity and signing are set in this repository alone, so the commit works on a machine with
  // no git settings or with signing switched on.
  git({"config", "user.email", "dev@example.test"});
  git({"config", "user.name", "Dev"});
  git({"config", "commit.gpgsign", "false"});
  write_file(root() / "README.md", "hello\n");
  git({"add", "README.md"});
  git({"commit", "-q", "--no-verify", "-m", "first"});

  const auto runner = make_runner(root(), log_);
  note_branch_isolated(runner);
  EXPECT_EQ(phases::current_branch(root()), "tolvar/demo");
  EXPECT_EQ(log_.lines(), std::vector<std::string>{i18n::t_args("trust.branch_isolated", {"tolvar/demo", "main"})});
  // Already on the run branch: nothing more to say.
  note_branch_isolated(runner);
  EXPECT_EQ(log_.lines().size(), 1U);
}

TEST_F(CoreOpsTest, DevelopmentErrorsNoteSaysHowManyWereRecorded) {
  const auto runner = make_runner(root(), log_);
  int calls = 0;
  // Makes recorders that return a chosen count. `answer` is copied into the inner function, which
  // outlives this call, while `calls` is shared by reference to count the uses.
  const auto recorder = [&](std::size_t answer) -> DevErrorRecorder {
    return [&calls, answer](const fs::path&, const std::vector<std::string>&, std::string_view, std::string_view) {
      ++calls;
      return answer;
    };
  };
  record_dev_errors_note_with(runner, {}, recorder(3));
  EXPECT_EQ(calls, 0);
  record_dev_errors_note_with(runner, {"TS2304"}, recorder(0));
  EXPECT_TRUE(log_.all().empty());
  record_dev_errors_note_with(runner, {"TS2304", "ENOENT"}, recorder(2));
  // An exception from the recorder is swallowed and gives no line. This recorder does not touch
  // `calls`, so the count stays at two.
  record_dev_errors_note_with(runner, {"boom"}, [](const fs::path&, const std::vector<std::string>&, std::string_view,
                                                   std::string_view) -> std::size_t { throw std::runtime_error("x"); });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"[learned] 识别并记录了 2 条开发踩坑，已写入知识库 — 下次遇到同类问题会提前规避。"});
  // The runner's own note records into the project's pitfall store: a line
  // that is no error is passed over, a real one becomes a pitfall.
  record_dev_errors_note(runner, {"TS2304"});
  EXPECT_EQ(log_.lines().size(), 1U);
  record_dev_errors_note(runner, {"Error: Cannot find module 'left-pad'"});
  EXPECT_EQ(log_.lines().back(), "[learned] 识别并记录了 1 条开发踩坑，已写入知识库 — 下次遇到同类问题会提前规避。");
  const auto pitfalls = learning::read_raw_lessons(root(), learning::kDevErrorsStore);
  ASSERT_EQ(pitfalls.size(), 1U);
  // The signature ends in the module name taken from the message, without its quotes.
  EXPECT_EQ(pitfalls[0].signature, "dependency/module-not-found/left-pad");
}

// ---- degraded phases -----------------------------------------------------------------

TEST_F(CoreOpsTest, DegradedDocsPhaseIsMarkedWarnedAndPublishedInOrder) {
  const auto runner = make_runner(root(), log_);
  PhaseOutcome outcome;
  outcome.phase = Phase::Docs;
  outcome.gate = Gate::DocsConfirm;
  // The artifacts are real files in an existing folder, so a marker can be written next to each
  // one.
  for (const auto* kind : {"prd", "architecture", "uiux"}) {
    const auto path = root() / "output" / (std::string("demo-") + kind + ".md");
    write_file(path, "# template\n");
    outcome.artifacts.push_back(path);
  }
  const auto result = mark_phase_degraded(runner, Phase::Docs, outcome, true);
  EXPECT_TRUE(result.degraded);
  // The markers are not added to the artifact list, which comes back as it went in.
  EXPECT_EQ(result.artifacts, outcome.artifacts);

  const std::string marker =
      "DEGRADED FALLBACK — phase `docs` ran while the base was offline/empty.\n"
      "This artifact is the OFFLINE PLACEHOLDER TEMPLATE, not real base output.\n"
      "Re-run this phase (/redo) once the base is reachable to replace it.\n";
  for (const auto& artifact : outcome.artifacts) EXPECT_EQ(read_file(artifact.string() + ".DEGRADED"), marker);

  // The order is part of the contract: the warning, then the artifacts, the completed phase and
  // last the gate, so a listener has the warning before the gate opens.
  std::vector<events::EngineEvent> expected{events::Log{
      "[WARN][降级] docs 阶段：底座离线/返回空，**未生成真实产物** —— 当前 output 里的是离线占位骨架模板，不是底座真实交付。"
      "请用 /doctor 排查底座，修好后用 /redo 重跑本阶段拿真实产物。在那之前请勿把本阶段当成已完成。"}};
  for (const auto& artifact : outcome.artifacts)
    expected.push_back(events::ArtifactWritten{artifact.string(), 0, Phase::Docs});
  expected.push_back(events::PhaseCompleted{Phase::Docs});
  expected.push_back(events::GateOpened{Gate::DocsConfirm, state::GateChoice::standard(Gate::DocsConfirm)});
  EXPECT_EQ(log_.all(), expected);
  EXPECT_EQ(runner.degraded->snapshot(), std::vector<std::string>{"docs"});
}

TEST_F(CoreOpsTest, RealPhaseIsPublishedWithoutMarkersOrWarning) {
  const auto runner = make_runner(root(), log_);
  PhaseOutcome outcome;
  outcome.phase = Phase::Research;
  outcome.degraded = true;  // whatever came in, the flag given decides
  outcome.gate = Gate::Clarify;
  outcome.artifacts = {root() / "output/demo-research.md"};
  write_file(outcome.artifacts[0], "# research\n");
  const auto result = mark_phase_degraded(runner, Phase::Research, outcome, false);
  EXPECT_FALSE(result.degraded);
  EXPECT_FALSE(fs::exists(root() / "output/demo-research.md.DEGRADED"));
  // The clarify gate opens without a choice, unlike the docs gate above, which brings its standard
  // one.
  EXPECT_EQ(log_.all(), (std::vector<events::EngineEvent>{
                            events::ArtifactWritten{outcome.artifacts[0].string(), 0, Phase::Research},
                            events::PhaseCompleted{Phase::Research}, events::GateOpened{Gate::Clarify, std::nullopt}}));
  EXPECT_TRUE(runner.degraded->snapshot().empty());
}

TEST_F(CoreOpsTest, MarkerNamesFollowTheArtifactsExtension) {
  const auto runner = make_runner(root(), log_);
  PhaseOutcome outcome;
  // By the rules of std::filesystem neither `Makefile` nor `.env` has an extension, so ".out" is
  // put in before ".DEGRADED". `bundle.tar.gz` has one and just gets the suffix appended.
  outcome.artifacts = {root() / "Makefile", root() / "output/bundle.tar.gz", root() / ".env",
                       root() / "missing-dir/notes.md"};
  // This is the only artifact that exists on disk. Makefile and .env are never created, and their
  // markers are written all the same.
  write_file(root() / "output/bundle.tar.gz", "x");
  const auto result = mark_phase_degraded(runner, Phase::Frontend, outcome, true);
  EXPECT_TRUE(fs::is_regular_file(root() / "Makefile.out.DEGRADED"));
  EXPECT_TRUE(fs::is_regular_file(root() / "output/bundle.tar.gz.DEGRADED"));
  EXPECT_TRUE(fs::is_regular_file(root() / ".env.out.DEGRADED"));
  // A marker whose folder is missing is skipped quietly; the other events still go out.
  EXPECT_FALSE(fs::exists(root() / "missing-dir"));
  EXPECT_EQ(log_.of<events::ArtifactWritten>().size(), 4U);
  EXPECT_EQ(log_.of<events::PhaseCompleted>().size(), 1U);
  EXPECT_TRUE(log_.of<events::GateOpened>().empty());
  EXPECT_TRUE(result.degraded);
}

TEST_F(CoreOpsTest, SummaryNamesEveryDegradedPhaseInMarkingOrder) {
  const auto runner = make_runner(root(), log_);
  report_degraded_phases(runner);
  EXPECT_TRUE(log_.all().empty());

  mark_phase_degraded(runner, Phase::Docs, {}, true);
  // Called with false, this marking sends no warning and adds nothing to the list.
  mark_phase_degraded(runner, Phase::Spec, {}, false);
  mark_phase_degraded(runner, Phase::Frontend, {}, true);
  // Docs is marked twice and stays in the list twice: the summary counts markings, here 3, and not
  // distinct phases.
  mark_phase_degraded(runner, Phase::Docs, {}, true);
  report_degraded_phases(runner);
  report_degraded_phases(runner);  // reading the list does not clear it
  const auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 5U);
  const std::string summary =
      "[WARN][降级] 本次有 3 个阶段因底座离线只产出了占位模板（非真实交付）：docs / frontend / docs。这些阶段的 output "
      "文件旁有 .DEGRADED 标记。请勿据此验收 —— 修好底座后用 /redo 重跑以拿到真实产物。";
  EXPECT_EQ(lines[3], summary);
  EXPECT_EQ(lines[4], summary);
}

// ---- wait helpers ----------------------------------------------------------------

TEST(WaitTicker, LongWorkShowsElapsedTimeThenClears) {
  test_support::Watchdog watchdog;
  EventLog log;
  AgentRunner runner;
  runner.events = log.sink();
  ManualClock clock;
  // The work moves the clock itself, so the test need not wait in real time. Heartbeats come after
  // 3 seconds and then every 7, at 0:03 and 0:10. The last 2 seconds reach only 0:12, short of the
  // next one at 0:17, so no third heartbeat appears.
  const std::function<int(std::stop_token)> work = [&](std::stop_token) {
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(clock.settle());
    clock.advance(std::chrono::seconds(7));
    EXPECT_TRUE(clock.settle());
    clock.advance(std::chrono::seconds(2));
    return 42;
  };
  EXPECT_EQ(with_wait_ticker<int>(runner, "构建向量索引", work, {}, {}, clock), 42);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[wait] 正在构建向量索引…"});
  EXPECT_EQ(log.statuses(), (std::vector<std::optional<std::string>>{
                                "构建向量索引 仍在进行（已 0:03）— 底座在后台干活，请稍候",
                                "构建向量索引 仍在进行（已 0:10）— 底座在后台干活，请稍候", std::nullopt}));
}

TEST(WaitTicker, WorkThatCountsItsProgressShowsTheCount) {
  test_support::Watchdog watchdog;
  EventLog log;
  AgentRunner runner;
  runner.events = log.sink();
  ManualClock clock;
  // Atomic because the work writes it while the ticker may read it through `note` on another
  // thread.
  std::atomic<int> done{0};
  const std::function<int(std::stop_token)> work = [&](std::stop_token) {
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(clock.settle());
    done = 40;
    clock.advance(std::chrono::seconds(7));
    EXPECT_TRUE(clock.settle());
    return 1;
  };
  // An empty note leaves the default ending of the status in place. Once 40 blocks are done, the
  // note replaces that ending, as the second heartbeat shows.
  const ProgressNote note = [&] { return done == 0 ? std::string() : "已嵌入 " + std::to_string(done) + "/90 块"; };
  EXPECT_EQ(with_wait_ticker<int>(runner, "构建知识向量库", work, {}, {}, clock, note), 1);
  EXPECT_EQ(log.statuses(), (std::vector<std::optional<std::string>>{
                                "构建知识向量库 仍在进行（已 0:03）— 底座在后台干活，请稍候",
                                "构建知识向量库 仍在进行（已 0:10）— 已嵌入 40/90 块", std::nullopt}));
}

TEST(WaitTicker, UnannouncedWaitOfSeventyFiveSeconds) {
  test_support::Watchdog watchdog;
  EventLog log;
  ManualClock clock;
  const std::function<std::string(std::stop_token)> work = [&](std::stop_token) {
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(clock.settle());
    // Ten steps of 7 after the first 3 end at 73 seconds, shown as 1:13. That makes 11 heartbeats,
    // and the clearing entry brings the list to 12.
    for (int i = 0; i < 10; ++i) {
      clock.advance(std::chrono::seconds(7));
      EXPECT_TRUE(clock.settle());
    }
    clock.advance(std::chrono::seconds(2));
    return std::string("reviewed");
  };
  EXPECT_EQ(wait_with_heartbeat<std::string>(log.sink(), "角色团队交叉评审文档（并行）", false, work, {}, {}, clock),
            "reviewed");
  EXPECT_TRUE(log.lines().empty());
  const auto statuses = log.statuses();
  ASSERT_EQ(statuses.size(), 12U);
  EXPECT_EQ(statuses[1], "角色团队交叉评审文档（并行） 仍在进行（已 0:10）— 底座在后台干活，请稍候");
  EXPECT_EQ(statuses[10], "角色团队交叉评审文档（并行） 仍在进行（已 1:13）— 底座在后台干活，请稍候");
  EXPECT_EQ(statuses[11], std::nullopt);
}

TEST(WaitTicker, QuickWorkOnlyClearsAndFailuresPassThrough) {
  EventLog log;
  const std::function<int(std::stop_token)> quick = [](std::stop_token) { return 7; };
  // No manual clock is passed. The work returns at once, before the first heartbeat is due, so
  // only the clearing entry is left.
  EXPECT_EQ(wait_with_heartbeat<int>(log.sink(), "评审", true, quick), 7);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[wait] 正在评审…"});
  EXPECT_EQ(log.statuses(), std::vector<std::optional<std::string>>{std::nullopt});

  EventLog failing_log;
  const std::function<int(std::stop_token)> failing = [](std::stop_token) -> int { throw Error("review failed"); };
  // The status is cleared even though the work throws, so a failed step leaves no stale heartbeat
  // on display.
  EXPECT_THROW(wait_with_heartbeat<int>(failing_log.sink(), "评审", false, failing), Error);
  EXPECT_EQ(failing_log.statuses(), std::vector<std::optional<std::string>>{std::nullopt});
}

TEST(WaitBudget, WorkPastItsBudgetIsStoppedAndDropped) {
  test_support::Watchdog watchdog;
  ManualClock clock;
  bool saw_stop = false;
  const std::function<int(std::stop_token)> slow = [&](std::stop_token own) {
    // This is one second past the budget of 60. The wait below has a condition that never holds,
    // so it ends only through a stop request on the step's own token; a budget that sent none
    // would leave the work hanging.
    clock.advance(std::chrono::seconds(61));
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, own, [] { return false; });
    saw_stop = own.stop_requested();
    return 1;
  };
  EXPECT_EQ(with_budget<int>(std::chrono::seconds(60), slow, {}, clock), std::nullopt);
  // The work's return value 1 came too late and is dropped. Reading `saw_stop` here relies on the
  // work having ended before with_budget returns.
  EXPECT_TRUE(saw_stop);

  const std::function<int(std::stop_token)> fast = [](std::stop_token) { return 5; };
  EXPECT_EQ(with_budget<int>(std::chrono::seconds(60), fast), 5);
  // A budget too large for the clock never overflows into an instant time-out.
  EXPECT_EQ(with_budget<int>(std::chrono::seconds::max(), fast), 5);
}

TEST(WaitBudget, CallersStopEndsTheStepWithNothing) {
  test_support::Watchdog watchdog;
  std::stop_source stop;
  std::atomic<bool> started{false};
  const std::function<int(std::stop_token)> slow = [&](std::stop_token own) -> int {
    started = true;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, own, [] { return false; });
    // A cancelled error that follows the caller's stop becomes an empty result and does not reach
    // the test as an exception.
    throw runtime::RuntimeError::cancelled("stopped");
  };
  // Waits until the work has begun, so the stop hits a running step and not one that has yet to
  // start. Declared after `stop` and `started`, the thread is joined before they are destroyed.
  std::jthread stopper([&] {
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.request_stop();
  });
  // The budget of 600 seconds is far off, so it is the caller's stop that ends the step.
  EXPECT_EQ(with_budget<int>(std::chrono::seconds(600), slow, stop.get_token()), std::nullopt);
}

}  // namespace
}  // namespace tolvar::agent::pipeline
