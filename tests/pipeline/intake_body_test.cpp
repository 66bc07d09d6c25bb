// The initial block from the requirement to the `docs_confirm` gate, run in a
// temporary project on the offline templates and on a scripted base.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/pipeline/blocks.hpp"
#include "agent/state/errors.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "runtime/errors.hpp"
#include "runtime/offline.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::ScopedLang;
using test_support::write_file;
using testing::ScriptedRuntime;

// The braces must come through untouched: the golden run-start line and the saved state are both
// compared with this exact text.
constexpr std::string_view kIntakeRequirement = "Build a todo app {with braces}";

// Golden files are written for the slug `demo-app`, while the projects here use `p`. Each match of
// 8 characters becomes one, so `demo-app-prd.md` turns into `p-prd.md`. The search goes on from
// the replaced position, and since `p` can't form a new match there, the loop ends.
std::string fixture(const std::string& name) {
  std::string text = read_file(fs::path(TOLVAR_FIXTURES_DIR) / "agent" / "phases" / name);
  for (std::size_t at = text.find("demo-app"); at != std::string::npos; at = text.find("demo-app", at))
    text.replace(at, 8, "p");
  return text;
}

// One line per event, as the user would follow the run; elapsed times masked.
class Recorder {
 public:
  // `root` must be the project root of the run, because artifact paths are shown relative to it;
  // with another root the expected `output/...` lines would not match.
  explicit Recorder(fs::path root) : root_(std::move(root)) {}

