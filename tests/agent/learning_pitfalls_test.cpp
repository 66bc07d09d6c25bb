// The pitfall views (status, listing, overview), the recurring-errors block
// and the post-mortem reflections.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/learning/dev_errors.hpp"
#include "agent/learning/lessons.hpp"
#include "agent/learning/pitfalls.hpp"
#include "agent/learning/recurring_block.hpp"
#include "agent/learning/reflections.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

// Recorded development errors are classed, listed, turned into warnings and given new strategies
// in these tests. Lessons built with pitfall() and efficacy() are written to the dev-errors store
// of a TempDir, which the functions under test then read. Two of those functions also write back:
// building the recurring-errors block updates the injection data of the signature it showed, and
// recording a reflection stores the strategy in the matching lessons and in a log file. That is
// why tests read the store again after a call, and write it afresh before a case that needs known
// counters.
Lesson pitfall(std::string signature, std::uint32_t occurrences, std::optional<PitfallEfficacy> efficacy = {}) {
  Lesson p = make_lesson(LessonKind::DevError);
  p.title = "T " + signature;
  p.signature = std::move(signature);
  p.occurrences = occurrences;
  p.efficacy = std::move(efficacy);
  p.first_seen = "2024-01-01T00:00:00Z";
  return p;
}

// Leaves the failed fixes and the next strategy empty. occ_at is the hit count noted when the
// warning was last shown, and it is compared with the current count to see whether the error has
// come back.
PitfallEfficacy efficacy(std::uint32_t injected, std::uint32_t occ_at, bool recurred, bool proven,
                         std::uint32_t helpful = 0, std::uint32_t harmful = 0) {
  return PitfallEfficacy{injected, occ_at, recurred, proven, {}, "", helpful, harmful};
}

TEST(PitfallStatusOf, Table) {
  struct Case {
    Lesson lesson;
    PitfallStatus status;
  };
  // A recurrence mark decides first, so the last case is Recurring although its fix is proven.
  // Otherwise a proven fix makes a lesson Validated, and so does a shown warning with no hits
  // since: 3 hits noted at 3 is Validated, 3 hits noted at 2 is Active. Without efficacy data it
  // is Active.
  const std::vector<Case> cases{
      {pitfall("a", 1), PitfallStatus::Active},
      {pitfall("a", 1, efficacy(0, 0, false, true)), PitfallStatus::Validated},
      {pitfall("a", 3, efficacy(2, 3, false, false)), PitfallStatus::Validated},
      {pitfall("a", 3, efficacy(2, 2, false, false)), PitfallStatus::Active},
      {pitfall("a", 0, efficacy(2, 1, false, false)), PitfallStatus::Validated},
      {pitfall("a", 1, efficacy(5, 9, true, true)), PitfallStatus::Recurring},
  };
  for (const Case& c : cases) EXPECT_EQ(lesson_status(c.lesson), c.status) << lesson_line(c.lesson);
}

TEST(PitfallListing, GoldenInPitfallOrder) {
  TempDir dir;
  Lesson active = pitfall("runtime/port-in-use", 5);
  active.title = "端口被占用";
  active.root_cause = "另一个进程";
  active.fix = "换端口";
  active.context = {"react", "vite"};
  Lesson recurring = pitfall("build/syntax", 1, efficacy(1, 1, true, false));
  recurring.title = "语法错误";
  // Long texts are cut to 240 characters: 239 f and the ellipsis.
  recurring.fix = std::string(250, 'f');
  // A count of 0 is shown as 1 in the listing.
  Lesson validated = pitfall("test/assertion", 0, efficacy(0, 0, false, true));
  validated.title = "断言";
  Lesson older_active = pitfall("network/cors", 5);
  older_active.title = "跨域";
  // It ties with the active pitfall at 5 hits, so the date decides and the newer one is listed
  // first.
  older_active.first_seen = "2023-01-01T00:00:00Z";
  Lesson retired = pitfall("api/http-error", 2);
  retired.title = "退役";
  // Being retired does not remove a pitfall from this view; it is counted and listed with the
  // active ones.
  retired.invalidated = true;
  // The stored order differs from the expected one: recurring, then active, then validated, and
  // within a status the most hits first. The lesson of another kind is passed over.
  write_raw_lessons(dir.path(), kDevErrorsStore,
                    {validated, older_active, active, recurring, make_lesson(LessonKind::Failure), retired});
  // The numbers are total, validated, recurring and waiting for proof: 5 = 1 + 1 + 3.
  EXPECT_EQ(read_dev_errors(dir.path()), (PitfallCounts{5, 1, 1, 3}));
  EXPECT_EQ(render_pitfalls(dir.path()),
            "踩坑知识库 — 共 5 条\n  [ok] 已验证（修复有效）1 · [warn] 仍复发（需加强）1 · 待验证 3\n\n"
            "[warn] 语法错误（已踩 1 次 · 仍复发）\n  签名：build/syntax\n  原因：\n  规避：" +
                std::string(239, 'f') +
                "…\n\n"
                "[pitfall] 端口被占用（已踩 5 次 · 待验证）\n  签名：runtime/port-in-use  栈：react, vite\n"
                "  原因：另一个进程\n  规避：换端口\n\n"
                "[pitfall] 跨域（已踩 5 次 · 待验证）\n  签名：network/cors\n  原因：\n  规避：\n\n"
                "[pitfall] 退役（已踩 2 次 · 待验证）\n  签名：api/http-error\n  原因：\n  规避：\n\n"
                "[ok] 断言（已踩 1 次 · 已验证）\n  签名：test/assertion\n  原因：\n  规避：\n\n");
}

