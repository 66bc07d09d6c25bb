// The backend phase's pure parts: the pre-merge review's display and fix
// pass, the acceptance cycles, the phase budget, and the backend notes.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "agent/pipeline/acceptance_rounds.hpp"
#include "agent/pipeline/backend_phase.hpp"
#include "agent/quality/backend_notes.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using testing::EventLog;

// Checks the parts of the backend phase that work without a model: how review verdicts become
// text, when the acceptance cycle goes on or gives up, how a time budget cuts work short, and when
// backend notes are replaced. The acceptance tests replace the cycle's steps with scripted answers
// and record what it asked, fixed, noted and said. Budget and notes tests use a temporary
// directory, and they set environment variables or the language for a limited scope.
constexpr std::string_view kHeader = "[review] senior code review (adversarial, pre-merge):";

// No risk and no defects leave out their lines entirely, so the text is the header plus the
// verdict.
TEST(BackendReview, ReadyWithNothingMissingIsJustMergeable) {
  EXPECT_EQ(review_line(team::DocsVerdict{"", {}, true}), std::string(kHeader) + "\n  - verdict: mergeable");
}

// The two limits differ: a person sees the first six defects, the worker gets the first eight.
// With ten entries both cuts show.
TEST(BackendReview, ShowsSixDefectsAndFeedsBackEight) {
  // The padding checks that the risk is trimmed in both texts.
  team::DocsVerdict verdict{"  sql injection in /login  ", {}, false};
  for (int i = 1; i <= 10; ++i) verdict.missing.push_back("defect " + std::to_string(i));
  const std::string line = review_line(verdict);
  EXPECT_TRUE(line.starts_with(std::string(kHeader) + "\n  - risk: sql injection in /login\n  - defect: defect 1"));
  // Searching across the line break proves that defect 6 is the last one listed and that the
  // verdict follows directly.
  EXPECT_NE(line.find("defect 6\n  - verdict: defects found -> fed back to the worker for one fix pass"),
            std::string::npos);
  EXPECT_EQ(line.find("defect 7"), std::string::npos);

  const std::string fix = review_fix_user_text(verdict);
  EXPECT_TRUE(fix.starts_with("## Biggest risk\nsql injection in /login\n\n## Review findings to fix\n- defect 1\n"));
  // Ending on defect 8 also rules out defect 10, which the search for defect 9 would not notice.
  EXPECT_TRUE(fix.ends_with("- defect 8\n\nFix these now."));
  EXPECT_EQ(fix.find("defect 9"), std::string::npos);
}