  events::EventSink sink() const { return log_.sink(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> described;
    for (const auto& event : log_.all()) described.push_back(describe(event));
    return described;
  }
  // Looks for a substring of a described line, so the text may include the `log ` prefix or leave
  // it out.
  bool shown(std::string_view text) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

 private:
  // Tries the event types one by one. A type with no branch still gives the line `other`, so an
  // unexpected event shows up in an exact comparison instead of vanishing. Only the seconds in the
  // timing line vary from run to run: `用时 0.42 秒` becomes `用时 N 秒`.
  std::string describe(const events::EngineEvent& event) const {
    using namespace events;
    if (auto* e = std::get_if<RunStarted>(&event)) return "run-start " + e->slug + " | " + e->requirement;
    if (auto* e = std::get_if<PhaseStarted>(&event)) return "phase-start " + std::string(state::phase_name(e->phase));
    if (auto* e = std::get_if<ArtifactWritten>(&event))
      return "artifact " + fs::path(e->path).lexically_relative(root_).string();
    if (auto* e = std::get_if<PhaseCompleted>(&event)) return "phase-done " + std::string(state::phase_name(e->phase));
    if (auto* e = std::get_if<GateOpened>(&event))
      return "gate " + std::string(state::gate_name(e->gate)) + (e->choice ? " +choices" : "");
    if (auto* e = std::get_if<BlockComplete>(&event))
      return "run-state " + (e->gate ? std::string(state::gate_name(*e->gate)) : std::string("none")) + " " +
             std::string(state::phase_name(e->phase));
    if (auto* e = std::get_if<Log>(&event))
      return "log " + std::regex_replace(e->text, std::regex(R"(完成，用时 [0-9.]+ 秒)"), "完成，用时 N 秒");
    if (auto* e = std::get_if<Progress>(&event)) return e->text ? "status " + *e->text : "status clear";
    return "other";
  }

  fs::path root_;
  testing::EventLog log_;
};

// Every file under `root`, relative, sorted; snapshot names and the
// checkpoint repository's contents masked.
std::vector<std::string> tree(const fs::path& root) {
  // Only regular files are listed, so an empty directory leaves no trace in the result.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().lexically_relative(root).string();
    if (name.starts_with(".tolvar/history/")) name = ".tolvar/history/<snapshot>";
    if (name.starts_with(".tolvar/checkpoints.git/")) name = ".tolvar/checkpoints.git/<repository>";
    // The corpus index is named by the signature of the corpus it answers to.
    if (name.starts_with(".tolvar/kb-index/corpus/index-"))
      name = ".tolvar/kb-index/corpus/<index>" + entry.path().extension().string();
    files.push_back(name);
  }
  // Sorting has to come first, since `unique` drops only neighbouring duplicates. Several masked
  // names, such as three history snapshots, then count as one entry, and a golden list does not
  // depend on how many there were.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// Reads one JSON value per line. For `{}\n{}\n` the rows start at 0 and 3, then `start` reaches 6,
// the size of the text, and the loop ends without an empty last row. A last line with no newline
// is still read, while a blank line in the middle makes the parser throw.
std::vector<nlohmann::json> json_lines(const fs::path& path) {
  std::vector<nlohmann::json> rows;
  const std::string text = read_file(path);
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    rows.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

// The declaration order matters: `recorder_` takes its root from `project_`, and `runner_` holds a
// sink into `recorder_`, so it is declared last and destroyed first.
class IntakeBodyTest : public ::testing::Test {
 protected:
  // No slug is set on the runner, yet the tests expect `p`, the name of the project folder;
  // renaming the folder would change the artifact names they look for. The language is fixed
  // because the expected log lines and documents are in Simplified Chinese.
  IntakeBodyTest()
      : project_({.folder = "p",
                  .cleared = {"TOLVAR_KNOWLEDGE_DIR", "TOLVAR_DOCS_BUDGET_SECS", "TOLVAR_PHASE_BUDGET_SECS",
                              "TOLVAR_ADVISORY_TIMEOUT_SECS", "TOLVAR_BASE_CONCURRENCY"}}),
        lang_(i18n::Lang::ZhCn),
        recorder_(project_.root()) {
    runner_.project_root = project_.root();
    // Gives the project a corpus of one document, which the knowledge line of the golden run
    // counts and names.
    write_file(runner_.project_root / "knowledge" / "alpha.md", "# todo lists\n");
    runner_.requirement = std::string(kIntakeRequirement);
    runner_.events = recorder_.sink();
  }

  fs::path out(const std::string& name) const { return runner_.project_root / "output" / name; }
  // Throws when the load gives anything but a workflow state, so a test fails with a message
  // instead of reading through a null pointer.
  state::WorkflowState saved_state() const {
    auto load = state::load_workflow_state(runner_.project_root);
    auto* record = std::get_if<state::WorkflowState>(&load);
    if (record == nullptr) throw std::runtime_error("no workflow state");
    return *record;
  }

  testing::TempProject project_;
  ScopedLang lang_;
  Recorder recorder_;
  AgentRunner runner_;
};

// Pins the whole visible result of an offline run: events, files, document texts, audit and timing
// rows, saved state and returned outcome. A new event or file in this block needs its entry here.
TEST_F(IntakeBodyTest, OfflineBlockGolden) {
  runner_.runtime = std::make_shared<runtime::OfflineRuntime>();
  // With no override, the runner's own requirement is used, as the saved state shows further down.
  const PipelineOutcome outcome = run_intake_plan(runner_, std::nullopt, /*live=*/false);

  // The order is part of the check: artifacts are announced before their phase is done, the gate
  // opens before the docs timing line, and the run-state line closes the block.
  EXPECT_EQ(recorder_.lines(), (std::vector<std::string>{
                                   "run-start p | Build a todo app {with braces}",
                                   "phase-start research",
                                   "log [knowledge] 从 1 个文档中选出 1 篇作为参考 —— `alpha.md`",
                                   "artifact output/p-research.md",
                                   "artifact output/knowledge-cache/p-knowledge-bundle.json",
                                   "phase-done research",
                                   "log [time] research 完成，用时 N 秒",
                                   "phase-start docs",
                                   "artifact output/p-prd.md",
                                   "artifact output/p-architecture.md",
                                   "artifact output/p-uiux.md",
                                   "phase-done docs",
                                   "gate docs_confirm +choices",
                                   "log [time] docs 完成，用时 N 秒",
                                   "run-state docs_confirm docs_confirm",
                               }));

  // The list is complete, so it also proves what is absent: no run lock is left behind and no
  // `.DEGRADED` marker lies beside the documents.
  EXPECT_EQ(tree(runner_.project_root), (std::vector<std::string>{
                                            ".tolvar/audit/tool-calls.jsonl",
                                            ".tolvar/checkpoints.git/<repository>",
                                            ".tolvar/coach/02-docs.md",
                                            ".tolvar/coach/03-docs_confirm.md",
                                            ".tolvar/coach/CURRENT.md",
                                            ".tolvar/history/<snapshot>",
                                            // The docs coach file's evolution memory retrieved from
                                            // knowledge/: the project's own corpus is indexed in the
                                            // project (it has no lesson notes to index yet).
                                            ".tolvar/kb-index/corpus/<index>.bin",
                                            ".tolvar/kb-index/corpus/<index>.sig",
                                            ".tolvar/phase-timing.jsonl",
                                            ".tolvar/workflow-state.json",
                                            "knowledge/alpha.md",
                                            "output/knowledge-cache/p-knowledge-bundle.json",
                                            "output/p-architecture.md",
                                            "output/p-prd.md",
                                            "output/p-research.md",
                                            "output/p-uiux.md",
                                        }));

  // The session is Simplified Chinese: so are the offline documents.
  std::string research = fixture("offline.research.zh-CN.golden");
  // The golden research text lists two knowledge files, but this project has only `alpha.md`. The
  // two bullets take 13 characters with the newline plus 18, hence 31. If the golden text no
  // longer holds them, `find` gives `npos` and `replace` throws, which fails the test.
  research.replace(research.find("- `alpha.md`\n- `guides/beta.md`"), 31, "- `alpha.md`");
  EXPECT_EQ(read_file(out("p-research.md")), research);
  EXPECT_EQ(read_file(out("p-prd.md")), fixture("offline.prd.zh-CN.golden"));
  EXPECT_EQ(read_file(out("p-architecture.md")), fixture("offline.architecture.zh-CN.golden"));
  EXPECT_EQ(read_file(out("p-uiux.md")), fixture("offline.uiux.zh-CN.golden"));

  // Each document has one audit row, in the order of writing, with its absolute path. The
  // knowledge bundle is announced as an artifact above but has no row here.
  std::vector<std::string> audit;
  for (const auto& row : json_lines(runner_.project_root / ".tolvar/audit/tool-calls.jsonl"))
    audit.push_back(row.at("tool").get<std::string>() + " " + row.at("clause").get<std::string>() + " " +
                    row.at("decision").get<std::string>() + " " + row.at("file").get<std::string>());
  const std::string root = runner_.project_root.string();
  EXPECT_EQ(audit, (std::vector<std::string>{
                       "tolvar/agent.research QK-ART-001 audit " + root + "/output/p-research.md",
                       "tolvar/agent.docs QK-ART-002 audit " + root + "/output/p-prd.md",
                       "tolvar/agent.docs QK-ART-002 audit " + root + "/output/p-architecture.md",
                       "tolvar/agent.docs QK-ART-002 audit " + root + "/output/p-uiux.md",
                   }));

  // One row for each phase that ran, in order; the gate adds none.
  std::vector<std::string> timing;
  for (const auto& row : json_lines(runner_.project_root / ".tolvar/phase-timing.jsonl"))
    timing.push_back(row.at("phase").get<std::string>() + " " + row.at("slug").get<std::string>());
  EXPECT_EQ(timing, (std::vector<std::string>{"research p", "docs p"}));

  const auto state = saved_state();
  EXPECT_EQ(state.phase, "docs_confirm");
  EXPECT_EQ(state.active_gate, "docs_confirm");
  EXPECT_EQ(state.slug, "p");
  EXPECT_EQ(state.requirement, kIntakeRequirement);
  EXPECT_EQ(state.note, "Advanced to docs_confirm (worker: offline-templates)");
  // The lock file must be gone once the call returns, or it would still mark the project as being
  // in a run.
  EXPECT_FALSE(fs::exists(state::run_lock_path(runner_.project_root)));

  // Asserted rather than expected, because the lines below index into the vector. `DocsConfirm` is
  // where the block rests, not a phase that ran, so it appears as the outcome's phase and gate but
  // not among the two entries.
  ASSERT_EQ(outcome.outcomes.size(), 2u);
  EXPECT_EQ(outcome.outcomes[0].phase, state::Phase::Research);
  EXPECT_EQ(outcome.outcomes[1].phase, state::Phase::Docs);
  // Templates from the offline runtime are the intended result and do not count as degraded,
  // unlike the same templates used as a fallback in the next test.
  EXPECT_FALSE(outcome.outcomes[0].degraded || outcome.outcomes[1].degraded);
  EXPECT_EQ(outcome.gate, state::Gate::DocsConfirm);
  EXPECT_EQ(outcome.phase, state::Phase::DocsConfirm);
}

// A live base that answers with nothing must not stop the block: each document falls back to its
// offline template, gets a marker file, and the run still reaches the gate.
TEST_F(IntakeBodyTest, BlankBaseDegradesEveryPhase) {
  runner_.backend = "claude-code";
  // A default rule has an empty needle and no reply, so it matches each request and answers with
  // blank text.
  auto base = std::make_shared<ScriptedRuntime>(std::vector<ScriptedRuntime::Rule>{ScriptedRuntime::Rule{}});
  runner_.runtime = base;
  const PipelineOutcome outcome = run_intake_plan(runner_, std::nullopt, /*live=*/true);

  // Both the artifact and its marker are required: the template is there to read, and the marker
  // tells it from a real delivery.
  for (const char* artifact :
       {"p-research.md", "knowledge-cache/p-knowledge-bundle.json", "p-prd.md", "p-architecture.md", "p-uiux.md"}) {
    EXPECT_TRUE(fs::exists(out(artifact))) << artifact;
    EXPECT_TRUE(fs::exists(out(std::string(artifact) + ".DEGRADED"))) << artifact;
  }
  // The loop above can't notice a marker too many, so the full set is compared as well. It comes
  // out sorted because `tree` sorts.
  std::vector<std::string> markers;
  for (const auto& name : tree(runner_.project_root))
    if (name.ends_with(".DEGRADED")) markers.push_back(name);
  EXPECT_EQ(markers, (std::vector<std::string>{"output/knowledge-cache/p-knowledge-bundle.json.DEGRADED",
                                               "output/p-architecture.md.DEGRADED", "output/p-prd.md.DEGRADED",
                                               "output/p-research.md.DEGRADED", "output/p-uiux.md.DEGRADED"}));
  // The fallback text equals the document of an offline run byte for byte; only the marker and the
  // flags tell them apart.
  EXPECT_EQ(read_file(out("p-prd.md")), fixture("offline.prd.zh-CN.golden"));
  EXPECT_TRUE(recorder_.shown("log [plan] 智能评审中…正在理解你的需求"));
  EXPECT_TRUE(recorder_.shown("[warn] research 阶段：底座返回空内容"));
  EXPECT_TRUE(recorder_.shown("[warn] docs 阶段：底座返回空内容"));
  // The closing summary counts phases, not files: five artifacts are degraded here, but the number
  // is 2.
  EXPECT_TRUE(recorder_.shown("[WARN][降级] 本次有 2 个阶段因底座离线只产出了占位模板（非真实交付）：research"));
  ASSERT_EQ(outcome.outcomes.size(), 2u);
  EXPECT_TRUE(outcome.outcomes[0].degraded && outcome.outcomes[1].degraded);

  const auto state = saved_state();
  EXPECT_EQ(state.active_gate, "docs_confirm");
  EXPECT_EQ(state.backend, "claude-code");
  // The note names the configured backend even though the texts came from templates.
  EXPECT_EQ(state.note, "Advanced to docs_confirm (worker: claude-code)");
  EXPECT_EQ(recorder_.lines().back(), "run-state docs_confirm docs_confirm");
}

TEST_F(IntakeBodyTest, DocsBudgetStopsASlowBase) {
  // One second of budget against a reply that takes five minutes: a run that ignored the budget
  // would be plain to see from its length alone.
  ScopedEnv budget("TOLVAR_DOCS_BUDGET_SECS", "1");
  // Shared ownership lets the effect keep its own hold on the flag, so the flag does not depend on
  // this test's stack frame.
  auto drafted = std::make_shared<std::atomic<bool>>(false);
  ScriptedRuntime::Rule slow_prd;
  // Must match the wording of the PRD prompt. If that wording changes, the call falls through to
  // the blank rule and the slow path is no longer tested.
  slow_prd.needle = "Write a LEAN PRD";
  slow_prd.reply = "# PRD — p\n";
  slow_prd.delay = std::chrono::minutes(5);
  slow_prd.effect = [drafted](const runtime::CompletionRequest&) { drafted->store(true); };
  // The specific rule stands before the catch-all, which answers the other requests with blank
  // text.
  runner_.runtime = std::make_shared<ScriptedRuntime>(std::vector<ScriptedRuntime::Rule>{slow_prd, {}});
  const PipelineOutcome outcome = run_intake_plan(runner_, std::nullopt, /*live=*/true);

  EXPECT_FALSE(drafted->load());  // the PRD call was stopped, not left running
  // Needed beside the flag check: the flag would also stay false if the PRD rule had never
  // matched, whereas this warning shows that the budget of 1 second ran out.
  EXPECT_TRUE(recorder_.shown("log " + budget_warning("docs", 1)));
  EXPECT_EQ(read_file(out("p-prd.md")), fixture("offline.prd.zh-CN.golden"));
  EXPECT_TRUE(fs::exists(out("p-uiux.md.DEGRADED")));
  ASSERT_EQ(outcome.outcomes.size(), 2u);
  // Index 1 is the docs phase, since research ran first.
  EXPECT_TRUE(outcome.outcomes[1].degraded);
  EXPECT_EQ(saved_state().active_gate, "docs_confirm");
}

TEST_F(IntakeBodyTest, OverrideIsTheEffectiveRequirementAndPlanModeSaysSo) {
  runner_.runtime = std::make_shared<runtime::OfflineRuntime>();
  runner_.trust = state::TrustMode::Plan;
  runner_.skip = {"research"};
  // Passed as the override while `runner_.requirement` keeps the short text, so the run-start line
  // shows which of the two is in force.
  const std::string extended = std::string(kIntakeRequirement) + "\n\n## 用户澄清回答\n\n只要网页版";
  const PipelineOutcome outcome = run_intake_plan(runner_, extended, /*live=*/false);

  const auto lines = recorder_.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "run-start p | " + extended);
  EXPECT_TRUE(
      recorder_.shown("log [skip] 跳过 research 阶段（任务类型 greenfield 不需要相似产品调研，或配置显式跳过）。"));
  EXPECT_FALSE(fs::exists(out("p-research.md")));
  // Guards the `size() - 2` below, which would wrap around for a list of one line.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "log [plan] 计划模式（只读）：已产出研究 + PRD/架构/UIUX 计划文档，流水线在此停止，未执行 spec/前端/后端，"
            "未写入真实代码。审核计划后，用 guarded/auto 模式重跑以执行。");
  EXPECT_EQ(lines.back(), "run-state docs_confirm docs_confirm");
  // A skipped phase leaves no outcome, so docs stands at index 0 here and not at 1.
  ASSERT_EQ(outcome.outcomes.size(), 1u);
  EXPECT_EQ(outcome.outcomes[0].phase, state::Phase::Docs);
}

