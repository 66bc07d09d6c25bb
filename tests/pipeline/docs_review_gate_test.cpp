// The review of the three core documents before the docs_confirm gate: the
// tech lead's verdict, the role team's cross review and the fold of its
// blocking items into one revision turn.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/docs_review.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::RunnerFixture;
using testing::scripted;
using testing::user_text;
using Rule = testing::ScriptedRuntime::Rule;

// Drives the review of the three documents with scripted tech lead replies and checks the log, the
// requests and the rows of the team ledger. `review_docs_before_gate_with` takes the choice of
// seats as a function, so most tests pass fixed seats that make no runtime call; the tests of the
// built-in choice call `review_docs_before_gate` instead. Control runs from the tech lead's
// verdict to the seats, and from their blocking items to a single revision request. The documents
// must be written before the review starts, under the same "board" name that is passed to it. The
// last tests call the helpers that collect, fold and format items directly.
constexpr std::string_view kTechLeadNeedle = "You are a STRICT tech lead";
constexpr std::string_view kRevisionNeedle = "交叉评审了";
const std::string kInProgress = "[docs] 智能评审中…技术负责人审查三份核心文档（最大风险 / 缺失项 / 是否可开工）";
// Ends with a newline because the verdict lines are appended directly; the two closing lines below
// have none, so the block ends without a line break.
const std::string kHead = "[docs] 智能评审（共享底座的脑子，确认前先看一眼）：\n";
const std::string kReady = "  · 评估：基础扎实，可 c 确认进入开发（仍可 /revise 调整）。";
const std::string kNotReady = "  · 评估：建议先 /revise 补强上面几点再确认。";

// The defaults draw no consistency line: the architecture has no API table, but the PRD is only 23
// bytes long, far below the length at which that is reported.
void write_docs(const RunnerFixture& fixture, std::string_view prd = "# PRD\n## Goal\nShip it.\n",
                std::string_view architecture = "# Architecture\n## API surface\nnone yet\n",
                std::string_view uiux = "# UI/UX\n## Visual direction\nCalm.\n") {
  fixture.write("output/board-prd.md", prd);
  fixture.write("output/board-architecture.md", architecture);
  fixture.write("output/board-uiux.md", uiux);
}

std::vector<nlohmann::json> ledger_rows(const fs::path& root) {
  std::vector<nlohmann::json> rows;
  std::istringstream in(test_support::read_file(root / ".tolvar/team-ledger.jsonl"));
  for (std::string line; std::getline(in, line);) {
    // Blank lines are skipped since parsing empty text throws. A malformed row also throws and so
    // fails the test.
    if (!line.empty()) rows.push_back(nlohmann::json::parse(line));
  }
  return rows;
}

// A seat that answers with a fixed verdict.
class FixedSeat final : public RoleCritic {
 public:
  explicit FixedSeat(team::RoleVerdict verdict) : verdict_(std::move(verdict)) {}
  // Taken from the verdict, so that the seat's name and the role in its answer cannot differ.
  std::string name() const override { return verdict_.role; }
  // Ignores the consult handle and the stop token and sends nothing to the runtime. Requests
  // counted in tests with such seats therefore come from the tech lead or the revision turn.
  team::RoleVerdict review(const ForkConsult&, const CriticArtifacts& artifacts, std::stop_token) const override {
    seen_prd = artifacts.prd;
    return verdict_;
  }
  // Mutable because `review` is const. It stays empty until the seat is asked, and each seat
  // object has its own, so seats reviewing in parallel do not write to the same string.
  mutable std::string seen_prd;

 private:
  team::RoleVerdict verdict_;
};

// `accepts` and `blocking` are set independently, so a rejection without any blocking item can be
// built.
team::RoleVerdict verdict(std::string role, bool accepts, std::vector<std::string> blocking) {
  team::RoleVerdict v;
  v.role = std::move(role);
  v.accepts = accepts;
  v.blocking = std::move(blocking);
  return v;
}

// Ignores the requirement it is given. Each call returns a copy of the list, but the seats in it
// are shared, so a test can still read `seen_prd` from its own pointer.
DocsReviewTeam team_of(CriticSeats seats) {
  return [seats = std::move(seats)](std::string_view) { return seats; };
}

