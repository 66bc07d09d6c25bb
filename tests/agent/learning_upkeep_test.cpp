// Lesson comparison, contradiction retirement and the tidy pass over the
// learned store.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "agent/learning/lesson_compare.hpp"
#include "agent/learning/lesson_notes.hpp"
#include "agent/learning/lesson_retirement.hpp"
#include "agent/learning/tidy.hpp"
#include "core/time.hpp"
#include "learning_upkeep_fixtures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using namespace upkeep_test;

// Two lessons about the redis cache giving opposite advice in other words.
Lesson always_cache() {
  // One half of the contradicting pair. Trust stays at the fixture's 0.5, so a test that wants a
  // clear winner has to change it on one side.
  Lesson l = failure("backend", "Cache sessions", "2025-01-01T00:00:00Z", {"cache", "redis"});
  l.fix = "Always enable the redis cache for session lookups";
  l.root_cause = "Cold reads hammered postgres";
  l.body = "Latency spikes under load";
  return l;
}

Lesson never_cache() {
  // Shares both keywords and the domain with always_cache(), which gives an overlap of 2 + 2 + 1 =
  // 5. Of the words in fix, root cause and body the two have only "enable" in common, so they
  // count as differently worded. The later first_seen makes this the younger of the two.
  Lesson l = lesson(LessonKind::Revision, "backend", "No cache at checkout", "2025-02-01T00:00:00Z",
                    {"redis", "cache"});
  l.fix = "Never enable caching layer during checkout flows";
  l.root_cause = "Stale prices were served to buyers";
  l.body = "Wrong totals shown";
  return l;
}

TEST(LessonStrength, ClampsTrustAndWeighsVotes) {
  // With votes, the expected strength is trust × (0.3 + 0.9 × helpful / total): four helpful of
  // four give 0.5 × 1.2 = 0.6, one of two gives 0.5 × 0.75 = 0.375. A tally of 0 and 0 leaves the
  // trust unscaled, just like no tally. Zero, negative, infinite and NaN trust are taken as 0.5,
  // while 3.0 is cut to 1.0 and 0.01 is raised to 0.05.
  struct Case {
    float trust;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> votes;
    double expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.0F, std::nullopt, 0.5},
      {-1.0F, std::nullopt, 0.5},
      {inf, std::nullopt, 0.5},
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt, 0.5},
      {3.0F, std::nullopt, 1.0},
      {0.01F, std::nullopt, 0.05},
      {0.8F, std::pair{0U, 4U}, 0.3 * static_cast<double>(0.8F)},
      {0.8F, std::pair{0U, 0U}, static_cast<double>(0.8F)},
      {0.5F, std::pair{4U, 0U}, 0.6},
      {0.5F, std::pair{1U, 1U}, 0.5 * 0.75},
      // The vote sum saturates instead of wrapping to a small number.
      {1.0F, std::pair{4294967295U, 4294967295U}, 0.3 + 0.9 * (4294967295.0 / 4294967295.0)},
  };
  for (const Case& c : cases) {
    Lesson l = failure("d", "t", "2025-01-01T00:00:00Z");
    l.trust = c.trust;
    // A missing tally and a tally of zero votes are two different inputs, so efficacy is set only
    // for the cases that carry a pair.
    if (c.votes) {
      l.efficacy = PitfallEfficacy{};
      l.efficacy->helpful = c.votes->first;
      l.efficacy->harmful = c.votes->second;
    }
    EXPECT_NEAR(lesson_strength(l), c.expected, 1e-9) << "trust " << c.trust;
  }
}

TEST(LessonFeatures, WordsOfThreeBytesAndCjkPairs) {
  Lesson l = failure("d", "t", "2025-01-01T00:00:00Z");
  // "ON" here and "go" below have two bytes and drop out; the other words are lowercased. The run
  // of four CJK characters gives its three overlapping pairs and not the whole run, while "abc启用",
  // which mixes scripts, stays one word.
  l.fix = "Turn ON the Cache";
  l.root_cause = "go 启用缓存";
  l.body = "x2y abc启用 日本";
  const FeatureSet features = lesson_features(l);
  const FeatureSet expected{"turn", "the", "cache", "x2y", "abc启用", "启用", "用缓", "缓存", "日本"};
  EXPECT_EQ(features, expected);
}

