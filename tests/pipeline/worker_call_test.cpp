/*
 * Checks how the system text for a pipeline phase is put together and how the worker's call to the
 * runtime behaves, using scripted runtimes in place of a real one. Assembly tests hand marker or
 * empty block sources to assemble_phase_system and compare the text. Call tests go through
 * run_phase_worker_with, or run_phase_worker for the default sources, and then inspect the traces:
 * requests the runtime received, events in the log, captured warnings and the usage file. The
 * fixture holds those traces for a whole test, so a test that loops over cases needs a fresh log
 * per case or a count taken beforehand.
 */
#include "agent/pipeline/worker_call.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/adopt/source_index.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/state/log.hpp"
#include "core/text.hpp"
#include "pipeline_support.hpp"
#include "i18n/catalog.hpp"
#include "knowledge/chunking.hpp"
#include "knowledge/index_file.hpp"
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
using state::Phase;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::ScopedLang;
using test_support::write_file;
using tolvar::testing::ScriptedRuntime;

// Counts overlapping matches, because the search resumes one character after the last hit: "aa" is
// found twice in "aaa". The needle must not be empty, since an empty one matches at each position
// and at the end.
std::size_t count_of(const std::string& haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Block sources that answer with recognisable markers.
WorkerContextSources marker_sources(std::vector<std::string>* queries = nullptr) {
  // The lambda below keeps the raw queries pointer, so the vector must outlive the returned
  // sources. Null means that queries are not recorded.
  WorkerContextSources sources;
  sources.lessons = [](const fs::path&, std::string_view) { return std::string("LESSONS"); };
  sources.skills = [](const fs::path&, const fs::path&, std::string_view) { return std::string("SKILLS"); };
  sources.design_contract = [](const AgentRunner&, Phase) { return std::string("DESIGN"); };
  sources.mcp_tools = [](const fs::path&) { return std::string("MCP"); };
  sources.source_hits = [queries](const fs::path&, std::string_view query,
                                  std::size_t k) -> std::optional<std::vector<SourceHit>> {
    // Query and requested hit count are joined into one string, so a test can check both with a
    // single comparison, as in "some text#4".
    if (queries) queries->push_back(std::string(query) + "#" + std::to_string(k));
    return std::vector<SourceHit>{{"src/app.ts", "export const app = 1;"}};
  };
  return sources;
}

// Leaves the assembled text free of source blocks, so a test can compare the system text exactly.
// The source lookup answers nullopt rather than an empty list, which stands for a project that has
// no index.
WorkerContextSources empty_sources() {
  WorkerContextSources sources;
  sources.lessons = [](const fs::path&, std::string_view) { return std::string(); };
  sources.skills = [](const fs::path&, const fs::path&, std::string_view) { return std::string(); };
  sources.design_contract = [](const AgentRunner&, Phase) { return std::string(); };
  sources.mcp_tools = [](const fs::path&) { return std::string(); };
  sources.source_hits = [](const fs::path&, std::string_view, std::size_t) -> std::optional<std::vector<SourceHit>> {
    return std::nullopt;
  };
  return sources;
}

class WorkerCallTest : public ::testing::Test {
 protected:
  // The listed variables are cleared for the test so that settings of the machine running it
  // cannot change token limits or the goal text. The language is fixed because many expectations
  // compare whole Chinese messages.
  WorkerCallTest()
      : project_({.cleared = {"TOLVAR_KNOWLEDGE_DIR", "TOLVAR_MAX_TOKENS", "TOLVAR_NO_GOAL_MODE"}}),
        lang_(i18n::Lang::ZhCn) {
    // Installed in the constructor body, when the mutex and the vector that the lambda reaches
    // through this already exist.
    previous_sink_ = state::set_warning_sink([this](std::string_view target, std::string_view message,
                                                    const state::LogFields& fields) {
      std::lock_guard lock(warnings_mutex_);
      warnings_.push_back({std::string(target), std::string(message), fields});
    });
  }
  // The destructor body runs before the members are destroyed, so the old sink is back in place
  // before warnings_ and its mutex go away.
  ~WorkerCallTest() override { state::set_warning_sink(std::move(previous_sink_)); }

  const fs::path& root() const { return project_.root(); }
  // Lies under the temporary project's home. Tests read one line per recorded call from it, and
  // take its absence as proof that nothing was recorded.
  fs::path usage_log() const { return project_.home() / ".tolvar" / "usage.jsonl"; }

  struct Warning {
    std::string target;
    std::string message;
    state::LogFields fields;
  };
  // Returns a copy made under the lock, so the caller can index and compare it while the sink may
  // still be appending.
  std::vector<Warning> warnings() {
    std::lock_guard lock(warnings_mutex_);
    return warnings_;
  }

  std::optional<std::string> call(const runtime::Runtime& runtime, Phase phase, WorkerCallOptions options = {},
                                  std::stop_token stop = {}) {
    // The lessons source alone decides whether the caller supplied sources. Options that set
    // another source but leave lessons empty lose it here, so a test with its own sources has to
    // fill in lessons as well.
    if (!options.sources.lessons) options.sources = empty_sources();
    auto runner = make_runner(root(), log_);
    return run_phase_worker_with("SYSTEM", "USER", runner, runtime, phase, stop, options);
  }

  // Declared first, so it is constructed before the other members and destroyed after them, which
  // keeps it alive during their teardown too.
  test_support::Watchdog watchdog_;
  tolvar::testing::TempProject project_;
  ScopedLang lang_;
  EventLog log_;
  std::mutex warnings_mutex_;
  std::vector<Warning> warnings_;
  state::WarningSink previous_sink_;
};

// ---- assembly of the system text -------------------------------------------

TEST(AppendBlock, BlankBlocksAddNothingNotEvenTheSeparator) {
  std::string system = "BASE";
  append_block(system, "");
  append_block(system, " \n\t \n");
  EXPECT_EQ(system, "BASE");
  // A block that is not blank goes in untouched after a two-newline separator: its leading spaces
  // and its trailing newline both survive.
  append_block(system, "  kept as produced\n");
  EXPECT_EQ(system, "BASE\n\n  kept as produced\n");
}

// Pins the exact text for one phase, separators included. The design block is missing on purpose:
// its source would answer, but the Spec phase does not ask for it.
TEST_F(WorkerCallTest, SpecPromptCarriesEveryBlockInOrderWithRetrievedCode) {
  write_file(root() / "output/demo-contract.md", "# Contract\n\nGET /todos\n");
  std::vector<std::string> queries;
  auto runner = make_runner(root(), log_);
  runner.brownfield = true;
  const std::string system = assemble_phase_system("SYSTEM", runner, Phase::Spec, marker_sources(&queries));
  // Three newlines follow the contract: one ends the file itself and two are the separator, which
  // shows that the file's text is not trimmed before it is added.
  const std::string expected =
      "SYSTEM\n\nLESSONS\n\nSKILLS\n\nMCP\n\n"
      "## Approved Pipeline Contract (BINDING - build exactly to this)\n\n# Contract\n\nGET /todos\n\n\n" +
      brownfield_block({{"src/app.ts", "export const app = 1;"}});
  EXPECT_EQ(system, expected);
  // The search text is the runner's requirement, and 4 is the number of hits asked for. One entry
  // means the index is searched once per assembly.
  EXPECT_EQ(queries, std::vector<std::string>{"Build a todo app with login#4"});
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"[wait] 正在加载并检索项目源码索引（为底座注入真实代码上下文）…"});
}