TEST(PitfallListing, EmptyStoreText) {
  TempDir dir;
  const std::string empty =
      "踩坑知识库还是空的。\n\n开发过程中一旦遇到编译/类型/依赖/运行时等报错，Tolvar 会自动识别、记录，"
      "并在下次遇到同类问题前提醒规避。";
  EXPECT_EQ(render_pitfalls(dir.path()), empty);
  // A store holding nothing but lessons of another kind gives the same text as a missing one.
  write_raw_lessons(dir.path(), kDevErrorsStore, {make_lesson(LessonKind::Failure)});
  EXPECT_EQ(render_pitfalls(dir.path()), empty);
  EXPECT_EQ(read_dev_errors(dir.path()), PitfallCounts{});
}

TEST(LessonsOverviewOf, CapsListsAndSummarisesPatterns) {
  TempDir dir;
  std::vector<Lesson> many;
  // Hits rise with the index, from 1 for c0 to 15 for c14.
  for (std::uint32_t i = 0; i < 15; ++i) many.push_back(pitfall(fmt::format("a/b/c{}", i), i + 1));
  // With 4 hits this one would come twelfth by count; the mark moves it to the top.
  many[3].efficacy = efficacy(1, 1, true, false);
  write_raw_lessons(dir.path(), kDevErrorsStore, many);
  Lesson blank_first = make_lesson(LessonKind::ValidatedPattern);
  blank_first.title = "P1";
  // The summary is the first line even when that is blank; it does not move on to the next line
  // with text.
  blank_first.body = "\nsecond line";
  Lesson summary = make_lesson(LessonKind::ValidatedPattern);
  summary.title = "P2";
  // The first line is trimmed on both sides, which also removes the carriage return.
  summary.body = "  First line  \r\nrest";
  // Recorded by earlier versions for a run whose gate failed: no success pattern.
  Lesson failed_run = make_lesson(LessonKind::ValidatedPattern);
  failed_run.title = "Implemented API contract for shop";
  failed_run.body =
      "The shop run produced an OpenAPI contract with these IMPLEMENTED endpoints:\n/api/items\n\nThese endpoints "
      "were implemented (verified against the delivered source). Note: the quality gate did NOT pass on this run.";
  write_raw_lessons(dir.path(), kValidatedDecisionsStore,
                    {blank_first, make_lesson(LessonKind::Failure), failed_run, summary});

  const LessonsOverview overview = load_lessons_overview(dir.path());
  // The list stops at 12, but the counts checked at the end still cover all 15.
  ASSERT_EQ(overview.pitfalls.size(), 12U);
  EXPECT_EQ(overview.pitfalls[0].signature, "a/b/c3") << "recurring first";
  EXPECT_EQ(overview.pitfalls[1].signature, "a/b/c14") << "then most hits";
  ASSERT_EQ(overview.recurring.size(), 1U);
  EXPECT_EQ(overview.recurring[0], pitfall_view(many[3]));
  // Patterns keep their stored order, here without the lesson of another kind and the failed run.
  EXPECT_EQ(overview.validated_patterns,
            (std::vector<ValidatedPatternView>{{"P1", ""}, {"P2", "First line"}}));
  EXPECT_EQ(overview.efficacy, (PitfallCounts{15, 0, 1, 14}));
}

// ---- recurring-errors block ---------------------------------------------------------