TEST(KeywordOverlap, CountsRepeatsOfTheFirstAndTheSharedDomain) {
  // Each keyword of the first lesson that the second one also has counts 2, repeats included, and
  // an equal domain adds 1. So a against b is 2 + 2 + 1 = 5, but b against a is 2 + 1 = 3: the
  // measure is not symmetric.
  Lesson a = failure("api", "a", "1", {"cache", "cache", "redis"});
  Lesson b = failure("api", "b", "2", {"cache"});
  EXPECT_EQ(keyword_overlap(a, b), 5);
  EXPECT_EQ(keyword_overlap(b, a), 3);
  b.domain = "db";
  EXPECT_EQ(keyword_overlap(b, a), 2);
}

TEST(LessonsContradict, NeedsSharedSubjectDifferentWordingAndOppositeAdvice) {
  // The verdict must not depend on the order of the arguments although keyword_overlap() can, so
  // both orders are tried here and in the weak-overlap case below.
  const Lesson a = always_cache();
  const Lesson b = never_cache();
  EXPECT_TRUE(lessons_contradict(a, lesson_features(a), b, lesson_features(b)));
  EXPECT_TRUE(lessons_contradict(b, lesson_features(b), a, lesson_features(a)));

  Lesson one_keyword = b;
  one_keyword.keywords = {"cache"};  // overlap 2 + 1 for the domain: 3
  EXPECT_FALSE(lessons_contradict(a, lesson_features(a), one_keyword, lesson_features(one_keyword)));
  EXPECT_FALSE(lessons_contradict(one_keyword, lesson_features(one_keyword), a, lesson_features(a)));

  // Only the first word of the fix changes, so subject and wording still qualify and the lack of
  // opposite advice alone turns the answer to false.
  Lesson agreeing = b;
  agreeing.fix = "Always enable caching layer during checkout flows";
  EXPECT_FALSE(lessons_contradict(a, lesson_features(a), agreeing, lesson_features(agreeing)));
}

TEST(LessonsContradict, AQuarterOfSharedFeaturesIsTheLimit) {
  // The domains differ, so the overlap is 2 + 2 = 4, which is enough where 3 was not. The feature
  // sets are passed in by hand instead of being taken from the lessons, which makes the shared
  // fraction exact; "enable" against "disable" supplies the opposite advice.
  const Lesson a = failure("x", "a", "1", {"k1", "k2"});
  const Lesson b = failure("y", "b", "2", {"k1", "k2"});
  // 2 shared of 8 in all: exactly a quarter.
  const FeatureSet quarter_a{"enable", "s1", "s2", "a1", "a2"};
  const FeatureSet quarter_b{"disable", "s1", "s2", "b1", "b2"};
  EXPECT_TRUE(lessons_contradict(a, quarter_a, b, quarter_b));
  // 2 shared of 6: a third.
  const FeatureSet third_a{"enable", "s1", "s2", "a1"};
  const FeatureSet third_b{"disable", "s1", "s2", "b1"};
  EXPECT_FALSE(lessons_contradict(a, third_a, b, third_b));
  // Fewer than four features on one side.
  EXPECT_FALSE(lessons_contradict(a, FeatureSet{"enable", "a1", "a2"}, b, quarter_b));
}

TEST(RetireContradicted, TheCacheRedisPairRetiresTheWeakerLesson) {
  TempDir dir;
  Lesson strong = always_cache();
  // 0.8 against the 0.5 of the fresh lesson is a clear difference, so strength decides and the
  // dates play no part.
  strong.trust = 0.8F;
  put_store(dir.path(), kQualityFailuresStore, {strong});
  const Lesson fresh = never_cache();
  // The fresh lesson has to be in a store before the call, because the mark is set on the stored
  // record; the argument says which lessons to start from.
  append_lessons(dir.path(), kGateRevisionsStore, {fresh});

  retire_contradicted_lessons(dir.path(), {fresh});

  const auto lessons = read_project_lessons(dir.path());
  ASSERT_NE(find_lesson(lessons, "Cache sessions"), nullptr);
  EXPECT_FALSE(find_lesson(lessons, "Cache sessions")->invalidated);
  EXPECT_TRUE(find_lesson(lessons, "No cache at checkout")->invalidated) << "the fresh lesson is the weaker one";
}