// Table of which phase gets which block. Each case is checked both ways: the listed markers must
// appear in the given order, and the remaining ones from the full list must be absent. When a
// block is added, it belongs in that full list as well, or its absence elsewhere goes unchecked.
TEST_F(WorkerCallTest, EachPhaseGetsItsOwnBlocks) {
  write_file(root() / "output/demo-contract.md", "CONTRACT-TEXT");
  struct Case {
    Phase phase;
    std::vector<std::string> present;  // in this order
    bool retrieval;
  };
  const std::vector<std::string> all{"LESSONS", "SKILLS", "DESIGN", "MCP", "CONTRACT-TEXT", "Brownfield project",
                                     "Relevant existing code"};
  const std::vector<Case> cases{
      {Phase::Research, {"LESSONS", "MCP"}, false},
      {Phase::Docs, {"LESSONS", "DESIGN", "MCP"}, false},
      {Phase::Spec, {"LESSONS", "SKILLS", "MCP", "CONTRACT-TEXT", "Brownfield project", "Relevant existing code"}, true},
      {Phase::Frontend, {"LESSONS", "SKILLS", "DESIGN", "MCP", "CONTRACT-TEXT", "Brownfield project"}, false},
      {Phase::Backend,
       {"LESSONS", "SKILLS", "MCP", "CONTRACT-TEXT", "Brownfield project", "Relevant existing code"},
       true},
      {Phase::Quality, {"LESSONS", "MCP"}, false},
      {Phase::Delivery, {"LESSONS", "MCP", "CONTRACT-TEXT"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(state::phase_name(c.phase)));
    // A new log for each phase, because the count of notices at the end of the loop body is meant
    // per phase.
    EventLog log;
    auto runner = make_runner(root(), log);
    runner.brownfield = true;
    std::vector<std::string> queries;
    const std::string system = assemble_phase_system("SYSTEM", runner, c.phase, marker_sources(&queries));
    // Starting at 0 with a strict comparison works because the text opens with "SYSTEM", so no
    // block can begin at position 0.
    std::size_t last = 0;
    for (const auto& marker : c.present) {
      const auto at = system.find(marker);
      ASSERT_NE(at, std::string::npos) << marker;
      EXPECT_GT(at, last) << marker;
      last = at;
    }
    for (const auto& marker : all) {
      if (std::find(c.present.begin(), c.present.end(), marker) == c.present.end()) {
        EXPECT_EQ(system.find(marker), std::string::npos) << marker;
      }
    }
    // Retrieval and its waiting notice go together: a phase that searches sends exactly one
    // notice, and a phase that does not search stays silent.
    EXPECT_EQ(queries.size(), c.retrieval ? 1U : 0U);
    EXPECT_EQ(log.lines().size(), c.retrieval ? 1U : 0U);
  }
}

// Uses Backend because that phase does retrieve on an adopted project. With the flag off, the same
// sources give neither the rules nor a search, and the user sees no waiting notice.
TEST_F(WorkerCallTest, WithoutBrownfieldFlagNoRulesAndNoRetrieval) {
  std::vector<std::string> queries;
  auto runner = make_runner(root(), log_);
  const std::string system = assemble_phase_system("SYSTEM", runner, Phase::Backend, marker_sources(&queries));
  EXPECT_EQ(system.find("Brownfield"), std::string::npos);
  EXPECT_TRUE(queries.empty());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(WorkerCallTest, BlankOrMissingContractAndFailingSourcesAddNothing) {
  auto sources = empty_sources();
  // A source that throws must cost only its own block. The exception may not leave
  // assemble_phase_system, or one broken store would stop the phase.
  sources.lessons = [](const fs::path&, std::string_view) -> std::string { throw std::runtime_error("store broken"); };
  auto runner = make_runner(root(), log_);
  EXPECT_EQ(assemble_phase_system("SYSTEM", runner, Phase::Spec, sources), "SYSTEM");
  // The first assembly ran with no contract file at all. This one has a file holding only
  // whitespace, which must count as no contract and must not leave a bare heading behind.
  write_file(root() / "output/demo-contract.md", " \n\n\t\n");
  EXPECT_EQ(assemble_phase_system("SYSTEM", runner, Phase::Spec, sources), "SYSTEM");
}

TEST_F(WorkerCallTest, AdoptedProjectWithoutSourceIndexGetsTheRulesOnly) {
  auto runner = make_runner(root(), log_);
  runner.brownfield = true;
  const std::string system = assemble_phase_system("SYSTEM", runner, Phase::Spec, empty_sources());
  // With no index the block equals the one built from an empty hit list: the rules for working on
  // existing code still apply, without a heading for retrieved code.
  EXPECT_EQ(system, "SYSTEM\n\n" + brownfield_block({}));
  EXPECT_EQ(system.find("Relevant existing code"), std::string::npos);
  EXPECT_EQ(log_.lines().size(), 1U);  // the retrieval notice was sent before the index was looked for
}

TEST(BrownfieldBlock, SnippetsAreCutAndBlankOnesSkipped) {
  const std::string rules =
      "## Brownfield project (existing codebase — work INCREMENTALLY)\nThis workspace is an existing project adopted "
      "by the pipeline, NOT a blank scaffold.";
  EXPECT_TRUE(brownfield_block({}).starts_with(rules));
  // A list whose only snippet is blank gives the same text as an empty list, so the retrieval
  // heading cannot appear with nothing under it.
  EXPECT_EQ(brownfield_block({{"a.ts", "  \n "}}), brownfield_block({}));

  const std::string long_body(1000, 'x');
  const std::string block = brownfield_block({{"src/a.ts", long_body}, {"src/b.ts", "\n"}, {"src/c.ts", "c();"}});
  // The limit is 700 characters with the ellipsis included: 1000 characters of input become 699
  // plus one for the mark. The mark takes three bytes in UTF-8, so the limit counts characters
  // rather than bytes.
  const std::string cut = std::string(699, 'x') + "…";
  EXPECT_TRUE(block.ends_with("\n\n## Relevant existing code (retrieved from THIS repo — edit these, don't recreate)\n"
                              "\n### src/a.ts\n```\n" +
                              cut + "\n```\n\n### src/c.ts\n```\nc();\n```\n"))
      << block;
  // The blank snippet between two good ones loses its path heading as well as its body, and the
  // one after it is still shown.
  EXPECT_EQ(block.find("src/b.ts"), std::string::npos);
}

TEST(ContractBlock, LongContractIsCondensedToTheLimit) {
  std::string contract = "# Contract\n";
  // Sections 0 to 9 have 165 characters each (14 for the heading line, 151 for the body line) and
  // the other thirty have 166. With the 11 of the title that makes 6641 in all, which must stay
  // above kContractChars for the test to exercise condensing.
  for (int i = 0; i < 40; ++i) contract += "## Endpoint " + std::to_string(i) + "\n" + std::string(150, 'e') + "\n";
  const std::string block = contract_block(contract);
  const std::string heading = "## Approved Pipeline Contract (BINDING - build exactly to this)\n\n";
  ASSERT_TRUE(block.starts_with(heading));
  const std::string body = block.substr(heading.size());
  EXPECT_LE(text::char_count(body), kContractChars);
  // The limit applies to the text after the heading. The slack of 200 is larger than one section
  // of at most 166 characters, so dropping a section that does not fit passes, while throwing away
  // two needlessly would not.
  EXPECT_GT(text::char_count(body), kContractChars - 200);
  EXPECT_TRUE(body.starts_with("# Contract\n## Endpoint 0\n")) << body.substr(0, 100);
  EXPECT_TRUE(body.ends_with(std::string(150, 'e') + "\n")) << "whole sections are kept";
  // A contract under the limit passes through unchanged, and a blank one gives an empty block
  // without the heading, which append_block then skips.
  EXPECT_EQ(contract_block("short"), heading + "short");
  EXPECT_EQ(contract_block("\n \n"), "");
}

// ---- the goal text ------------------------------------------------------------

TEST_F(WorkerCallTest, GoalTextFollowsTheSwitchTheRuntimeAndThePhase) {
  // Three inputs decide the text. A null no_goal stands for an unset variable; persistent picks
  // between the "/goal" command and a plain sentence stating a multi-task goal; the phase selects
  // the wording and the documents named.
  struct Case {
    const char* no_goal;
    bool persistent;
    Phase phase;
    std::string expected_prefix;  // empty: unchanged
  };
  const std::string front_docs = "output/demo-uiux.md、output/demo-architecture.md、output/demo-execution-plan.md";
  const std::string back_docs = "output/demo-architecture.md、output/demo-execution-plan.md";
  // Of the values tried, only "1" switches the goal text off; "true" and "0" leave it on. Frontend
  // names the UI/UX document and Backend does not. Spec and Docs get no goal text even from a
  // runtime that supports persistent goals.
  const std::vector<Case> cases{
      {nullptr, true, Phase::Frontend, "/goal 完成「Build a todo app with login」的前端实现。这是已经梳理拆解好的需求 —— 严格按 " + front_docs + " 里确认的设计与任务清单逐项落地。做到**商业级"},
      {nullptr, false, Phase::Backend, "这是一个多任务目标:完成「Build a todo app with login」的后端实现。严格按 " + back_docs + " 里的设计与任务清单**逐条**实现。做到**商业级"},
      {"true", true, Phase::Backend, "/goal 完成「Build a todo app with login」的后端实现。"},
      {"0", false, Phase::Frontend, "这是一个多任务目标:完成「Build a todo app with login」的前端实现。"},
      {"1", true, Phase::Frontend, ""},
      {"1", false, Phase::Backend, ""},
      {nullptr, true, Phase::Spec, ""},
      {nullptr, true, Phase::Docs, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.no_goal ? c.no_goal : "unset") + " " + std::string(state::phase_name(c.phase)));
    ScopedEnv no_goal("TOLVAR_NO_GOAL_MODE", c.no_goal);
    ScriptedRuntime::Options options;
    options.capabilities.persistent_goal = c.persistent;
    const ScriptedRuntime runtime(std::vector<ScriptedRuntime::Rule>{}, options);
    auto runner = make_runner(root(), log_);
    // Padded on purpose: the expected prefixes quote the requirement without the surrounding
    // blanks, so with_goal_mode has to trim it.
    runner.requirement = "  Build a todo app with login\n";
    const std::string system = with_goal_mode("SYSTEM", runner, runtime, c.phase);
    if (c.expected_prefix.empty()) {
      EXPECT_EQ(system, "SYSTEM");
      continue;
    }
    EXPECT_TRUE(system.starts_with(c.expected_prefix)) << system;
    // The goal text stands in front of the system text, set off by a blank line. Either closing
    // sentence is accepted here, so this check does not tie a closing to a form.
    EXPECT_TRUE(system.ends_with("不要停下。\n\nSYSTEM") || system.ends_with("有没有遗漏。\n\nSYSTEM")) << system;
    EXPECT_EQ(count_of(system, "SYSTEM"), 1U);
  }
}

// ---- the call ----------------------------------------------------------------

TEST(WorkerRetry, BackOffDoublesAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Each row is base, attempt and the expected base × 2^attempt. For example 2^62 with attempt 2
  // would be 2^64, one more than the type can hold, so it saturates. Attempts of 64 and above need
  // handling of their own, because shifting a 64-bit value that far is undefined in C++. A base of
  // 0 stays 0 however large the attempt is.
  const std::vector<std::tuple<std::uint64_t, unsigned, std::uint64_t>> cases{
      {2000, 0, 2000}, {2000, 1, 4000}, {500, 0, 500}, {500, 1, 1000},     {1, 2, 4},
      {kMax, 1, kMax}, {1ULL << 62, 2, kMax}, {3, 64, kMax}, {3, 200, kMax}, {0, 70, 0}};
  for (const auto& [base, attempt, expected] : cases)
    EXPECT_EQ(backoff_delay_ms(base, attempt), expected) << base << " × 2^" << attempt;
}

TEST(WorkerRetry, TransientFailuresAreTimeOutsAndNamedOutages) {
  using runtime::RuntimeError;
  // A timeout counts by its kind; the other errors count by their message, whatever kind carries
  // it, so a config error that mentions a quota is transient too. Capital letters in the message
  // do not prevent a match.
  EXPECT_TRUE(is_transient_failure(RuntimeError::timeout("no reply", 30)));
  EXPECT_TRUE(is_transient_failure(RuntimeError::host_process("HTTP 503")));
  EXPECT_TRUE(is_transient_failure(RuntimeError::host_process("Rate Limit exceeded")));
  EXPECT_TRUE(is_transient_failure(RuntimeError::host_process("upstream: Connection Refused")));
  EXPECT_TRUE(is_transient_failure(RuntimeError::config("monthly quota used")));
  EXPECT_FALSE(is_transient_failure(RuntimeError::host_process("HTTP 404 not found")));
  EXPECT_FALSE(is_transient_failure(RuntimeError::parse("unexpected token")));
  EXPECT_FALSE(is_transient_failure(RuntimeError::host_process("exited with code 1")));
}

// Checks the whole visible course of a failing call: number of attempts, log lines in order, and
// the one structured warning. A transient failure gets three attempts with waits of 1 ms and 2 ms,
// the doubling of backoff_delay_ms; a permanent one gets a single attempt.
TEST_F(WorkerCallTest, FailuresAreRetriedOnlyWhenTransient) {
  struct Case {
    std::string name;
    ScriptedRuntime::Rule rule;
    bool flag;
    std::size_t attempts;
    std::string error;
    std::vector<std::string> lines;
  };
  // Expected once at the head of each list: retries announce themselves with their own lines and
  // do not repeat this notice.
  const std::string notice = "[docs] 正在生成文档：PRD、架构、UIUX 设计… 可能需要 30s-2min，请稍候…";
  // Each diagnosis advises the commands the UI's composer takes, for this phase.
  const std::string network = "疑似原因：网络不通或服务方不可用。检查网络 / 代理后，`/redo docs` 重跑。";
  const std::string missing = "疑似原因：底座 CLI 未安装或不在 PATH。用 `/doctor` 检查，装好底座后 `/redo docs`。";
  const std::string timeout = "疑似原因：底座耗时过长（任务大或网络慢）。先 `/redo docs`；若反复超时，简化需求或 `/doctor` 排查。";
  const std::string e503 = "host process: HTTP 503 Service Unavailable";
  const std::string e404 = "host process: HTTP 404 not found";
  const std::string etime = "timeout after 1s: no reply";
  ScriptedRuntime::Rule fail503;
  fail503.error = "HTTP 503 Service Unavailable";
  ScriptedRuntime::Rule fail404;
  fail404.error = "HTTP 404 not found";
  ScriptedRuntime::Rule time_out;
  time_out.timeout = true;
  const std::vector<Case> cases{
      {"503",
       fail503,
       false,
       3,
       e503,
       {notice, "[warn] 底座调用瞬时失败（docs 阶段：" + e503 + "），1ms 后重试 2/3…（" + network + "）",
        "[warn] 底座调用瞬时失败（docs 阶段：" + e503 + "），2ms 后重试 3/3…（" + network + "）",
        "[warn] docs 阶段：底座调用失败（" + e503 + "）—— 本阶段改用【离线骨架】占位（非真实生成）。" + network}},
      {"404", fail404, true, 1, e404,
       {notice, "[warn] docs 阶段：底座调用失败（" + e404 + "）—— 本阶段改用【离线骨架】占位（非真实生成）。" + missing}},
      {"timeout",
       time_out,
       false,
       3,
       etime,
       {notice, "[warn] 底座调用瞬时失败（docs 阶段：" + etime + "），1ms 后重试 2/3…（" + timeout + "）",
        "[warn] 底座调用瞬时失败（docs 阶段：" + etime + "），2ms 后重试 3/3…（" + timeout + "）",
        "[warn] docs 阶段：底座调用失败（" + etime + "）—— 本阶段改用【离线骨架】占位（非真实生成）。" + timeout}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventLog log;
    ScriptedRuntime::Options options;
    // The flag shows up only in the warning's runtime field: "openai" when set, "anthropic" when
    // not.
    options.runtime_flag = c.flag;
    const ScriptedRuntime runtime({c.rule}, options);
    auto runner = make_runner(root(), log);
    WorkerCallOptions call_options;
    call_options.sources = empty_sources();
    // The fixture's warnings add up over the loop, so the check below is on the difference.
    // Exactly one more is expected even after three attempts, since the warning belongs to the
    // final failure and not to each try.
    const auto warnings_before = warnings().size();
    EXPECT_EQ(run_phase_worker_with("SYSTEM", "USER", runner, runtime, Phase::Docs, {}, call_options), std::nullopt);
    EXPECT_EQ(runtime.requests().size(), c.attempts);
    EXPECT_EQ(log.lines(), c.lines);
    EXPECT_TRUE(log.of<events::HostOutput>().empty());
    const auto all_warnings = warnings();
    ASSERT_EQ(all_warnings.size(), warnings_before + 1);
    const auto& warning = all_warnings.back();
    EXPECT_EQ(warning.target, "tolvar_agent::runner");
    EXPECT_EQ(warning.message, "runtime call failed");
    EXPECT_EQ(warning.fields, (state::LogFields{{"runtime", c.flag ? "openai" : "anthropic"}, {"error", c.error}}));
  }
  // Covers the three cases together, as they share one project: failed calls leave no usage
  // record.
  EXPECT_FALSE(fs::exists(usage_log()));
}

TEST_F(WorkerCallTest, TransientFailureThenReplySucceedsOnTheSecondAttempt) {
  ScriptedRuntime::Rule once;
  once.error = "429 Too Many Requests";
  // Limits this rule to one request, so the second attempt falls through to the reply rule.
  once.times = 1;
  ScriptedRuntime::Rule reply;
  reply.reply = "# PRD\nDone";
  const ScriptedRuntime runtime({once, reply});
  EXPECT_EQ(call(runtime, Phase::Docs), "# PRD\nDone");
  EXPECT_EQ(runtime.requests().size(), 2U);
  const auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(lines[1].starts_with("[warn] 底座调用瞬时失败（docs 阶段：host process: 429 Too Many Requests），1ms 后重试 2/3…"));
  // Two requests were made but one line is written: usage is recorded for the call that succeeded
  // and not per attempt.
  EXPECT_EQ(count_of(read_file(usage_log()), "\n"), 1U);
}

// A reply made only of whitespace ends the call with no result, but it is not an error to retry.
// It gets its own message and a warning without an error field.
TEST_F(WorkerCallTest, BlankReplyIsNotRetriedAndRecordsNothing) {
  ScriptedRuntime::Rule blank;
  blank.reply = "  \n \n\t";
  // Nonzero usage makes the check for a missing usage file meaningful: the record is skipped
  // because the body is blank, not because there is nothing to count.
  blank.usage = {100, 200};
  const ScriptedRuntime runtime({blank});
  int recorded = 0;
  WorkerCallOptions options;
  options.dev_errors = [&](const fs::path&, const std::vector<std::string>&, std::string_view, std::string_view) {
    ++recorded;
    return std::size_t{1};
  };
  options.sources = empty_sources();
  EXPECT_EQ(call(runtime, Phase::Research, options), std::nullopt);
  EXPECT_EQ(runtime.requests().size(), 1U);
  EXPECT_EQ(log_.lines().back(), i18n::t_args("diag.empty_body", {"research", "/redo research"}));
  EXPECT_TRUE(log_.of<events::HostOutput>().empty());
  EXPECT_FALSE(fs::exists(usage_log()));
  EXPECT_EQ(recorded, 0);
  const auto all = warnings();
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].message, "empty body");
  EXPECT_EQ(all[0].fields, (state::LogFields{{"runtime", "anthropic"}}));
}

