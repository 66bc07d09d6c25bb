// Lessons made from the quality checks that did not pass.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/quality/quality_failures.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

QualityCheck check_result(std::string name, std::string_view status, std::int32_t score, std::string details = "d") {
  return QualityCheck{std::move(name), "quality", "desc", parse_check_status(status).value(), score, 1.0F, std::move(details)};
}

constexpr std::string_view kAuditFix =
    "Ensure audit JSONL logs are populated. frontend-api-calls.jsonl records every fetch(). tool-calls.jsonl "
    "records governance decisions.";

TEST(QualityFailureLessons, DomainAndFixFollowTheWordsOfTheName) {
  struct Case {
    const char* name;
    const char* domain;
    std::string fix_start;
  };
  const Case cases[] = {
      {"Emoji block events", "frontend", "Replace emoji-as-icons with a declared icon library"},
      {"Hardcoded color block events", "frontend", "Replace hardcoded hex/rgb/hsl"},
      {"PRD content", "product", "Complete PRD: Goal"},
      {"Architecture content", "architecture", "Complete architecture: API surface table"},
      {"Research content", "general", "Enrich research doc"},
      {"Tool-call audit log", "general", std::string(kAuditFix)},
      {"API audit log", "api", std::string(kAuditFix)},
      {"UI/UX content", "frontend", "Complete the UIUX doc"},
      {"Frontend↔contract conformance", "api", "Ensure every frontend fetch/axios call"},
      {"OpenAPI contract", "api", "Generate .tolvar/contracts/openapi.yaml"},
      {"PRD↔Architecture alignment", "architecture", "Cross-check three artifacts"},
      {"Design system completeness", "frontend", "Complete the UIUX doc"},
      {"Dark mode support", "frontend", "Add @media (prefers-color-scheme: dark)"},
      {"Ops artifacts present", "devops", "Generate: Dockerfile"},
      {"Anti-AI-slop check", "governance", "Remove Lorem ipsum"},
      {"Acceptance criteria depth", "product", "Write 3+ Given/When/Then"},
      {"Discovery section", "general", "Add a ## Discovery section"},
  };
  for (const Case& c : cases) {
    const auto lessons = quality_failure_lessons({check_result(c.name, "failed", 10)}, "demo", "req", "t");
    ASSERT_EQ(lessons.size(), 1u) << c.name;
    EXPECT_EQ(lessons[0].domain, c.domain) << c.name;
    EXPECT_TRUE(lessons[0].fix.starts_with(c.fix_start)) << c.name << ": " << lessons[0].fix;
  }
}

TEST(QualityFailureLessons, UnmatchedNameGetsTheGeneralFixNamingIt) {
  const auto lessons =
      quality_failure_lessons({check_result("Pagination strategy", "warning", 50)}, "demo", "req", "t");
  ASSERT_EQ(lessons.size(), 1u);
  EXPECT_EQ(lessons[0].domain, "general");
  EXPECT_EQ(lessons[0].fix,
            "Address the 'Pagination strategy' check — see details in quality-gate.json and fix the specific issue.");
}

TEST(QualityFailureLessons, FieldsRestateTheCheckAndTheRun) {
  const auto lessons = quality_failure_lessons(
      {check_result("Emoji block events", "failed", 30, "4 block event(s) recorded in this run")}, "shop",
      "做一个商城 with cart", "2024-01-02T03:04:05Z");
  ASSERT_EQ(lessons.size(), 1u);
  const learning::Lesson& lesson = lessons[0];
  EXPECT_EQ(lesson.kind, learning::LessonKind::Failure);
  EXPECT_EQ(lesson.title, "Quality gate: Emoji block events (failed)");
  EXPECT_EQ(lesson.body,
            "During the shop run, the quality check \"Emoji block events\" scored 30/100 with status failed.\n\n"
            "Details: 4 block event(s) recorded in this run\n\nRequirement: 做一个商城 with cart");
  EXPECT_EQ(lesson.root_cause,
            "The Emoji block events check scored 30/100 (status: failed). This is a blocking issue — the artifact "
            "is substantially incomplete");
  EXPECT_EQ(lesson.keywords, learning::keyword_tokens("Emoji block events", "4 block event(s) recorded in this run",
                                                      "做一个商城 with cart"));
  EXPECT_EQ(lesson.source_requirement, "做一个商城 with cart");
  EXPECT_EQ(lesson.first_seen, "2024-01-02T03:04:05Z");
  EXPECT_EQ(lesson.occurrences, 1u);
  EXPECT_FLOAT_EQ(lesson.trust, 0.5F);
  EXPECT_FALSE(lesson.efficacy.has_value());
  EXPECT_FALSE(lesson.invalidated);
}

TEST(QualityFailureLessons, SeverityAndAssessmentFollowStatusAndScore) {
  struct Case {
    const char* status;
    std::uint32_t score;
    const char* ending;
  };
  const Case cases[] = {
      {"failed", 39, "This is a blocking issue — the artifact is substantially incomplete"},
      {"failed", 40, "This is a blocking issue — the artifact is partially complete"},
      {"warning", 69, "This is a quality issue — the artifact is partially complete"},
      {"warning", 70, "This is a quality issue — the artifact is mostly complete but needs polish"},
  };
  for (const Case& c : cases) {
    const auto lessons =
        quality_failure_lessons({check_result("Hardcoded color block events", c.status, c.score)}, "s", "r", "t");
    ASSERT_EQ(lessons.size(), 1u);
    EXPECT_TRUE(lessons[0].root_cause.ends_with(c.ending)) << lessons[0].root_cause;
  }
}

TEST(QualityFailureLessons, OnlyWarningsAndFailuresBecomeLessonsInCheckOrder) {
  TempDir tmp;
  record_quality_failure_lessons(
      tmp.path(),
      {check_result("A", "failed", 0), check_result("B", "passed", 100), check_result("C", "n/a", 0),
       check_result("D", "warning", 60), check_result("F", "failed", 10)},
      "s", "r");
  const auto lessons = learning::read_raw_lessons(tmp.path(), "quality-failures.jsonl");
  ASSERT_EQ(lessons.size(), 3u);
  EXPECT_EQ(lessons[0].title, "Quality gate: A (failed)");
  EXPECT_EQ(lessons[1].title, "Quality gate: D (warning)");
  EXPECT_EQ(lessons[2].title, "Quality gate: F (failed)");
  EXPECT_EQ(lessons[0].first_seen, lessons[2].first_seen);
}

TEST(QualityFailureLessons, AllPassedWritesNothing) {
  TempDir tmp;
  record_quality_failure_lessons(tmp.path(), {check_result("A", "passed", 100), check_result("B", "n/a", 0)}, "s", "r");
  EXPECT_FALSE(fs::exists(tmp.path() / ".tolvar"));
}

}  // namespace
}  // namespace tolvar::agent::quality