TEST(RetireContradicted, EqualStrengthsRetireTheOlderLesson) {
  TempDir dir;
  Lesson old = always_cache();
  // The strengths differ by 0.0008 and count as equal, so first_seen decides. The January lesson
  // goes although its strength is slightly higher.
  old.trust = 0.5008F;  // within 0.001 of 0.5
  put_store(dir.path(), kQualityFailuresStore, {old});
  const Lesson fresh = never_cache();
  append_lessons(dir.path(), kGateRevisionsStore, {fresh});

  retire_contradicted_lessons(dir.path(), {fresh});

  const auto lessons = read_project_lessons(dir.path());
  EXPECT_TRUE(find_lesson(lessons, "Cache sessions")->invalidated);
  EXPECT_FALSE(find_lesson(lessons, "No cache at checkout")->invalidated);
}

TEST(RetireContradicted, PitfallsAndBeliefsNeverStartARetirement) {
  TempDir dir;
  put_store(dir.path(), kQualityFailuresStore, {always_cache()});
  for (LessonKind kind : {LessonKind::DevError, LessonKind::Belief}) {
    Lesson fresh = never_cache();
    // Text, keywords and dates are those of the pair that retires elsewhere in these tests, so the
    // kind alone keeps both lessons alive.
    fresh.kind = kind;
    put_store(dir.path(), kGateRevisionsStore, {fresh});
    retire_contradicted_lessons(dir.path(), {fresh});
    for (const Lesson& l : read_project_lessons(dir.path())) EXPECT_FALSE(l.invalidated) << l.title;
  }
}

TEST(RetireContradicted, AFreshLessonPastTheFirstFiveHundredIsNotCompared) {
  TempDir dir;
  std::vector<Lesson> filler;
  // The foreign domain and the missing keywords give the fillers an overlap of 0 with the cache
  // pair: they take up places in the 500 and do nothing else. With always_cache() behind them the
  // first store holds exactly 500 lessons.
  for (int i = 0; i < 499; ++i) filler.push_back(failure("other", "filler " + std::to_string(i), "2024-01-01T00:00:00Z"));
  filler.push_back(always_cache());
  put_store(dir.path(), kQualityFailuresStore, filler);
  // The 501st candidate in load order.
  const Lesson fresh = never_cache();
  put_store(dir.path(), kGateRevisionsStore, {fresh});
  retire_contradicted_lessons(dir.path(), {fresh});
  for (const Lesson& l : read_project_lessons(dir.path())) ASSERT_FALSE(l.invalidated) << l.title;

  // One filler fewer and the pair meets.
  filler.erase(filler.begin());
  // Now 498 fillers and always_cache() make 499, and the fresh lesson is the 500th candidate, just
  // inside the limit.
  put_store(dir.path(), kQualityFailuresStore, filler);
  retire_contradicted_lessons(dir.path(), {fresh});
  // Equal strengths: the lesson first seen earlier goes.
  EXPECT_TRUE(find_lesson(read_project_lessons(dir.path()), "Cache sessions")->invalidated);
}

TEST(RetireLessons, MarksOnceAndRewritesOnlyChangedStores) {
  TempDir dir;
  const Lesson a = failure("d", "a", "2025-01-01T00:00:00Z");
  Lesson b = failure("d", "b", "2025-01-01T00:00:00Z");
  b.invalidated = true;
  // The stray line would vanish if the store were rewritten.
  put_store(dir.path(), kQualityFailuresStore, {a, b}, "not a lesson\n");
  // This store holds only a lesson that is already marked, so there is nothing to change in it and
  // its stray line has to survive.
  put_store(dir.path(), kTechDebtStore, {b}, "not a lesson\n");
  put_store(dir.path(), kDevErrorsStore, {lesson(LessonKind::DevError, "d", "a", "2025-01-01T00:00:00Z")});
  const std::string debt_before = store_bytes(dir.path(), kTechDebtStore);
  const std::string pitfalls_before = store_bytes(dir.path(), kDevErrorsStore);

  const IdentitySet ids{lesson_identity(a), lesson_identity(b)};
  // Both identities are asked for, but b is already invalidated and is not counted again; the one
  // newly marked record is a.
  EXPECT_EQ(retire_lessons(dir.path(), ids), 1U);
  EXPECT_EQ(store_bytes(dir.path(), kTechDebtStore), debt_before);
  EXPECT_EQ(store_bytes(dir.path(), kDevErrorsStore), pitfalls_before) << "the pitfall store is never rewritten";
  const auto failures = read_raw_lessons(dir.path(), kQualityFailuresStore);
  ASSERT_EQ(failures.size(), 2U);
  EXPECT_TRUE(failures[0].invalidated);

  const std::string failures_after = store_bytes(dir.path(), kQualityFailuresStore);
  // A repeated call finds every named lesson marked, returns 0 and leaves the bytes as they are.
  EXPECT_EQ(retire_lessons(dir.path(), ids), 0U);
  EXPECT_EQ(store_bytes(dir.path(), kQualityFailuresStore), failures_after);
}