TEST_F(WorkerCallTest, ReplyIsShownFortyLinesDeepAndReturnedWhole) {
  std::string reply;
  // Lines end in CRLF, and each tenth one is followed by two blank lines. The displayed copy drops
  // both, while the returned reply must keep every byte.
  for (int i = 1; i <= 100; ++i) reply += "line " + std::to_string(i) + "\r\n" + (i % 10 == 0 ? "   \n\n" : "");
  ScriptedRuntime::Rule rule;
  rule.reply = reply;
  // The sum of 8000000000 does not fit in 32 bits. The record must hold the cap 4294967295; plain
  // wrapping would have given 3705032704.
  rule.usage = {4000000000U, 4000000000U};
  const ScriptedRuntime runtime({rule});
  EXPECT_EQ(call(runtime, Phase::Docs), reply);

  const auto output = log_.of<events::HostOutput>();
  ASSERT_EQ(output.size(), 40U);
  EXPECT_EQ(output.front(), (events::HostOutput{"line 1", Phase::Docs}));
  EXPECT_EQ(output.back(), (events::HostOutput{"line 40", Phase::Docs}));

  const std::string usage = read_file(usage_log());
  ASSERT_EQ(count_of(usage, "\n"), 1U);
  const auto record = nlohmann::json::parse(usage);
  EXPECT_EQ(record["tokens"], 4294967295ULL);
  EXPECT_EQ(record["backend"], "claude-code");
  EXPECT_EQ(record["phase"], "docs");
  // The status line is cleared once the call has completed.
  ASSERT_FALSE(log_.statuses().empty());
  EXPECT_EQ(log_.statuses().back(), std::nullopt);
}