// The seat would reject and leave a ledger row if it were asked, and the scripted reply would
// count as a ready verdict. Neither shows up, so an offline runtime ends the review before both
// steps.
TEST(DocsReviewGate, OfflineRuntimeOnlyClearsTheStatusLine) {
  RunnerFixture fixture(scripted({testing::reply_rule("", R"({"ready": true})")}, {.offline = true}));
  write_docs(fixture);
  auto seat = std::make_shared<FixedSeat>(verdict("product-manager", false, {"PRD lacks a goal metric"}));
  review_docs_before_gate_with(fixture.runner(), "board", team_of({seat}));
  const auto events = fixture.log().all();
  ASSERT_EQ(events.size(), 1U);
  // A progress event without text clears the status line. `std::get` throws if the event is of
  // another kind, which also fails the test.
  EXPECT_EQ(std::get<events::Progress>(events[0]).text, std::nullopt);
  EXPECT_TRUE(fixture.runtime().requests().empty());
  EXPECT_FALSE(fs::exists(fixture.root() / ".tolvar/team-ledger.jsonl"));
}

// The JSON object is picked out of the prose around it, and `ready` alone is enough: absent risk
// and missing items count as none and give zeros in the ledger.
TEST(DocsReviewGate, ReadyVerdictShowsTheBlockAndTheLedgerRow) {
  auto runtime = scripted({testing::reply_rule(std::string(kTechLeadNeedle), R"(Here you go: {"ready": true} thanks)")});
  RunnerFixture fixture(runtime);
  write_docs(fixture);
  review_docs_before_gate_with(fixture.runner(), "board", team_of({}));

  EXPECT_EQ(fixture.log().lines(), (std::vector<std::string>{kInProgress, kHead + kReady}));
  const auto requests = runtime->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_TRUE(requests[0].system.value_or("").starts_with(std::string(kTechLeadPrompt)));
  // Each document keeps its own final newline and two more separate it from the next heading,
  // which makes the double blank lines. Nothing is added after the last one.
  EXPECT_EQ(user_text(requests[0]), "## PRD\n# PRD\n## Goal\nShip it.\n\n\n## Architecture\n# Architecture\n## API "
                                    "surface\nnone yet\n\n\n## UIUX\n# UI/UX\n## Visual direction\nCalm.\n");

  const auto rows = ledger_rows(fixture.root());
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0]["role"], "tech-lead");
  EXPECT_EQ(rows[0]["phase"], "docs");
  EXPECT_EQ(rows[0]["round"], 1);
  EXPECT_EQ(rows[0]["accepts"], true);
  EXPECT_EQ(rows[0]["blocking"], 0);
  EXPECT_EQ(rows[0]["advisory"], 0);
}

// The risk is trimmed before it is shown, and `ready: false` selects the other closing line. The
// whole block is a single log entry, so it is compared in one piece.
TEST(DocsReviewGate, FullVerdictRecordsRiskAndMissingItems) {
  auto runtime = scripted({testing::reply_rule(
      std::string(kTechLeadNeedle), R"({"biggest_risk": "  no rate limits  ", "missing": ["auth flow", " "], "ready": false})")});
  RunnerFixture fixture(runtime);
  write_docs(fixture);
  review_docs_before_gate_with(fixture.runner(), "board", team_of({}));
  EXPECT_TRUE(fixture.log().has_line(kHead + "  · 最大风险：no rate limits\n  · 缺：auth flow\n" + kNotReady));
  const auto rows = ledger_rows(fixture.root());
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0]["accepts"], false);
  // The blank missing entry is dropped; the risk is the one advisory item.
  EXPECT_EQ(rows[0]["blocking"], 1);
  EXPECT_EQ(rows[0]["advisory"], 1);
}

