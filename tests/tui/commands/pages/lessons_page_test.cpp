/*
 * Fills the lesson stores of a temporary project and checks how the lessons page sums them up.
 * Pitfalls and validated patterns go to separate stores through `append_lessons`, and the page
 * combines both with counts, cut texts and a list of failed fixes. The lessons must be stored
 * before the page is opened.
 */
#include "tui/commands/pages/lessons_page.hpp"

#include <gtest/gtest.h>

#include "agent/learning/lessons.hpp"
#include "page_fixture.hpp"

namespace tolvar::tui::test {
namespace {

using agent::learning::Lesson;
using agent::learning::LessonKind;

// A non-empty `failed` list is what creates the efficacy record and marks the pitfall as still
// recurring. Without it the record stays unset and the page calls the lesson pending.
Lesson pitfall(std::string title, std::uint32_t hits, std::string fix, std::vector<std::string> failed = {}) {
  Lesson lesson;
  lesson.kind = LessonKind::DevError;
  lesson.domain = "build";
  lesson.title = std::move(title);
  lesson.fix = std::move(fix);
  lesson.occurrences = hits;
  lesson.first_seen = "2026-01-01T00:00:00Z";
  if (!failed.empty()) {
    lesson.efficacy.emplace();
    lesson.efficacy->recurred_after_warning = true;
    lesson.efficacy->failed_fixes = std::move(failed);
  }
  return lesson;
}

class LessonsPage : public PageTest {};

TEST_F(LessonsPage, NothingLearnedYet) {
  pages::show_lessons_page(app);
  EXPECT_EQ(page_title(), "What Tolvar has learned");
  EXPECT_EQ(page_text(),
            "Nothing learned yet. As Tolvar hits build/type/dependency/runtime errors during a run, it records them and "
            "warns you before the same pitfall bites again.\n");
}

TEST_F(LessonsPage, LongFixesAreCutAndFailedFixesListedOnce) {
  // The two fixes differ only from character 160 on. Failed fixes longer than 160 characters keep
  // 159 and end in an ellipsis, so both become the same line and must appear once.
  const std::string shared_fix = std::string(159, 'f') + "X-one";
  const std::string same_after_cut = std::string(159, 'f') + "Y-two";
  Lesson stack = pitfall("peer dependency clash", 1, "");
  stack.context = {"react", "vite"};
  // The limit for the `avoid` text is 200 characters: 250 are cut to 199 plus an ellipsis, while
  // exactly 200 stay whole. The third lesson has an empty fix and so gets no `avoid` line. `pin
  // the version` occurs in two lessons but is listed once.
  agent::learning::append_lessons(root(), agent::learning::kDevErrorsStore,
                                  {pitfall("type error in api", 3, std::string(250, 'a'), {shared_fix, "pin the version"}),
                                   pitfall("module not found", 2, std::string(200, 'b'), {same_after_cut, "pin the version"}),
                                   stack});
  pages::show_lessons_page(app);
  const std::string text = page_text();
  EXPECT_NE(text.find("Pitfall self-check — 3 total · [ok] validated 0 · [warn] still recurring 2 · pending 1\n\n"
                      "High-frequency pitfalls (worst first):\n"
                      "  [warn] type error in api (hit 3× · still recurring)\n"
                      "    avoid: " + std::string(199, 'a') + "…\n"
                      "  [warn] module not found (hit 2× · still recurring)\n"
                      "    avoid: " + std::string(200, 'b') + "\n"
                      "  [pitfall] peer dependency clash (hit 1× · pending)\n"
                      "    stack: react, vite\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Currently steering away from these failed fixes:\n"
                      "  · " + std::string(159, 'f') + "…\n"
                      "  · pin the version\n\n"),
            std::string::npos)
      << text;
}

TEST_F(LessonsPage, ValidatedPatternsWithoutPitfalls) {
  Lesson pattern;
  pattern.kind = LessonKind::ValidatedPattern;
  pattern.domain = "quality";
  pattern.title = "contract first";
  // Only the first line of the body is shown after the title, so `More.` must not appear.
  pattern.body = "Write the OpenAPI file before the handlers.\nMore.";
  pattern.first_seen = "2026-01-01T00:00:00Z";
  agent::learning::append_lessons(root(), agent::learning::kValidatedDecisionsStore, {pattern});
  pages::show_lessons_page(app);
  EXPECT_EQ(page_text(),
            "Pitfall self-check — 0 total · [ok] validated 0 · [warn] still recurring 0 · pending 0\n\n"
            "Validated success patterns (passed the quality gate, reusable):\n"
            "  [ok] contract first — Write the OpenAPI file before the handlers.\n");
}

}  // namespace
}  // namespace tolvar::tui::test