TEST_F(WorkerCallTest, RequestCarriesModelTextTokenLimitAndTemperature) {
  ScriptedRuntime::Rule rule;
  rule.reply = "ok";
  const ScriptedRuntime runtime({rule});
  auto runner = make_runner(root(), log_);
  runner.model = "opus";
  WorkerCallOptions options;
  options.sources = empty_sources();
  ASSERT_TRUE(run_phase_worker_with("SYS", "the prompt", runner, runtime, Phase::Backend, {}, options));
  ASSERT_TRUE(run_phase_worker_with("SYS", "the prompt", runner, runtime, Phase::Spec, {}, options));
  {
    // The third request differs from the second only in this variable, so the change from 4096 to
    // 1234 shows that it is read at the time of each call and wins over the phase's default.
    ScopedEnv tokens("TOLVAR_MAX_TOKENS", "1234");
    ASSERT_TRUE(run_phase_worker_with("SYS", "the prompt", runner, runtime, Phase::Spec, {}, options));
  }
  const auto requests = runtime.requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[0].model, "opus");
  ASSERT_EQ(requests[0].messages.size(), 1U);
  EXPECT_EQ(requests[0].messages[0], (runtime::Message{"user", "the prompt"}));
  // Backend is given twice the default token limit of Spec, 8192 against 4096.
  EXPECT_EQ(requests[0].max_tokens, 8192U);
  EXPECT_EQ(requests[0].temperature, 0.2F);
  EXPECT_TRUE(requests[0].system->ends_with("\n\nSYS")) << "the goal text leads the backend system text";
  EXPECT_EQ(requests[1].max_tokens, 4096U);
  // Exact equality holds because Spec receives no goal text and the empty sources add no blocks.
  EXPECT_EQ(requests[1].system, "SYS");
  EXPECT_EQ(requests[2].max_tokens, 1234U);
}

