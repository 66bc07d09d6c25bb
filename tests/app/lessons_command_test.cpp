/*
 * Checks the text of the lessons report against overviews that are mostly built by hand and
 * printed into a string. One test instead writes note files to a temporary project and home, loads
 * the overview from them and compares its count with the one in the general report. The others
 * match whole outputs, so any change to wording, spacing or section order shows up here.
 */
#include "app/commands/lessons.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "agent/learning/learned_notes.hpp"
#include "agent/learning/pitfalls.hpp"
#include "app/commands/report.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

using agent::learning::LessonsOverview;
using agent::learning::PitfallStatus;
using agent::learning::PitfallView;

// The language is passed on explicitly, so these tests do not depend on the language of the
// environment.
std::string report(const LessonsOverview& overview, i18n::Lang lang = i18n::Lang::En) {
  std::ostringstream out;
  print_lessons_report(out, lang, overview);
  return out.str();
}

// Leaves `hits` at its default, which the expected output further down shows as "hit 1×".
PitfallView pitfall(std::string title, PitfallStatus status, std::vector<std::string> failed = {}) {
  PitfallView view;
  view.title = std::move(title);
  view.status = status;
  view.failed_fixes = std::move(failed);
  return view;
}

TEST(LessonsCommand, NothingLearnedPrintsOnlyTheEmptyNote) {
  EXPECT_EQ(report({}), "Nothing learned yet. As Tolvar hits build/type/dependency/runtime errors during a run, it "
                        "records them and warns you before the same pitfall bites again.\n");
}

TEST(LessonsCommand, LessonsAndReportCountTheSameLearnedNotes) {
  // learned_lessons_lines below takes no language argument, so English is set for the scope of the
  // test to match the expected text.
  const test_support::ScopedLang english(i18n::Lang::En);
  test_support::TempDir dir;
  const test_support::ScopedEnv home("HOME", (dir.path() / "home").c_str());
  const test_support::ScopedEnv profile("USERPROFILE", nullptr);
  const std::filesystem::path root = dir.path() / "app";
  // Three notes in the project, in two subdirectories, and one in the home give the 4 that both
  // reports must state.
  for (const char* note : {"quality/gate-1.md", "quality/gate-2.md", "docs/prd.md"})
    test_support::write_file(root / ".tolvar" / "learned" / note, "# note\n");
  test_support::write_file(dir.path() / "home" / ".tolvar" / "learned" / "shared.md", "# shared\n");

  const LessonsOverview overview = agent::learning::load_lessons_overview(root);
  const std::string lessons = report(overview);
  EXPECT_EQ(lessons.find("Nothing learned yet"), std::string::npos) << lessons;
  EXPECT_NE(lessons.find("Learned notes kept: 4 file(s)"), std::string::npos) << lessons;
  const std::string reported = learned_lessons_lines(agent::learning::learned_note_files(root));
  EXPECT_TRUE(reported.starts_with("learned lessons: 4 sedimented file(s)\n")) << reported;
}

TEST(LessonsCommand, ValidatedPatternsAloneShowNoPitfallOrAvoidSection) {
  // The counters stay at their defaults, so the summary line still appears, with zeros, while the
  // empty sections lose their headings too.
  LessonsOverview overview;
  overview.validated_patterns = {{"Typed API client", "generated from the contract"}};
  EXPECT_EQ(report(overview),
            "What Tolvar has learned\n"
            "Pitfall self-check — 0 total · [ok] validated 0 · [warn] still recurring 0 · pending 0\n"
            "\n"
            "Validated success patterns (passed the quality gate, reusable):\n"
            "  [ok] Typed API client — generated from the contract\n");
}

TEST(LessonsCommand, PitfallsShowTagsCutFixesStacksAndEachFailedFixOnce) {
  LessonsOverview overview;
  PitfallView worst = pitfall("pytest missing", PitfallStatus::Recurring, {"retry pytest", std::string(160, 'x')});
  // 250 characters are cut to 199 plus the ellipsis, 200 in all. The failed fix of 160 characters
  // above is printed whole.
  worst.fix = std::string(250, 'f');
  worst.context = {"python", "uv"};
  worst.hits = 3;
  // Repeats "retry pytest" from the first pitfall to show that the avoid list prints it once. It
  // is placed in `recurring` alone, so its title does not appear among the pitfalls.
  const PitfallView other = pitfall("port in use", PitfallStatus::Recurring, {"retry pytest"});
  overview.pitfalls = {worst, pitfall("tsc error", PitfallStatus::Active), pitfall("lint", PitfallStatus::Validated)};
  overview.recurring = {worst, other};
  // Deliberately different from the three pitfalls listed: the summary says 5 total, so it takes
  // its numbers from here and does not count the list.
  overview.efficacy = {5, 1, 2, 2};

  EXPECT_EQ(report(overview),
            "What Tolvar has learned\n"
            "Pitfall self-check — 5 total · [ok] validated 1 · [warn] still recurring 2 · pending 2\n"
            "\n"
            "High-frequency pitfalls (worst first):\n"
            "  [warn] pytest missing (hit 3× · still recurring)\n"
            "    avoid: " + std::string(199, 'f') + "…\n"
            "    stack: python, uv\n"
            "  [pitfall] tsc error (hit 1× · pending)\n"
            "  [ok] lint (hit 1× · validated)\n"
            "\n"
            "Currently steering away from these failed fixes:\n"
            "  · retry pytest\n"
            "  · " + std::string(160, 'x') + "\n"
            "\n");

  // In Chinese the tags stay as they are and the words follow the catalog.
  const std::string zh = report(overview, i18n::Lang::ZhCn);
  EXPECT_NE(zh.find("[warn] pytest missing"), std::string::npos);
  EXPECT_EQ(zh.find("still recurring"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::app::commands