// The review block ends with a line computed without the base: the routes
// the PRD names that the architecture's API table lacks (counted in full,
// the first four listed), or, for a PRD of some length, that there is no API
// table at all.
TEST(DocsReviewGate, TheBlockEndsWithTheDeterministicConsistencyLine) {
  // Declared first and thus destroyed last: the language holds for every case in the loop.
  test_support::ScopedLang chinese(i18n::Lang::ZhCn);
  // These two endpoints cover the PRD routes `/tasks` and `/tasks/:id/comments`, so the `/api`
  // prefix does not stand in the way of a match.
  const std::string table =
      "# Architecture\n## API\n| Method | Path | Request | Response |\n|---|---|---|---|\n"
      "| GET | /api/tasks | - | Task[] |\n| POST | /api/tasks/:id/comments | Comment | Comment |\n";
  // Eight routes, one of them behind tree-drawing characters. Two are covered by the table, which
  // leaves six; `/teams` and `/inbox` are counted but not listed, being the fifth and sixth.
  const std::string routes =
      "# PRD\n## Pages\n/tasks the board\n/projects list\n├── /reports weekly\n/users/:id profile\n"
      "/settings/billing plans\n/teams\n/tasks/:id/comments thread\n/inbox\n";
  const std::string covered = "# PRD\n/tasks the board\n/tasks/:id/comments thread\n";
  const std::string no_table = "# Architecture\n## API surface\nnone yet\n";
  // The heading takes 6 bytes, so the result is exactly `bytes` long: 400 gives 394 fillers.
  // Values below 6 would wrap the unsigned subtraction.
  const auto prd_of = [](std::size_t bytes) { return "# PRD\n" + std::string(bytes - 6, 'x'); };
  struct Case {
    const char* name;
    std::string prd;
    std::string architecture;
    std::string line;  // after the verdict line; empty: none
  };
  // The last two cases fix the boundary: a missing table is reported only when the PRD is longer
  // than 400 bytes, so 400 stays silent and 401 does not.
  const std::vector<Case> cases = {
      {"six routes missing", routes, table,
       "\n  · 一致性[确定性]:6 个 PRD 路由在架构 API 契约里没有对应端点 —— /projects; /reports; /users/:id; "
       "/settings/billing"},
      {"every route covered", covered, table, ""},
      {"no table, a PRD of 400 bytes", prd_of(400), no_table, ""},
      {"no table, a PRD of 401 bytes", prd_of(401), no_table,
       "\n  · 一致性[确定性]：架构未解析出任何 API 端点表——若非纯静态站点，后端契约可能缺失，建议补 API "
       "表（Method/Path/Request/Response）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that no log lines or documents carry over.
    RunnerFixture fixture(scripted({testing::reply_rule(std::string(kTechLeadNeedle), R"({"ready": true})")}));
    write_docs(fixture, c.prd, c.architecture);
    review_docs_before_gate_with(fixture.runner(), "board", team_of({}));
    // Comparing the full log means that an empty `line` also proves that no consistency line was
    // added.
    EXPECT_EQ(fixture.log().lines(), (std::vector<std::string>{kInProgress, kHead + kReady + c.line}));
  }
}

// Three ways to have no verdict: prose without JSON, a timeout, and an object whose `ready` is a
// string instead of a boolean. None is turned into a guess; the review leaves neither a block nor
// a ledger row.
TEST(DocsReviewGate, UnusableRepliesShowNothing) {
  for (const Rule& rule : {testing::reply_rule(std::string(kTechLeadNeedle), "Looks fine to me, ship it."),
                           testing::timeout_rule(std::string(kTechLeadNeedle)),
                           testing::reply_rule(std::string(kTechLeadNeedle), R"({"ready": "yes"})")}) {
    RunnerFixture fixture(scripted({rule}));
    write_docs(fixture);
    review_docs_before_gate_with(fixture.runner(), "board", team_of({}));
    EXPECT_EQ(fixture.log().lines(), std::vector<std::string>{kInProgress});
    EXPECT_FALSE(fs::exists(fixture.root() / ".tolvar/team-ledger.jsonl"));
  }
}

// A PRD of white space counts as absent. The tech lead is then not asked, yet the team is still
// chosen and the derived contracts are written. The empty log and request list show that the
// seat's blocking item led to no revision.
TEST(DocsReviewGate, WithoutPrdAndArchitectureNoTechLeadCallButSeatsRefreshContracts) {
  RunnerFixture fixture(scripted({testing::reply_rule("", R"({"ready": true})")}));
  write_docs(fixture, " \n", "", "# UI/UX\n");
  auto seat = std::make_shared<FixedSeat>(verdict("product-manager", false, {"PRD is empty"}));
  // A list and not a single string, so that the comparison below also proves the team function was
  // called exactly once.
  std::vector<std::string> asked;
  const DocsReviewTeam team = [&](std::string_view requirement) {
    asked.emplace_back(requirement);
    return CriticSeats{seat};
  };
  review_docs_before_gate_with(fixture.runner(), "board", team);
  EXPECT_TRUE(fixture.runtime().requests().empty());
  EXPECT_TRUE(fixture.log().lines().empty());
  EXPECT_EQ(asked, std::vector<std::string>{"Build a team task board web app"});
  EXPECT_TRUE(fs::exists(fixture.root() / ".tolvar/contracts/derived-contracts.json"));
}

// The answers are appended to the requirement under their own heading, with their final newline
// trimmed. The "no json" reply keeps the tech lead's block out of the run.
TEST(DocsReviewGate, ClarificationAnswersReachTheTeamChoice) {
  RunnerFixture fixture(scripted({testing::reply_rule(std::string(kTechLeadNeedle), "no json")}));
  write_docs(fixture);
  fixture.write("output/board-clarify-answers.md", "Mobile first.\n");
  std::string asked;
  review_docs_before_gate_with(fixture.runner(), "board", [&](std::string_view requirement) {
    // Copies the text, because the view need not outlive the call.
    asked = requirement;
    return CriticSeats{};
  });
  EXPECT_EQ(asked, "Build a team task board web app\n\n## 用户澄清回答\n\nMobile first.");
}

TEST(DocsReviewGate, TeamBlockingItemsAreFoldedIntoOneRevision) {
  auto runtime = scripted({testing::reply_rule(std::string(kTechLeadNeedle), "no json"), testing::reply_rule(std::string(kRevisionNeedle), "revised")});
  RunnerFixture fixture(runtime);
  write_docs(fixture);
  // The two items differ only in outer spaces. The log still counts 2 for this seat, while the
  // fold trims them and keeps one.
  auto pm = std::make_shared<FixedSeat>(verdict("product-manager", false, {" Add a goal metric ", "Add a goal metric"}));
  auto architect = std::make_shared<FixedSeat>(verdict("architect", true, {}));
  // Rejects without giving a reason: there is nothing to fold and no log line for this seat.
  auto designer = std::make_shared<FixedSeat>(verdict("uiux-designer", false, {}));
  review_docs_before_gate_with(fixture.runner(), "board", team_of({pm, architect, designer}));

  EXPECT_EQ(pm->seen_prd, "# PRD\n## Goal\nShip it.\n");
  const auto team_lines = fixture.log().lines_starting("[team] ");
  EXPECT_EQ(team_lines,
            (std::vector<std::string>{"[team] 角色团队交叉评审（只读，并行）：3 名 critic 各从本职审一遍文档…",
                                      "[team] product-manager：提出 2 个阻塞项（建议在确认前补强）。",
                                      "[team] architect：通过，无阻塞项。",
                                      "[team] 把角色团队的阻塞项折进文档修订（1 轮，建议性）…\n- [product-manager] Add a goal metric"}));
  // Every seat has its row, also the one that rejected without blocking items.
  const auto rows = ledger_rows(fixture.root());
  // Three rows for three seats. The tech lead has none, as its reply was no verdict, so index 2 is
  // the designer.
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[2]["role"], "uiux-designer");

  const auto requests = runtime->requests();
  ASSERT_EQ(requests.size(), 2U);
  // The revision prompt is pinned in full. It names the PRD and the architecture as the files to
  // change; the UI/UX document is not among them.
  EXPECT_EQ(requests[1].system.value_or(""),
            "角色团队(PM / 架构师)交叉评审了 `output/board-prd.md` 与 `output/board-architecture.md`,提出以下阻塞项。"
            "**只针对这些问题就地修订对应文档文件**(补全缺口 / 对齐 PRD 与架构契约),不要重写正常部分、不要改其它文件。"
            "修订后这两份文档应自洽。\n\n阻塞项:\n- [product-manager] Add a goal metric");
  EXPECT_EQ(user_text(requests[1]), "按上面的阻塞项修订 Build a team task board web app 的 PRD / 架构文档。");
}