// A runtime whose one call is driven step by step by the test.
class SteppedRuntime final : public runtime::Runtime {
 public:
  using Script = std::function<runtime::CompletionResponse(const runtime::StreamSink&)>;
  explicit SteppedRuntime(Script script) : script_(std::move(script)) {}
  bool runtime_flag() const override { return false; }
  // Throws so that a worker which used the plain call instead of the streaming one would fail the
  // test rather than get a reply.
  runtime::CompletionResponse complete(runtime::CompletionRequest, std::stop_token) const override {
    throw runtime::RuntimeError::config("streaming only");
  }
  runtime::CompletionResponse complete_streaming(runtime::CompletionRequest, const runtime::StreamSink& sink,
                                                 std::stop_token) const override {
    // Runs the script on the thread that made the call. The sink is passed on by reference and
    // must not be kept after the script returns.
    return script_(sink);
  }

 private:
  Script script_;
};

runtime::StreamEvent text_event(std::string text) { return {runtime::StreamEvent::Text{std::move(text)}}; }

TEST_F(WorkerCallTest, HeartbeatSpeaksOnlyWhileTheBaseIsSilent) {
  // Time moves only through advance(). Each advance is followed by settle() before the script goes
  // on, so that a tick is dealt with before the next event or jump; otherwise the outcome would
  // depend on thread timing. The clock is declared ahead of the runtime and the options because
  // both refer to it.
  ManualClock clock;
  const SteppedRuntime runtime([&](const runtime::StreamSink& sink) {
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(clock.settle());  // tick at 0:03, nothing streamed yet
    sink(text_event("working"));
    clock.advance(std::chrono::seconds(6));
    EXPECT_TRUE(clock.settle());  // tick at 0:09 finds the stream event: no heartbeat
    clock.advance(std::chrono::seconds(6));
    EXPECT_TRUE(clock.settle());  // tick at 0:15: silent since 0:09
    clock.advance(std::chrono::seconds(60));
    EXPECT_TRUE(clock.settle());  // a jump past several ticks gives one heartbeat: 1:15
    return runtime::CompletionResponse{"done", "stepped", "", {}};
  });
  WorkerCallOptions options;
  options.sources = empty_sources();
  options.clock = &clock;
  EXPECT_EQ(call(runtime, Phase::Frontend, options), "done");
  const std::string label = "[design] 正在开发前端：建项目、写组件、接图标库…";
  // Three heartbeats for four advances: the one at 0:09 is missing because text arrived after the
  // 0:03 tick. The final nullopt clears the status line when the call ends.
  EXPECT_EQ(log_.statuses(), (std::vector<std::optional<std::string>>{
                                 label + " 仍在进行（已 0:03）— 底座在后台干活，请稍候",
                                 label + " 仍在进行（已 0:15）— 底座在后台干活，请稍候",
                                 label + " 仍在进行（已 1:15）— 底座在后台干活，请稍候", std::nullopt}));
  EXPECT_EQ(log_.of<events::Stream>(), std::vector<events::Stream>{events::Stream{text_event("working")}});
}