constexpr std::string_view kPortError = "Error: listen EADDRINUSE: address already in use :::3000";
constexpr std::string_view kBlockHead = "\n\n## 历史踩坑（同类错误你之前遇到过）\n";
// Expected when the chosen lesson carries the recurrence mark but has no strategy that can be used
// for this error.
constexpr std::string_view kGenericWarning =
    "  [!] 上次已警示但仍复发——之前的修法不够彻底。这次必须换一个根本性的不同方案，并在修完后自检确认。\n";

TEST(RecurringBlock, UnknownFamilyOrNoLessonSaysNothingAndTouchesNothing) {
  TempDir dir;
  write_raw_lessons(dir.path(), kDevErrorsStore, {pitfall("runtime/port-in-use", 2)});
  // The whole text is compared afterwards, because a call that shows nothing must not raise any
  // counter either.
  const std::string before = read_file(lesson_store_dir(dir.path()) / "dev-errors.jsonl");
  // This error belongs to no known family; the next one does, but the store has no lesson for it.
  EXPECT_EQ(build_recurring_errors_block(dir.path(), "Segmentation fault at 0x1f"), "");
  EXPECT_EQ(build_recurring_errors_block(dir.path(), "SyntaxError: Unexpected token"), "");
  EXPECT_EQ(read_file(lesson_store_dir(dir.path()) / "dev-errors.jsonl"), before);
}

TEST(RecurringBlock, SameClassOtherDetailGetsTheGenericWarningWithoutFailedFixes) {
  TempDir dir;
  Lesson other = pitfall("dependency/module-not-found/other-lib", 2, efficacy(1, 1, true, false));
  // Failed fixes and strategy were recorded for another module, so neither may appear in the
  // block; the general warning takes their place.
  other.efficacy->failed_fixes = {"old fix"};
  other.efficacy->next_strategy = "a strategy for another module";
  write_raw_lessons(dir.path(), kDevErrorsStore, {other});
  EXPECT_EQ(build_recurring_errors_block(dir.path(), "Error: Cannot find module 'left-pad'"),
            std::string(kBlockHead) +
                "- 已累计 2 次；签名 `dependency/module-not-found/other-lib`\n  根因：(未记录)\n  上次修法：(未记录)\n" +
                std::string(kGenericWarning));
  const Lesson after = read_raw_lessons(dir.path(), kDevErrorsStore)[0];
  // The lesson matched by class alone, so its mark stays, while the showing is still counted:
  // injected goes from 1 to 2.
  EXPECT_TRUE(after.efficacy->recurred_after_warning) << "another signature keeps its recurrence mark";
  EXPECT_EQ(after.efficacy->injected, 2U);
}

TEST(RecurringBlock, ChoosesRecurringThenRatioThenHits) {
  TempDir dir;
  // One helpful vote out of 4 rules this lesson out before any ranking, so neither its mark nor
  // its 9 hits help.
  Lesson harmful = pitfall("runtime/port-in-use", 9, efficacy(0, 0, true, false, 1, 3));
  Lesson helpful_plain = pitfall("runtime/port-in-use", 1, efficacy(0, 0, false, false, 1, 0));
  // A single harmful vote is not enough to rule a lesson out, and its mark then puts it ahead of
  // the helpful one.
  Lesson recurring_low = pitfall("runtime/port-in-use", 1, efficacy(0, 0, true, false, 0, 1));
  recurring_low.fix = "recurring one";
  write_raw_lessons(dir.path(), kDevErrorsStore, {harmful, helpful_plain, recurring_low});
  EXPECT_NE(build_recurring_errors_block(dir.path(), kPortError).find("上次修法：recurring one"), std::string::npos)
      << "a recurring lesson beats a helpful one; the harmful one (1 of 4) is out";

  // None of these three has recurred. The lesson with 4 hits is chosen over those with 0 and 1.
  Lesson few = pitfall("runtime/port-in-use", 0);
  few.fix = "few";
  Lesson more = pitfall("runtime/port-in-use", 4);
  more.fix = "more";
  Lesson three_votes = pitfall("runtime/port-in-use", 1, efficacy(0, 0, false, false, 1, 2));
  write_raw_lessons(dir.path(), kDevErrorsStore, {few, three_votes, more});
  const std::string block = build_recurring_errors_block(dir.path(), kPortError);
  EXPECT_EQ(block, std::string(kBlockHead) +
                       "- 已累计 4 次；签名 `runtime/port-in-use`\n  根因：(未记录)\n  上次修法：more\n");
  const auto after = read_raw_lessons(dir.path(), kDevErrorsStore);
  // This lesson was not the one shown and had no efficacy data. The data is created with one
  // showing, and its 0 hits are noted as 1.
  EXPECT_EQ(after[0].efficacy, efficacy(1, 1, false, false)) << "every pitfall of the shown signature is marked";
}

