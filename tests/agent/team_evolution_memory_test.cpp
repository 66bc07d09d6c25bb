// The coach's evolution memory: knowledge hits and lessons fused by rank,
// both sources floored, cut to a character budget, and the showing recorded.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/lesson_lines.hpp"
#include "agent/learning/lesson_selection.hpp"
#include "agent/learning/lessons.hpp"
#include "agent/learning/pitfalls.hpp"
#include "agent/learning/step_learning.hpp"
#include "agent/team/evolution_memory.hpp"
#include "core/text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::team {
namespace {

namespace fs = std::filesystem;
using learning::Lesson;
using learning::LessonKind;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Its two leading line feeds let the block follow a coach body directly. Without items it is left
// out as well, so an empty result really is an empty string.
constexpr std::string_view kMemoryHeader = "\n\n## Evolution memory (knowledge + prior-run lessons, rank-fused)\n\n";

// Each hit gets the same score, so the order in the fused block can come only from a hit's
// position in its list.
knowledge::KnowledgeHit memory_hit(std::string path, std::string body, std::string section = "Notes") {
  knowledge::KnowledgeHit h;
  h.chunk.meta.path = std::move(path);
  h.chunk.meta.section = std::move(section);
  h.chunk.body = std::move(body);
  h.score = 0.9F;
  return h;
}

// Lessons differ just in what a test passes in; kind, domain, trust and count are equal. The fix
// is the lever for size: a long one makes a rendered lesson exceed the budget.
Lesson memory_lesson(std::string title, std::string fix = "do it right", std::vector<std::string> keywords = {}) {
  Lesson l;
  l.kind = LessonKind::Failure;
  l.domain = "quality";
  l.title = std::move(title);
  l.fix = std::move(fix);
  // Reads l.title and not the parameter, whose content was moved away two lines earlier.
  l.root_cause = "cause of " + l.title;
  l.keywords = std::move(keywords);
  l.first_seen = "2026-03-01T00:00:00Z";
  l.occurrences = 1;
  l.trust = 0.5F;
  return l;
}

// Repeats the expected layout of a hit independently of the code under test: path and section as a
// heading, a blank line, then the body cut to 400 characters. Tests use its length to work out how
// many hits fit.
std::string hit_text(const knowledge::KnowledgeHit& h) {
  return "### `" + h.chunk.meta.path + "` — *" + h.chunk.meta.section + "*\n\n" +
         text::truncate_with_ellipsis(h.chunk.body, 400) + "\n\n";
}

TEST(FuseEvolutionMemory, NothingGivesAnEmptyBlock) { EXPECT_EQ(fuse_evolution_memory({}, {}), ""); }

// Items at equal rank come lesson first, and the longer list simply runs on. Two lessons and three
// hits give lesson 0, hit 0, lesson 1, hit 1, hit 2.
TEST(FuseEvolutionMemory, ListsInterleaveLessonFirstAtEachRank) {
  const std::vector<knowledge::KnowledgeHit> hits{memory_hit("a.md", "alpha"), memory_hit("b.md", "beta"),
                                                  memory_hit("c.md", "gamma")};
  const std::vector<Lesson> lessons{memory_lesson("first"), memory_lesson("second")};
  EXPECT_EQ(fuse_evolution_memory(hits, lessons),
            std::string(kMemoryHeader) + learning::render_lesson_line(lessons[0]) + hit_text(hits[0]) +
                learning::render_lesson_line(lessons[1]) + hit_text(hits[1]) + hit_text(hits[2]));
}

TEST(FuseEvolutionMemory, ChunkBodiesAreCutToFourHundredCharacters) {
  const knowledge::KnowledgeHit long_hit = memory_hit("long.md", std::string(450, 'q'), "Setup");
  // The ellipsis counts towards the limit: 450 letters become 399 plus one sign, 400 in all.
  EXPECT_EQ(fuse_evolution_memory({long_hit}, {}),
            std::string(kMemoryHeader) + "### `long.md` — *Setup*\n\n" + std::string(399, 'q') + "…\n\n");
}

// The first lesson and the first three hits are kept whatever they cost, so one long lesson cannot
// push out the knowledge, nor the reverse. Here 6000 characters already exceed the budget, and the
// short second lesson and the fourth hit are dropped although they are small.
TEST(FuseEvolutionMemory, AnOversizeTopLessonStaysWithTheTopThreeHits) {
  const std::vector<knowledge::KnowledgeHit> hits{memory_hit("1.md", "one"), memory_hit("2.md", "two"),
                                                  memory_hit("3.md", "three"), memory_hit("4.md", "four")};
  const std::vector<Lesson> lessons{memory_lesson("huge", std::string(6000, 'h')), memory_lesson("small")};
  const std::string block = fuse_evolution_memory(hits, lessons);
  EXPECT_EQ(block, std::string(kMemoryHeader) + learning::render_lesson_line(lessons[0]) + hit_text(hits[0]) +
                       hit_text(hits[1]) + hit_text(hits[2]));
}

// Filling does not stop at the first item that is too long. The three guaranteed hits take 27, 27
// and 29 characters, 83 in all; with the 5580 of the big fix that is 5663, over 5600, so the
// lesson is passed over and the 28 characters of the fourth hit still go in.
TEST(FuseEvolutionMemory, AnItemThatDoesNotFitIsSkippedAndALaterShorterOneTaken) {
  const std::vector<knowledge::KnowledgeHit> hits{memory_hit("1.md", "one"), memory_hit("2.md", "two"),
                                                  memory_hit("3.md", "three"), memory_hit("4.md", "four")};
  // The second lesson (rank 1) comes before the fourth hit (rank 3) but does not fit.
  const std::vector<Lesson> lessons{memory_lesson("small"), memory_lesson("big", std::string(5580, 'b'))};
  EXPECT_EQ(fuse_evolution_memory(hits, lessons), std::string(kMemoryHeader) +
                                                      learning::render_lesson_line(lessons[0]) + hit_text(hits[0]) +
                                                      hit_text(hits[1]) + hit_text(hits[2]) + hit_text(hits[3]));
}

TEST(FuseEvolutionMemory, TheBudgetCountsCharactersNotBytes) {
  std::string chinese;
  for (int i = 0; i < 400; ++i) chinese += "知";
  std::vector<knowledge::KnowledgeHit> hits;
  // Numbering from 10 to 29 keeps each path equally long, so the length measured on the first hit
  // holds for all twenty.
  for (int i = 0; i < 20; ++i) hits.push_back(memory_hit("k" + std::to_string(i + 10) + ".md", chinese));
  const std::size_t item_chars = text::char_count(hit_text(hits[0]));
  // One item has 426 characters: 400 of body and 26 of heading and line feeds. Thirteen make 5538
  // and a fourteenth would reach 5964. Counted in bytes an item is 1228 long, because each Chinese
  // character takes three.
  const std::size_t fitting = 5600 / item_chars;  // 13; in bytes only 4 would fit
  // Keeps the test meaningful: if counting characters and counting bytes gave the same number of
  // hits, the comparison below could not tell them apart.
  ASSERT_GT(fitting, 4U);
  std::string expected(kMemoryHeader);
  for (std::size_t i = 0; i < fitting; ++i) expected += hit_text(hits[i]);
  EXPECT_EQ(fuse_evolution_memory(hits, {}), expected);
}

// A project with lessons on disk and a small knowledge corpus, in a home of its own.
struct Project {
  // Must stay the first member, because the environment members below read its path in their
  // initialisers. Being destroyed last, it also outlasts them.
  TempDir dir;
  ScopedEnv home{"HOME", (dir.path() / "home").c_str()};
  ScopedEnv tolvar_home{"TOLVAR_HOME", (dir.path() / "home").c_str()};
  ScopedEnv profile{"USERPROFILE", nullptr};
  ScopedEnv knowledge_dir{"TOLVAR_KNOWLEDGE_DIR", nullptr};