// The requirement's wording decides the roster. For this fix no seat is chosen, but the tech lead
// is still asked, which accounts for the single request.
TEST(DocsReviewGate, ABugfixGetsNoTeamReview) {
  auto runtime = scripted({testing::reply_rule(std::string(kTechLeadNeedle), R"({"ready": false})")});
  RunnerFixture fixture(runtime, "Fix the crash when saving a card");
  write_docs(fixture);
  review_docs_before_gate(fixture.runner(), "board");
  EXPECT_TRUE(fixture.log().lines_starting("[team] ").empty());
  EXPECT_EQ(runtime->requests().size(), 1U);
}

TEST(DocsReviewGate, ANewProductIsReviewedByEverySeatOfTheDocsRoster) {
  // The tech lead rule goes first; the catch-all then answers each of the three seats with an
  // acceptance.
  auto runtime = scripted({testing::reply_rule(std::string(kTechLeadNeedle), R"({"ready": true})"),
                           testing::reply_rule("", R"({"accepts": true, "blocking": []})")});
  RunnerFixture fixture(runtime);
  write_docs(fixture);
  review_docs_before_gate(fixture.runner(), "board");
  EXPECT_EQ(fixture.log().lines_starting("[team] "),
            (std::vector<std::string>{"[team] 角色团队交叉评审（只读，并行）：3 名 critic 各从本职审一遍文档…",
                                      "[team] product-manager：通过，无阻塞项。", "[team] architect：通过，无阻塞项。",
                                      "[team] uiux-designer：通过，无阻塞项。"}));
  std::vector<std::string> roles;
  for (const auto& row : ledger_rows(fixture.root())) roles.push_back(row.value("role", ""));
  // The ledger starts with the tech lead and then follows the roster order, the same order as in
  // the log.
  EXPECT_EQ(roles, (std::vector<std::string>{"tech-lead", "product-manager", "architect", "uiux-designer"}));
}