// Runs `body` in a child process that holds the project's run lock until the
// returned guard is dropped.
class LockHolder {
 public:
  // Uses a separate process because a lock held by the calling process itself would be taken over,
  // not refused. Two pipes order the steps: the child writes one byte to `ready` after taking the
  // lock, and the parent returns only after reading it. A test that goes on from here therefore
  // meets a lock already taken.
  explicit LockHolder(const fs::path& root) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // The child leaves through `_exit`, which skips the exit handlers and the flushing of
      // buffers inherited from the test process; otherwise test output could appear twice.
      int code = 0;
      try {
        // Lives in the `try` scope, so it is released after the wait below ends and before the
        // child exits.
        state::RunLock lock = state::acquire_run_lock(root);
        code = lock.owned() ? 0 : 3;
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) code = 4;
        char ignored;
        // Blocks until the parent closes its write end, when `read` returns 0. The child closed
        // its own copy of that end above; with that copy open, the end of file would never come.
        while (::read(release[0], &ignored, 1) > 0) {
        }
      } catch (...) {
        code = 2;
      }
      ::_exit(code);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    // If the child fails to take the lock, it exits without writing. The parent has closed its own
    // write end, so `read` returns 0 instead of blocking, and the constructor throws.
    const bool signalled = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!signalled) throw std::runtime_error("lock holder did not start");
  }
  ~LockHolder() {
    ::close(release_);
    // Closing the pipe only asks the child to finish. Waiting for it ensures that the lock is
    // released and the process reaped before the destructor returns, and so before the fixture
    // removes the project.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  // Write end of the release pipe; while it is open, the child keeps the lock.
  int release_ = -1;
};