TEST(RecurringBlock, ExactSignatureWithBlankStrategyListsFailedFixesAndClearsTheMark) {
  TempDir dir;
  Lesson p = pitfall("runtime/port-in-use", 3, efficacy(1, 2, true, false));
  p.root_cause = "占用";
  p.fix = "换端口";
  p.efficacy->failed_fixes = {"kill it"};
  // A strategy of spaces counts as none, so the general warning is used.
  p.efficacy->next_strategy = "   ";
  write_raw_lessons(dir.path(), kDevErrorsStore, {p});
  // The signature matches exactly, so the fixes that failed are listed too. The text still carries
  // the warning, although the same call clears the mark in the store.
  EXPECT_EQ(build_recurring_errors_block(dir.path(), kPortError),
            std::string(kBlockHead) + "- 已累计 3 次；签名 `runtime/port-in-use`\n  根因：占用\n  上次修法：换端口\n" +
                std::string(kGenericWarning) + "  已试过但无效的修法（不要再重复，请换思路）：\n    - kill it\n");
  const Lesson after = read_raw_lessons(dir.path(), kDevErrorsStore)[0];
  EXPECT_FALSE(after.efficacy->recurred_after_warning);
  EXPECT_EQ(after.efficacy->injected, 2U);
  // The noted count moves from 2 to the current 3. By the status rules above the lesson now reads
  // as Validated, until another hit raises its count.
  EXPECT_EQ(after.efficacy->occ_at_injection, 3U);
}

// ---- post-mortem reflections ----------------------------------------------------------

TEST(Postmortem, PromptTexts) {
  // With 0 hits, no root cause and no efficacy data, the prompt falls back to "Times hit: 1" and
  // its two placeholders.
  Lesson bare = pitfall("runtime/port-in-use", 0);
  const PostmortemPrompt prompt = build_postmortem_prompt(bare);
  // The size is in bytes, so the dash in the text counts as three. Together with both ends it pins
  // the wording, and an edit to the prompt has to update this number.
  EXPECT_EQ(prompt.system.size(), 460U);
  EXPECT_TRUE(prompt.system.starts_with("You are a senior engineer doing a blameless post-mortem"));
  EXPECT_TRUE(prompt.system.ends_with("Answer with the strategy only — a few sentences, imperative voice, no preamble, "
                                      "no code dump."));
  EXPECT_EQ(prompt.user,
            "## Recurring pitfall\nSignature: runtime/port-in-use\nTimes hit: 1\n\n## Root cause (recorded)\n"
            "(not recorded)\n\n## Fixes already tried that STILL let it recur (do not repeat these)\n(none recorded)\n\n"
            "Design a different, simple, high-level approach to avoid this from now on.");
  Lesson tried = pitfall("runtime/port-in-use", 4, efficacy(1, 1, true, false));
  // The recorded cause goes into the prompt with its spaces, unlike in the evidence key, where it
  // is trimmed.
  tried.root_cause = " cause ";
  // A fix of 201 characters is one too long: 199 and the ellipsis remain.
  tried.efficacy->failed_fixes = {"one", std::string(201, 'x')};
  EXPECT_NE(build_postmortem_prompt(tried).user.find("Times hit: 4\n\n## Root cause (recorded)\n cause \n\n"
                                                     "## Fixes already tried that STILL let it recur (do not repeat "
                                                     "these)\n- one\n- " +
                                                     std::string(199, 'x') + "…\n\nDesign"),
            std::string::npos);
}

TEST(Postmortem, PendingPicksTheRecurringLessonOfTheClass) {
  TempDir dir;
  const std::string error = "Error: Cannot find module 'left-pad'";
  // The store does not exist yet, which gives no result instead of an error.
  EXPECT_FALSE(pending_reflections(dir.path(), error));
  // The exact signature with the most hits still loses, because it carries no recurrence mark.
  Lesson frequent = pitfall("dependency/module-not-found/left-pad", 5);
  Lesson recurred = pitfall("dependency/module-not-foundish/x", 2, efficacy(1, 1, true, false));
  write_raw_lessons(dir.path(), kDevErrorsStore, {frequent, recurred});
  const auto picked = pending_reflections(dir.path(), error);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->signature, "dependency/module-not-foundish/x") << "a plain text prefix test";
  EXPECT_FALSE(pending_reflections(dir.path(), "Segmentation fault")) << "no known family";

  // Now 1 of 4 votes is helpful, which rules the lesson out. The frequent one moves up, but it has
  // not recurred, so nothing is pending.
  recurred.efficacy->helpful = 1;
  recurred.efficacy->harmful = 3;
  write_raw_lessons(dir.path(), kDevErrorsStore, {frequent, recurred});
  EXPECT_FALSE(pending_reflections(dir.path(), error)) << "the harmful one is out and the best left did not recur";
  // With 1 helpful vote out of 3 the lesson is back in the running.
  recurred.efficacy->harmful = 2;
  write_raw_lessons(dir.path(), kDevErrorsStore, {frequent, recurred});
  EXPECT_TRUE(pending_reflections(dir.path(), error));
}