// Prose instead of a verdict must count neither as a pass nor as a plain rejection. The log says
// in Chinese that the seat was not reviewed; the ledger stores `accepts` as false plus the reason
// in English.
TEST(DocsReviewGate, ASeatWhoseReplyIsNoVerdictIsNotReviewedNeverPassed) {
  auto runtime = scripted({testing::reply_rule(std::string(kTechLeadNeedle), R"({"ready": true})"),
                           testing::reply_rule("", "Looks great to me, ship it!")});
  RunnerFixture fixture(runtime);
  write_docs(fixture);
  review_docs_before_gate(fixture.runner(), "board");
  const auto lines = fixture.log().lines_starting("[team] ");
  ASSERT_EQ(lines.size(), 4U) << ::testing::PrintToString(lines);
  // Starts at 1 because entry 0 is the heading; the other three belong to the seats.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The reason is told in the reader's language, not in the code's.
    EXPECT_NE(lines[i].find("未评审（调用失败，或回复不是有效的评审结论）"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("通过"), std::string::npos) << lines[i];
  }
  for (const auto& row : ledger_rows(fixture.root())) {
    if (row.value("role", "") == "tech-lead") continue;
    // The default is `true` so that a row without the key fails as well.
    EXPECT_FALSE(row.value("accepts", true)) << row.dump();
    EXPECT_EQ(row.value("not_reviewed", ""), "the call failed or its reply was not a valid verdict") << row.dump();
  }
}

// Items are compared after trimming and with the role in front, so the architect's repeated text
// is dropped while the same text from the product manager stays. The result keeps the order of
// first appearance.
TEST(DocsReviewTeamItems, CollectedOncePerRoleAndText) {
  RunnerFixture fixture(scripted({}));
  const auto items = collect_team_items(
      fixture.runner(), {verdict("architect", false, {"Add rate limits", " Add rate limits", "x"}),
                         verdict("product-manager", false, {"Add rate limits"}), verdict("qa", false, {""})});
  // "[qa] " is not longer than six bytes; "[architect] x" is.
  EXPECT_EQ(items, (std::vector<std::string>{"[architect] Add rate limits", "[architect] x",
                                             "[product-manager] Add rate limits"}));
  // Collecting also writes the ledger: one row per verdict, even for the seat whose only item was
  // dropped.
  EXPECT_EQ(ledger_rows(fixture.root()).size(), 3U);
}

// The items are joined with "\n- " and the first has no dash, so whoever prints the list puts "- "
// in front of it. No items give an empty string, with no stray dash.
TEST(DocsReviewTeamItems, OnlyTheFirstEightAreFolded) {
  std::vector<std::string> items;
  for (int i = 1; i <= 12; ++i) items.push_back("[pm] item " + std::to_string(i));
  const std::string folded = folded_items(items);
  EXPECT_TRUE(folded.starts_with("[pm] item 1\n- [pm] item 2\n- "));
  EXPECT_TRUE(folded.ends_with("\n- [pm] item 8"));
  EXPECT_FALSE(contains(folded, "item 9"));
  EXPECT_EQ(folded_items({}), "");
}

// Blanks are skipped without using up a place. Cutting the raw list after five entries would leave
// only a, b and c; here a to e are shown and f is dropped.
TEST(DocsReviewTechLeadBlock, FiveNonBlankMissingItemsAtMost) {
  team::DocsVerdict v;
  v.missing = {"a", " ", "b", "c", "", "d", "e", "f"};
  v.ready = true;
  EXPECT_EQ(tech_lead_block(v), kHead + "  · 缺：a\n  · 缺：b\n  · 缺：c\n  · 缺：d\n  · 缺：e\n" + kReady);
  // A risk made of white space gets no line, so the block shrinks to its heading and the closing
  // line.
  v.biggest_risk = "\t";
  v.missing.clear();
  v.ready = false;
  EXPECT_EQ(tech_lead_block(v), kHead + kNotReady);
}

}  // namespace
}  // namespace tolvar::agent::pipeline