TEST_F(WorkerCallTest, FailedToolResultsBecomeDevelopmentPitfalls) {
  const SteppedRuntime runtime([](const runtime::StreamSink& sink) {
    // The second value tells whether the tool succeeded. The two false results are handed to
    // dev_errors in the order they arrived, and the "compiled" one is left out.
    sink({runtime::StreamEvent::ToolResult{"npm ERR! missing script: build", false}});
    sink({runtime::StreamEvent::ToolResult{"compiled", true}});
    sink({runtime::StreamEvent::ToolResult{"TS2304: Cannot find name 'x'", false}});
    return runtime::CompletionResponse{"implemented", "stepped", "", {}};
  });
  std::vector<std::string> recorded;
  std::string slug;
  WorkerCallOptions options;
  options.sources = empty_sources();
  options.dev_errors = [&](const fs::path&, const std::vector<std::string>& errors, std::string_view s,
                           std::string_view) {
    recorded = errors;
    slug = std::string(s);
    // The hook returns how many entries it recorded, here 2, the number the closing message
    // reports.
    return errors.size();
  };
  EXPECT_EQ(call(runtime, Phase::Backend, options), "implemented");
  EXPECT_EQ(recorded, (std::vector<std::string>{"npm ERR! missing script: build", "TS2304: Cannot find name 'x'"}));
  EXPECT_EQ(slug, "demo");
  EXPECT_EQ(log_.lines().back(), "[learned] 识别并记录了 2 条开发踩坑，已写入知识库 — 下次遇到同类问题会提前规避。");
  // Successful and failed results alike are forwarded to the log as stream events; the filter
  // applies only to what is learned from them.
  EXPECT_EQ(log_.of<events::Stream>().size(), 3U);
}