// Entries are trimmed and blank ones dropped before the limit is applied. In the second case the
// tab sits second of eight entries; cutting to six first would give 1 to 5, while the expected
// result reaches 6, the seventh entry.
TEST(BackendReview, BlankEntriesTakeNoPlace) {
  struct Case {
    std::vector<std::string> missing;
    std::size_t limit;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {{"  a  ", " ", "b", "", "c"}, 6, {"a", "b", "c"}},
      {{"1", "\t", "2", "3", "4", "5", "6", "7"}, 6, {"1", "2", "3", "4", "5", "6"}},
      {{" ", ""}, 8, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(first_defects(c.missing, c.limit), c.expected);
}

// A blank defect is no defect, so there is nothing to feed back, yet the verdict was not ready and
// must not read as mergeable. The header says pre-merge, which does not contain the searched word.
TEST(BackendReview, NotReadyWithoutDefectsSaysSoAndNeverClaimsMergeable) {
  const std::string line = review_line(team::DocsVerdict{"", {" "}, false});
  EXPECT_EQ(line.find("mergeable"), std::string::npos);
  EXPECT_EQ(line.find("fed back"), std::string::npos);
  EXPECT_EQ(line.find("- defect:"), std::string::npos);
}

// Drives the cycle logic over scripted endpoint counts and review answers.
struct CycleRun {
  std::vector<std::vector<std::string>> endpoint_answers;  // one per lookup
  // One per review asked; none is a review that gave no verdict. Once they
  // run out, the review gives none.
  std::vector<std::optional<std::vector<std::string>>> reviews;
  // Counts calls and also serves as the index of the next answer, so a CycleRun is good for one
  // run.
  std::size_t lookups = 0;
  // Goes on counting after the scripted answers run out, so it shows how often the cycle asked.
  std::size_t reviews_asked = 0;
  // One entry per fix turn, with the endpoint gaps first and the unmet criteria after them.
  std::vector<std::vector<std::string>> fixes;
  // Endpoint gaps still open when the cycle gives up.
  std::vector<std::vector<std::string>> notes;
  // Criteria still unmet at the end, kept apart from the endpoint gaps.
  std::vector<std::vector<std::string>> unmet_notes;
  std::vector<std::string> said;

  // Wires the steps to this object by reference and runs the cycle to its end; the recorded fields
  // are read after it returns.
  void run() {
    AcceptanceRoundSteps steps;
    // The bounds-checked access throws if the cycle looks more often than scripted, so an extra
    // round fails the test instead of reading past the end.
    steps.endpoint_gaps = [&] { return endpoint_answers.at(lookups++); };
    steps.review = [&]() -> std::optional<std::vector<std::string>> {
      const std::size_t i = reviews_asked++;
      return i < reviews.size() ? reviews[i] : std::nullopt;
    };
    steps.fix = [&](const std::vector<std::string>& gaps) { fixes.push_back(gaps); };
    steps.gap_note = [&](const std::vector<std::string>& gaps) { notes.push_back(gaps); };
    steps.unmet_note = [&](const std::vector<std::string>& unmet) { unmet_notes.push_back(unmet); };
    steps.say = [&](std::string line) { said.push_back(std::move(line)); };
    run_acceptance_rounds(steps);
  }
};

// A shorter list is the start of a longer one, so going from endpoints(3) to endpoints(1) looks
// like the last two gaps being closed.
std::vector<std::string> endpoints(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("GET /api/e" + std::to_string(i) + " — ");
  return out;
}

// A round is a fix followed by a new lookup, and there are at most three. With counts 3, 1, 1 the
// first fix shrinks the gaps from 3 to 1, the second leaves 1, and the cycle stops with that one
// gap noted. With 3, 2, 1, 1 the gaps shrink until the third round, which is the last in any case.
TEST(BackendAcceptanceRounds, CyclesStopWhenEndpointGapsDoNotShrink) {
  struct Case {
    std::vector<std::size_t> counts;
    std::size_t fixes;
    std::vector<std::size_t> note_sizes;
    std::string last_line;
  };
  const std::vector<Case> cases{
      {{2, 2}, 1, {2}, "[acceptance] 验收第 1/3 轮：2 项未达标（接口/验收标准），打回底座补齐…"},
      {{3, 1, 1}, 2, {1}, "[acceptance] 验收第 2/3 轮：1 项未达标（接口/验收标准），打回底座补齐…"},
      {{3, 2, 1, 0}, 3, {}, "[acceptance] 缺口已补齐 — 全部计划接口都有实现。"},
      {{3, 2, 1, 1}, 3, {1}, "[acceptance] 验收第 3/3 轮：1 项未达标（接口/验收标准），打回底座补齐…"},
  };
  for (const auto& c : cases) {
    CycleRun run;
    for (auto n : c.counts) run.endpoint_answers.push_back(endpoints(n));
    run.run();
    // One lookup comes before the first fix and one after each fix, so there is always one more
    // lookup than fixes.
    EXPECT_EQ(run.lookups, c.counts.size());
    EXPECT_EQ(run.fixes.size(), c.fixes);
    std::vector<std::size_t> note_sizes;
    for (const auto& note : run.notes) note_sizes.push_back(note.size());
    EXPECT_EQ(note_sizes, c.note_sizes);
    ASSERT_FALSE(run.said.empty());
    // Giving up adds no line of its own: the last round's announcement stays the final one. Only a
    // closed gap list ends with the success line.
    EXPECT_EQ(run.said.back(), c.last_line);
  }
}

// Endpoints and criteria are settled separately. An unmet criterion alone is enough to start a fix
// turn, and it stays open until a later review returns an empty list; a review without a verdict
// changes nothing.
TEST(BackendAcceptanceRounds, CriteriaCountAsMetOnlyWhenAReviewSawThemMet) {
  const std::vector<std::string> export_unmet{"验收标准未达标：导出报表"};
  const std::string all_met = "[acceptance] 缺口已补齐 — 计划接口与验收标准均已满足。";
  struct Case {
    std::string name;
    // Where both counts are 0, the single fix turn comes from the unmet criterion.
    std::vector<std::size_t> endpoint_counts;
    std::vector<std::optional<std::vector<std::string>>> reviews;
    std::size_t fixes;
    std::size_t reviews_asked;
    std::vector<std::vector<std::string>> unmet_notes;
    std::string last_line;  // empty: the last line must not be the all-met line
  };
  const std::vector<Case> cases{
      // The base answered in prose and changed nothing: the re-check still sees it unmet.
      {"prose answer", {0, 0}, {export_unmet, export_unmet}, 1, 2, {export_unmet}, ""},
      // The re-check gave no verdict: unchecked is not met.
      {"silent re-check", {0, 0}, {export_unmet, std::nullopt}, 1, 2, {export_unmet}, ""},
      // A re-check that saw the criterion met closes it.
      {"fixed", {0, 0}, {export_unmet, std::vector<std::string>{}}, 1, 2, {}, all_met},
      // Criteria never judged: only the endpoints are claimed.
      {"never judged", {2, 0}, {}, 1, 1, {}, "[acceptance] 缺口已补齐 — 全部计划接口都有实现。"},
      // Judged met in the first cycle: not asked again, all met once the endpoints close.
      {"met at once", {2, 0}, {std::vector<std::string>{}}, 1, 1, {}, all_met},
  };
  for (const Case& c : cases) {
    CycleRun run;
    for (auto n : c.endpoint_counts) run.endpoint_answers.push_back(endpoints(n));
    run.reviews = c.reviews;
    run.run();
    EXPECT_EQ(run.fixes.size(), c.fixes) << c.name;
    // A first review that gave no verdict is not repeated, and neither is one that found
    // everything met; an unmet result is asked about again after the fix.
    EXPECT_EQ(run.reviews_asked, c.reviews_asked) << c.name;
    EXPECT_EQ(run.unmet_notes, c.unmet_notes) << c.name;
    EXPECT_TRUE(run.notes.empty()) << c.name << ": endpoints were all implemented";
    ASSERT_FALSE(run.said.empty()) << c.name;
    // The success claim must not appear at any point, so the whole log is searched and not just
    // its end.
    if (c.last_line.empty()) {
      for (const auto& line : run.said) EXPECT_NE(line, all_met) << c.name;
    } else {
      EXPECT_EQ(run.said.back(), c.last_line) << c.name;
    }
  }
}

// Round one sends 2 endpoints and 2 criteria, which gives the 4 in the first line. After it 1
// endpoint and 1 criterion remain, so round two sends 2 items. The third look finds neither kind,
// hence two fixes for three lookups.
TEST(BackendAcceptanceRounds, UnmetCriteriaJoinTheFixTurnsUntilSeenMet) {
  CycleRun run;
  run.endpoint_answers = {endpoints(2), endpoints(1), endpoints(0)};
  run.reviews = {std::vector<std::string>{"验收标准未达标：导出报表", "验收标准未达标：登录"},
                 std::vector<std::string>{"验收标准未达标：导出报表"}, std::vector<std::string>{}};
  run.run();
  ASSERT_EQ(run.fixes.size(), 2u);
  EXPECT_EQ(run.fixes[0], (std::vector<std::string>{"GET /api/e0 — ", "GET /api/e1 — ", "验收标准未达标：导出报表",
                                                    "验收标准未达标：登录"}));
  EXPECT_EQ(run.fixes[1], (std::vector<std::string>{"GET /api/e0 — ", "验收标准未达标：导出报表"}));
  EXPECT_EQ(run.said.front(), "[acceptance] 验收第 1/3 轮：4 项未达标（接口/验收标准），打回底座补齐…");
  EXPECT_EQ(run.said.back(), "[acceptance] 缺口已补齐 — 计划接口与验收标准均已满足。");
}

// With no gap at the first lookup and no review verdict, the cycle ends without even a success
// line.
TEST(BackendAcceptanceRounds, NothingMissingSaysNothing) {
  CycleRun run;
  run.endpoint_answers = {endpoints(0)};
  run.run();
  EXPECT_TRUE(run.said.empty());
  EXPECT_TRUE(run.fixes.empty());
}

// The gaps go into the system text as its last part, with no line feed after the final one; the
// requirement appears in the user text.
TEST(BackendAcceptanceRounds, FixPromptListsEveryGap) {
  const auto prompt = acceptance_fix_prompt({"GET /api/a — ", "验收标准未达标:x"}, "做一个商城");
  EXPECT_TRUE(prompt.system.ends_with("未达标项:\n- GET /api/a — \n- 验收标准未达标:x"));
  EXPECT_EQ(prompt.user, "补齐 做一个商城 的未达标项。");
}

// Minutes are rounded down, so 119 seconds reads as 1 minute. A value of 0 does not mean an empty
// or unlimited budget: the default of 15 minutes applies.
TEST(BackendPhaseBudget, OverBudgetLineNamesWholeMinutes) {
  const std::vector<std::pair<const char*, std::string>> cases{
      {"60", "约 1 分钟"}, {"119", "约 1 分钟"}, {"0", "约 15 分钟"}};
  for (const auto& [value, minutes] : cases) {
    // Set anew for each case, before the budget is read.
    ScopedEnv env("TOLVAR_PHASE_BUDGET_SECS", value);
    TempDir dir;
    EventLog log;
    const auto runner = testing::make_runner(dir.path(), log, nullptr, {.slug = "shop", .requirement = "r"});
    const testing::LeapClock clock;
    StretchServices services = default_stretch_services();
    // Stored as a pointer, so the clock has to outlive the services; it is declared first for that
    // reason.
    services.clock = &clock;
    const std::function<int(std::stop_token)> endless = [](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      // The predicate is never true and nobody notifies, so the wait ends only through the stop
      // token. The work therefore returns only if the budget asks it to stop.
      cv.wait(lock, stop, [] { return false; });
      return 1;
    };
    const auto result = with_phase_budget<int>(runner, state::Phase::Backend, services, endless, {});
    // The value that the stopped work returns is discarded: over budget means no result.
    EXPECT_FALSE(result.has_value()) << value;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << value;
    EXPECT_TRUE(lines[0].starts_with("[warn] backend 阶段超出时间预算（" + minutes + "）")) << lines[0];
  }
}

// Work that ends in time hands its value through, and the log stays empty.
TEST(BackendPhaseBudget, WorkWithinBudgetReturnsItsResultQuietly) {
  TempDir dir;
  EventLog log;
  const auto runner = testing::make_runner(dir.path(), log, nullptr, {.slug = "shop", .requirement = "r"});
  const std::function<int(std::stop_token)> quick = [](std::stop_token) { return 7; };
  EXPECT_EQ(with_phase_budget<int>(runner, state::Phase::Backend, default_stretch_services(), quick, {}), 7);
  EXPECT_TRUE(log.lines().empty());
}

// The expected lines include their line feed, so the text must match up to the line's end and the
// scaffold must close with one.
TEST(BackendNotes, ScaffoldNamesTheSlugAndEndsWithALineFeed) {
  struct Case {
    i18n::Lang lang;
    std::string_view opening, source_line, last_line;
  };
  const Case cases[] = {
      {i18n::Lang::En, "# Backend notes — shop\n\n> Instruction checklist",
       "- `output/shop-architecture.md` (API surface + data model)\n",
       "- [ ] secrets / env variables documented in `output/shop-architecture.md`\n"},
      {i18n::Lang::ZhCn, "# 后端笔记 — shop\n\n> 交互式底座会话的操作清单", "- `output/shop-architecture.md`（API 接口 + 数据模型）\n",
       "- [ ] 密钥 / 环境变量记录在 `output/shop-architecture.md` 中\n"},
      {i18n::Lang::ZhTw, "# 後端筆記 — shop\n\n> 互動式底座工作階段的操作清單", "- `output/shop-architecture.md`（API 介面 + 資料模型）\n",
       "- [ ] 金鑰 / 環境變數記錄在 `output/shop-architecture.md` 中\n"},
  };
  for (const Case& c : cases) {
    test_support::ScopedLang lang(c.lang);
    const std::string text = quality::backend_notes_scaffold("shop");
    EXPECT_TRUE(text.starts_with(c.opening)) << text;
    EXPECT_NE(text.find(c.source_line), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(c.last_line)) << text;
  }
}

// Content decides, not the file's existence: one real line keeps the notes, while spaces, tabs and
// line feeds alone count as blank and are overwritten with the scaffold.
TEST(BackendNotes, WorkerNotesAreKeptAndBlankOnesReplaced) {
  TempDir dir;
  // Keeps anything looked up through HOME inside the temporary directory.
  ScopedEnv home("HOME", dir.path().c_str());
  state::RunContext run{dir.path(), "shop", "r", ""};
  const auto path = dir.path() / "output" / "shop-backend-notes.md";

  write_file(path, "# What I built\n- routes in src/server.ts\n");
  // The path is returned even when the existing file was left as it was.
  EXPECT_EQ(quality::write_backend_notes(run), path);
  EXPECT_EQ(read_file(path), "# What I built\n- routes in src/server.ts\n");

  write_file(path, " \n\t\n");
  quality::write_backend_notes(run);
  EXPECT_EQ(read_file(path), quality::backend_notes_scaffold("shop"));

  const std::string audit = read_file(dir.path() / ".tolvar" / "audit" / "tool-calls.jsonl");
  EXPECT_NE(audit.find("\"clause\":\"QK-CODE-003\""), std::string::npos);
  EXPECT_NE(audit.find("\"decision\":\"audit\""), std::string::npos);
}

// A regular file named output stands where the directory should be, so the notes cannot be
// written. The call must throw and leave no audit row, since a row would claim a write that did
// not happen.
TEST(BackendNotes, OutputThatIsAFileFailsWithoutAuditRow) {
  TempDir dir;
  write_file(dir.path() / "output", "not a directory");
  state::RunContext run{dir.path(), "shop", "r", ""};
  EXPECT_THROW(quality::write_backend_notes(run), Error);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".tolvar" / "audit" / "tool-calls.jsonl"));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