TEST_F(IntakeBodyTest, LockHeldByAnotherProcessChangesNothing) {
  auto base = std::make_shared<ScriptedRuntime>(std::vector<ScriptedRuntime::Rule>{ScriptedRuntime::Rule{}});
  runner_.runtime = base;
  LockHolder holder(runner_.project_root);
  // Taken after the holder has started, so the lock's own file is part of both snapshots.
  const auto before = tree(runner_.project_root);
  // `tree` compares names only; the text is kept apart to show that the refused run did not
  // rewrite the lock's owner.
  const std::string lock_text = read_file(state::run_lock_path(runner_.project_root));

  EXPECT_THROW(run_intake_plan(runner_, std::nullopt, /*live=*/true), state::AlreadyExistsError);
  EXPECT_TRUE(recorder_.lines().empty());
  EXPECT_EQ(tree(runner_.project_root), before);
  EXPECT_EQ(read_file(state::run_lock_path(runner_.project_root)), lock_text);
  // The refusal comes before the base is asked anything.
  EXPECT_TRUE(base->requests().empty());
}

TEST_F(IntakeBodyTest, LiveRunExpandsTheEffectiveRequirementAndRetrievesForResearch) {
  // Replaces the fixture's one-line note with a headed section, so that the research prompt can be
  // checked for the section title and not just the file name.
  write_file(runner_.project_root / "knowledge" / "alpha.md",
             "# Todo lists\n\n## Sortable lists\n\nA todo list keeps ordered items with drag handles.\n");
  ScriptedRuntime::Rule hyde;
  hyde.needle = "You expand a software requirement into search vocabulary.";
  hyde.reply = "  An ordered todo list with drag handles and persisted items.  ";
  auto base = std::make_shared<ScriptedRuntime>(std::vector<ScriptedRuntime::Rule>{hyde, {}});
  runner_.runtime = base;
  // The added words echo the section heading, and they also tell the override from the runner's
  // own requirement in the expansion request.
  const std::string extended = std::string(kIntakeRequirement) + " with sortable lists";
  run_intake_plan(runner_, extended, /*live=*/true);

  const auto requests = base->requests();
  // Finds the first request whose system prompt or first message holds the needle. The iterators
  // point into the local `requests`, so two results can be compared by position.
  const auto asked = [&](std::string_view needle) {
    return std::find_if(requests.begin(), requests.end(), [&](const runtime::CompletionRequest& r) {
      return r.system.value_or("").find(needle) != std::string::npos ||
             (!r.messages.empty() && r.messages.front().content.find(needle) != std::string::npos);
    });
  };
  const auto expansion = asked(hyde.needle);
  ASSERT_NE(expansion, requests.end());
  EXPECT_EQ(expansion->messages.front().content, "Requirement:\n" + extended);
  const auto research = asked("Role: senior product researcher");
  ASSERT_NE(research, requests.end());
  // The expansion must be asked before research, whose prompt already carries the retrieved
  // sections.
  EXPECT_GT(research - requests.begin(), expansion - requests.begin());
  EXPECT_NE(research->messages.front().content.find("## Expert knowledge (research phase)"), std::string::npos);
  EXPECT_NE(research->messages.front().content.find("### `alpha.md` — *Sortable lists*"), std::string::npos);
}

// The stop arrives while the first phase is waiting for its reply, before any state was saved. The
// run must end with an error, release the lock, and neither write a state file nor go on to the
// docs phase.
TEST_F(IntakeBodyTest, StoppedRunWritesNoFurtherState) {
  std::stop_source stop;
  ScriptedRuntime::Rule research;
  research.needle = "Role: senior product researcher";
  // Requesting the stop from within the research call fixes the moment exactly, with no sleeping
  // or second thread in the test.
  research.effect = [&stop](const runtime::CompletionRequest&) { stop.request_stop(); };
  runner_.runtime = std::make_shared<ScriptedRuntime>(std::vector<ScriptedRuntime::Rule>{research, {}});

  EXPECT_THROW(run_intake_plan(runner_, std::nullopt, /*live=*/true, stop.get_token()), runtime::RuntimeError);
  EXPECT_FALSE(fs::exists(state::workflow_state_path(runner_.project_root)));
  EXPECT_FALSE(fs::exists(out("p-prd.md")));
  EXPECT_FALSE(fs::exists(state::run_lock_path(runner_.project_root)));
  // A run-state line would tell the user that the block had come to rest at a gate.
  EXPECT_FALSE(recorder_.shown("run-state"));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