// ---- the tidy pass --------------------------------------------------------

class TidyPass : public ::testing::Test {
 protected:
  // HOME points to an empty temporary directory while a test runs, which keeps the real home
  // directory out of the tidy pass.
  TidyPass() : home_("HOME", home_dir_.path().c_str()) {}
  fs::path notes_dir() const { return dir_.path() / ".tolvar" / "learned"; }
  std::vector<fs::path> project_notes() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(notes_dir(), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".md") out.push_back(it->path());
    return out;
  }
  bool has_note_for(const Lesson& l) const {
    return fs::exists(notes_dir() / l.domain / project_note_name(l));
  }

  // The order matters: members are built in the order of declaration and home_ takes its value
  // from home_dir_, so home_dir_ must stand before it. On teardown home_ goes first, while the
  // directory still exists.
  TempDir dir_;
  TempDir home_dir_;
  ScopedEnv home_;
};

TEST_F(TidyPass, WithoutLessonsWritesNothing) {
  // The callback would answer Update, but with no lessons there is nothing to ask about, and not
  // even the .tolvar directory may appear.
  tidy_learned_store(dir_.path(), [](const Lesson&, const std::vector<Lesson>&) { return CurationVerdict::Update; });
  EXPECT_FALSE(fs::exists(dir_.path() / ".tolvar"));
}

TEST_F(TidyPass, WithoutVerdictsOnlyExportsNotesAndAgesNothingOut) {
  const auto now = *timefmt::parse_utc_timestamp("2026-01-01T00:00:00Z");
  Lesson ancient = failure("api", "Ancient", "2020-01-01T00:00:00Z", {"cache", "redis"});
  put_store(dir_.path(), kQualityFailuresStore, {ancient, always_cache()}, "junk\n");
  put_store(dir_.path(), kGateRevisionsStore, {never_cache()});
  const std::string before = store_bytes(dir_.path(), kQualityFailuresStore);

  // With an empty callback the pass is reduced to the note export. Ancient is six years old at
  // this time and the cache pair contradicts itself, yet no store changes, no beliefs store
  // appears and all three lessons get a note.
  tidy_learned_store(dir_.path(), {}, now);

  EXPECT_EQ(store_bytes(dir_.path(), kQualityFailuresStore), before);
  EXPECT_FALSE(fs::exists(lesson_store_dir(dir_.path()) / kBeliefsStore));
  EXPECT_TRUE(has_note_for(ancient));
  EXPECT_TRUE(has_note_for(always_cache()));
  EXPECT_TRUE(has_note_for(never_cache())) << "no contradiction retirement without verdicts";
}