TEST(Postmortem, RecordReflectionStoresOnEveryLessonOfTheSignatureAndKeepsThreeSnapshots) {
  TempDir dir;
  const std::string sig = "ts/type-error/user.service";
  Lesson first = pitfall(sig, 0);
  Lesson second = pitfall(sig, 7, efficacy(2, 5, true, false));
  Lesson elsewhere = pitfall("ts/type-error/other", 1);
  write_raw_lessons(dir.path(), kDevErrorsStore, {first, second, elsewhere});
  // The slash and the dot of the signature both turn into hyphens, so the log lies directly in the
  // reflections directory.
  const fs::path file = dir.path() / ".tolvar/reflections/ts-type-error-user-service.jsonl";

  // A blank strategy and a signature without lessons are both refused, and the refusal leaves no
  // log file behind.
  EXPECT_FALSE(record_reflection(dir.path(), sig, " \n\t "));
  EXPECT_FALSE(record_reflection(dir.path(), "nobody/has/this", "strategy"));
  EXPECT_FALSE(fs::exists(dir.path() / ".tolvar/reflections/nobody-has-this.jsonl"));

  std::string long_strategy;
  for (int i = 0; i < 700; ++i) long_strategy += "做";
  std::string stored;
  // The limit of 600 counts characters, not the three bytes each of these takes: 599 and the
  // ellipsis.
  for (int i = 0; i < 599; ++i) stored += "做";
  stored += "…";
  // Works for a single digit only, because the zero before the day is fixed.
  const auto at = [](int n) { return *timefmt::parse_utc_timestamp(fmt::format("2024-01-0{}T00:00:00Z", n)); };
  ASSERT_TRUE(record_reflection(dir.path(), sig, long_strategy, at(1)));
  const auto lessons = read_raw_lessons(dir.path(), kDevErrorsStore);
  // The first lesson had no efficacy data. It is created around the strategy, with the 0 hits
  // noted as 1 and no showing counted.
  EXPECT_EQ(lessons[0].efficacy, (PitfallEfficacy{0, 1, false, false, {}, stored, 0, 0}));
  EXPECT_EQ(lessons[1].efficacy->next_strategy, stored);
  // Storing a strategy does not clear the mark, so the next block for this error can still show it
  // as recurring.
  EXPECT_TRUE(lessons[1].efficacy->recurred_after_warning);
  EXPECT_FALSE(lessons[2].efficacy);
  // One call adds one log line, even though two lessons were updated. Its count is 1, from the
  // first lesson, and not 7 from the second.
  EXPECT_EQ(read_file(file), R"({"signature":"ts/type-error/user.service","occurrences":1,"strategy":")" + stored +
                                 R"(","at":"2024-01-01T00:00:00Z"})" "\n");

  for (int n = 2; n <= 4; ++n) ASSERT_TRUE(record_reflection(dir.path(), sig, fmt::format("s{}", n), at(n)));
  const auto kept = read_reflections(dir.path(), sig);
  ASSERT_EQ(kept.size(), 3U);
  // The fourth record pushed out the long first one; the rest stay oldest first.
  EXPECT_EQ(kept[0].strategy, "s2");
  EXPECT_EQ(kept[2].strategy, "s4");
  EXPECT_EQ(kept[2].at, "2024-01-04T00:00:00Z");
  EXPECT_EQ(read_raw_lessons(dir.path(), kDevErrorsStore)[1].efficacy->next_strategy, "s4");
}

TEST(Postmortem, ReflectionFileNamesAreOnePlainComponent) {
  EXPECT_EQ(reflection_file_name("ts/type-error/user.service"), "ts-type-error-user-service.jsonl");
  // Dots and slashes each become a hyphen, so a name cannot lead to a parent directory.
  EXPECT_EQ(reflection_file_name("../x"), "---x.jsonl");
  // The accented letter takes one hyphen, although it is two bytes long.
  EXPECT_EQ(reflection_file_name("a/é"), "a--.jsonl");
  EXPECT_EQ(reflection_file_name("AbC9"), "AbC9.jsonl");
}

}  // namespace
}  // namespace tolvar::agent::learning