  fs::path root() const { return dir.path() / "project"; }
  // The members are filled by position, so reordering the text fields of RunContext would still
  // compile and silently swap their values. The third value is the requirement, whose words
  // "cache" and "checkout" recur in the lessons and in the corpus.
  state::RunContext context() const { return {root(), "demo", "cache layer for the checkout service", ""}; }
  // Knowledge is switched on with the bm25 engine, which ranks by shared words. The one document
  // repeats the requirement's terms, so it is certain to be found.
  void corpus() {
    write_file(root() / ".tolvarrc", "[knowledge]\nenabled = true\nengine = \"bm25\"\n");
    write_file(root() / "knowledge/commerce/checkout.md",
               "# Checkout\n\n## Cache layer\n\nThe checkout service keeps a cache layer in front of prices.\n");
  }
  // Fills both lesson stores and returns what a recall for the same requirement gives, so tests
  // can compare the block with the very lessons it was built from.
  std::vector<Lesson> store() {
    Lesson pit = memory_lesson("pit", "pin the version", {"cache"});
    pit.kind = LessonKind::DevError;
    pit.domain = "build";
    // The signature identifies the pitfall when it is recorded as surfaced, whereas the other
    // lessons are recorded by their identity.
    pit.signature = "build/cache/miss";
    // rel-2 matches nothing and only fills the third place; its entry is over the budget.
    std::vector<Lesson> failures{memory_lesson("rel-1", "warm the cache first", {"cache", "checkout"}),
                                 memory_lesson("rel-2", std::string(6000, 'w'))};
    learning::write_raw_lessons(root(), learning::kQualityFailuresStore, failures);
    learning::write_raw_lessons(root(), learning::kDevErrorsStore, {pit});
    return learning::select_relevant_lessons(root(), context().requirement);
  }
};

// The document would match the requirement, so the empty block is due to the switch in the
// settings file and not to a lack of hits.
TEST(BuildEvolutionMemory, WithoutLessonsOrKnowledgeTheBlockIsEmpty) {
  Project p;
  write_file(p.root() / ".tolvarrc", "[knowledge]\nenabled = false\n");
  write_file(p.root() / "knowledge/a.md", "# A\n\n## Cache layer\n\ncache layer checkout service\n");
  EXPECT_EQ(build_evolution_memory(p.context(), state::Phase::Spec), "");
}

TEST(BuildEvolutionMemory, KnowledgeHitsForAWorkPhase) {
  Project p;
  p.corpus();
  const std::string block = build_evolution_memory(p.context(), state::Phase::Backend);
  // The path is shown relative to the knowledge folder and the section is the heading above the
  // matching text. With no lessons stored, the hit comes first.
  EXPECT_TRUE(block.starts_with(std::string(kMemoryHeader) + "### `commerce/checkout.md` — *Cache layer*\n\n"))
      << block;
}

TEST(BuildEvolutionMemory, AGatePhaseShowsLessonsOnlyAndEveryRecalledLessonCountsAsShown) {
  Project p;
  p.corpus();
  const std::vector<Lesson> recalled = p.store();
  // Assertions, because the rest builds on them: three lessons must be recalled, with rel-2 last.
  // In first place rel-2 would be kept despite its length, and the check that the budget leaves it
  // out would fail.
  ASSERT_EQ(recalled.size(), 3U);
  ASSERT_EQ(recalled.back().title, "rel-2");
  const std::string block = build_evolution_memory(p.context(), state::Phase::DocsConfirm);
  // The corpus is in place and would match, so the missing hit heading is due to the phase.
  EXPECT_EQ(block.find("### `"), std::string::npos) << block;  // no retrieval at a gate
  EXPECT_NE(block.find(learning::render_lesson_line(recalled[0])), std::string::npos);
  EXPECT_EQ(block.find(std::string(6000, 'w')), std::string::npos);  // over the budget

  // Surfaced, even the lesson the budget left out: the identities of the
  // non-pitfalls and the pitfall's signature are written for the step's
  // feedback, but rendering the block is no showing of the pitfall.
  std::vector<learning::LessonIdentity> expected;
  std::vector<std::string> expected_pitfalls;
  // Splits the recalled lessons in recall order, as the two stored lists are compared element by
  // element.
  for (const Lesson& l : recalled) {
    if (l.kind != LessonKind::DevError) expected.push_back(learning::lesson_identity(l));
    else expected_pitfalls.push_back(l.signature);
  }
  EXPECT_EQ(learning::load_surfaced_identities(p.root()), expected);
  EXPECT_EQ(learning::load_surfaced_pitfalls(p.root()), expected_pitfalls);
  const std::vector<Lesson> pitfalls = learning::read_raw_lessons(p.root(), learning::kDevErrorsStore);
  ASSERT_EQ(pitfalls.size(), 1U);
  // A pitfall that was never counted may have no efficacy record at all, which is read here as
  // zero.
  EXPECT_EQ(pitfalls[0].efficacy ? pitfalls[0].efficacy->injected : 0U, 0U);
}

// Rendering only marks a pitfall as surfaced; a check that passes afterwards turns that into one
// counted injection. Validation rests on this count, so printing many coach files cannot bring it
// about.
TEST(BuildEvolutionMemory, APitfallRenderedButNeverTestedIsNotValidated) {
  Project p;
  p.corpus();
  (void)p.store();
  // Renders as a run that stops before any check makes them: many coach
  // files, no verification.
  for (const state::Phase phase : {state::Phase::Research, state::Phase::Docs, state::Phase::DocsConfirm})
    (void)build_evolution_memory(p.context(), phase);
  // Read again from disk, since the renders work on the stored lessons and not on a copy held by
  // the test.
  auto pitfalls = learning::read_raw_lessons(p.root(), learning::kDevErrorsStore);
  ASSERT_EQ(pitfalls.size(), 1U);
  EXPECT_EQ(learning::lesson_status(pitfalls[0]), learning::PitfallStatus::Active);
  EXPECT_EQ(learning::read_dev_errors(p.root()).validated, 0U);

  // Two checked steps, each after the pitfall was surfaced, with no
  // recurrence: now it was tested twice and holds.
  for (int step = 0; step < 2; ++step) {
    (void)build_evolution_memory(p.context(), state::Phase::Backend);
    // The first call uses up the showing recorded by the render just before it, and the second
    // finds none left. A step therefore adds one, however often it is checked.
    learning::reward_on_pass(p.root(), {});
    learning::reward_on_pass(p.root(), {});  // a second check of the same showing counts nothing more
  }
  pitfalls = learning::read_raw_lessons(p.root(), learning::kDevErrorsStore);
  ASSERT_TRUE(pitfalls[0].efficacy.has_value());
  // Two steps give 2. The three renders before the loop add nothing of their own, and the repeated
  // checks do not raise it to 4.
  EXPECT_EQ(pitfalls[0].efficacy->injected, 2U);
  EXPECT_EQ(learning::lesson_status(pitfalls[0]), learning::PitfallStatus::Validated);
}

}  // namespace
}  // namespace tolvar::agent::team