TEST_F(TidyPass, UpdateRetiresTheMostSimilarOlderLesson) {
  const Lesson newest = failure("ui", "Newest", "2025-03-01T00:00:00Z", {"button"});
  const Lesson close = failure("ui", "Close", "2025-02-01T00:00:00Z", {"button"});
  const Lesson domain_only = failure("ui", "Domain only", "2025-01-01T00:00:00Z", {"modal"});
  const Lesson pitfall = lesson(LessonKind::DevError, "ui", "Pitfall", "2025-04-01T00:00:00Z", {"button"});
  put_store(dir_.path(), kQualityFailuresStore, {domain_only, close, newest});
  put_store(dir_.path(), kDevErrorsStore, {pitfall});
  const std::string pitfalls_before = store_bytes(dir_.path(), kDevErrorsStore);

  std::vector<std::string> asked;
  // Records who is asked and in which order: newest first, with the closest older lesson at the
  // front of similar. Against Newest, Close scores 2 for the keyword and 1 for the domain, while
  // Domain only scores just 1. The pitfall is younger than all of them and shares the keyword, but
  // it is neither asked about nor offered.
  tidy_learned_store(dir_.path(), [&](const Lesson& candidate, const std::vector<Lesson>& similar) {
    asked.push_back(candidate.title + " -> " + similar.front().title);
    return candidate.title == "Newest" || candidate.title == "Close" ? CurationVerdict::Update
                                                                     : CurationVerdict::Add;
  }, *timefmt::parse_utc_timestamp("2025-04-02T00:00:00Z"));

  // "Close" was retired through "Newest", so "Close" itself is still asked but
  // no longer offered; its own verdict retires "Domain only" (overlap 1).
  EXPECT_EQ(asked, (std::vector<std::string>{"Newest -> Close", "Close -> Domain only"}));
  const auto lessons = read_project_lessons(dir_.path());
  EXPECT_FALSE(find_lesson(lessons, "Newest")->invalidated);
  EXPECT_TRUE(find_lesson(lessons, "Close")->invalidated);
  EXPECT_TRUE(find_lesson(lessons, "Domain only")->invalidated);
  EXPECT_EQ(store_bytes(dir_.path(), kDevErrorsStore), pitfalls_before);
  EXPECT_TRUE(has_note_for(pitfall)) << "a pitfall is exported though never curated";
  EXPECT_TRUE(has_note_for(newest));
  EXPECT_FALSE(has_note_for(close)) << "a retired lesson loses its note";
}

TEST_F(TidyPass, WithVerdictsRetiresTheWeakerOfContradictingLessons) {
  Lesson weak = always_cache();
  weak.trust = 0.5F;
  Lesson strong = never_cache();
  strong.trust = 0.6F;
  strong.first_seen = "2024-12-01T00:00:00Z";  // older, yet stronger
  put_store(dir_.path(), kQualityFailuresStore, {weak});
  put_store(dir_.path(), kGateRevisionsStore, {strong});

  // Noop retires nothing by curation, so the retired lesson can only come from the contradiction
  // step. The dates point the other way, which shows that 0.6 against 0.5 outranks age.
  tidy_learned_store(dir_.path(), [](const Lesson&, const std::vector<Lesson>&) { return CurationVerdict::Noop; },
                     *timefmt::parse_utc_timestamp("2025-03-01T00:00:00Z"));

  const auto lessons = read_project_lessons(dir_.path());
  EXPECT_TRUE(find_lesson(lessons, "Cache sessions")->invalidated);
  EXPECT_FALSE(find_lesson(lessons, "No cache at checkout")->invalidated);
  EXPECT_FALSE(has_note_for(weak));
  EXPECT_TRUE(has_note_for(strong));
}

TEST_F(TidyPass, WithVerdictsAgesOutOldNotesAndFoldsBeliefs) {
  const auto now = *timefmt::parse_utc_timestamp("2026-01-01T00:00:00Z");
  const Lesson old = failure("api", "Old", "2025-01-01T00:00:00Z", {"auth", "token"});
  const Lesson recent = failure("api", "Recent", "2025-12-01T00:00:00Z", {"auth", "token"});
  put_store(dir_.path(), kQualityFailuresStore, {old, recent});

  tidy_learned_store(dir_.path(), [](const Lesson&, const std::vector<Lesson>&) { return CurationVerdict::Add; }, now);

  // At the given time Old is 365 days old and Recent 31 days: the first is past the age limit for
  // notes, the second is not.
  EXPECT_FALSE(has_note_for(old));
  EXPECT_TRUE(has_note_for(recent));
  // Both lessons share the domain and both keywords and fold into a single belief. Its evidence
  // count of 2 shows that the lesson without a note still counts.
  const auto beliefs = read_raw_lessons(dir_.path(), kBeliefsStore);
  ASSERT_EQ(beliefs.size(), 1U);
  EXPECT_EQ(beliefs[0].evidence_count, 2U);
}

}  // namespace
}  // namespace tolvar::agent::learning