TEST_F(WorkerCallTest, StoppedCallEndsQuietly) {
  ScriptedRuntime::Rule slow;
  // Far longer than a test may take, so the call can finish in time only if the stop request
  // interrupts the wait.
  slow.delay = std::chrono::minutes(10);
  slow.reply = "late";
  const ScriptedRuntime runtime({slow});
  std::stop_source stop;
  // Waits until the runtime has seen the request, so the stop lands during the call and not before
  // it. The thread is declared last and is therefore joined before the stop source and the runtime
  // it refers to are destroyed.
  std::jthread stopper([&] {
    while (runtime.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.request_stop();
  });
  EXPECT_EQ(call(runtime, Phase::Docs, {}, stop.get_token()), std::nullopt);
  EXPECT_EQ(runtime.requests().size(), 1U);
  // Stopping is not a failure: no retry line, no diagnosis and no warning, only an empty result.
  EXPECT_EQ(log_.lines().size(), 1U);  // the first-attempt notice only
  EXPECT_TRUE(warnings().empty());
}

// The blocks a real run has reach its prompts: the design system on the
// documents and frontend calls, the configured MCP servers, and on an adopted
// project the code its source index retrieves.
TEST_F(WorkerCallTest, DefaultSourcesPutTheProjectsBlocksIntoThePrompts) {
  write_file(root() / "knowledge" / "design-systems" / "modern-minimal.md", "# Modern minimal\nTOKENS-OF-THE-SYSTEM\n");
  write_file(root() / ".mcp.json", R"({"mcpServers": {"browser-tools": {"command": "npx", "args": ["browser"]}}})");
  // The index is built and saved before the first call, since the default source lookup reads it
  // from the project on disk.
  std::vector<knowledge::Chunk> chunks = knowledge::chunk_knowledge_file(
      "src/server.py", "# server\nimport flask\n## routes\n@app.get('/api/users')\ndef list_users(): pass\n");
  ASSERT_EQ(adopt::save_source_index(root(), knowledge::build_index_from_chunks(std::move(chunks))), std::nullopt);

  ScriptedRuntime::Rule rule;
  rule.reply = "done";
  const ScriptedRuntime runtime({rule});
  auto runner = make_runner(root(), log_);
  // Shares words such as "users", "api" and "server" with the indexed file. The requirement is the
  // search text, so without that overlap list_users might not be retrieved.
  runner.requirement = "add a users api route to the server";
  runner.design_system = "modern-minimal";
  runner.brownfield = true;
  struct Case {
    Phase phase;
    bool design;
    bool retrieved;
  };
  for (const Case& c : {Case{Phase::Docs, true, false}, Case{Phase::Frontend, true, false},
                        Case{Phase::Spec, false, true}, Case{Phase::Backend, false, true}}) {
    SCOPED_TRACE(std::string(state::phase_name(c.phase)));
    // One runtime serves all four phases, so its request list keeps growing and the check is for
    // one more than before.
    const std::size_t before = runtime.requests().size();
    ASSERT_EQ(run_phase_worker("SYS", "USER", runner, runtime, c.phase), "done");
    ASSERT_EQ(runtime.requests().size(), before + 1);
    const std::string system = runtime.requests().back().system.value_or("");
    EXPECT_EQ(system.find("TOKENS-OF-THE-SYSTEM") != std::string::npos, c.design) << system;
    // Expected in all four phases, unlike the design text and the retrieved code, which are each
    // checked for absence too.
    EXPECT_NE(system.find("## Available MCP tools"), std::string::npos) << system;
    EXPECT_NE(system.find("browser-tools"), std::string::npos) << system;
    EXPECT_EQ(system.find("list_users") != std::string::npos, c.retrieved) << system;
  }
}

// Goes through run_phase_worker with its defaults. An offline runtime is still called and its
// reply returned, and as the options do not ask for persistent goals, the plain sentence is used
// instead of the "/goal" command.
TEST_F(WorkerCallTest, DefaultCallRunsOnTheOfflineStyleRuntimeWithSecondGoalForm) {
  ScriptedRuntime::Rule rule;
  rule.reply = "frontend built";
  ScriptedRuntime::Options options;
  options.offline = true;
  const ScriptedRuntime runtime({rule}, options);
  auto runner = make_runner(root(), log_);
  EXPECT_EQ(run_phase_worker("SYS", "USER", runner, runtime, Phase::Frontend), "frontend built");
  ASSERT_EQ(runtime.requests().size(), 1U);
  EXPECT_TRUE(runtime.requests()[0].system->starts_with("这是一个多任务目标:"));
  // Nothing follows "SYS": this project has no design system, MCP configuration or contract, so
  // the default sources add no block.
  EXPECT_TRUE(runtime.requests()[0].system->ends_with("\n\nSYS"));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
