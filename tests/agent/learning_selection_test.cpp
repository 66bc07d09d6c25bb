// Which stored lessons reach a prompt, and the books kept after showing them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/lesson_selection.hpp"
#include "agent/learning/lessons.hpp"
#include "core/time.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Follows a stored lesson from scoring to the books. query_terms turns a request into terms,
// lesson_relevance counts matches and bonuses, lesson_decay_score weighs that by age, trust and
// votes, and select_relevant_lessons applies these rules to the stores on disk; the last tests
// cover what is recorded about the lessons shown. The helpers build lessons with neutral values,
// so a test changes just the factor it is about. This fixed time replaces the clock, since any
// score with an age in it would otherwise drift.
const auto kSelectionNow = *timefmt::parse_utc_timestamp("2026-03-01T00:00:00Z");

// By default the lesson is first seen at kSelectionNow, which means age 0 and no decay; tests
// about age pass their own time.
Lesson candidate(LessonKind kind, std::string title, std::vector<std::string> keywords,
                 std::string first_seen = "2026-03-01T00:00:00Z") {
  Lesson l;
  l.kind = kind;
  l.domain = "quality";
  l.title = std::move(title);
  // Reads l.title, not the parameter, which was moved from on the line above.
  l.fix = "fix of " + l.title;
  l.root_cause = "cause of " + l.title;
  l.keywords = std::move(keywords);
  l.first_seen = std::move(first_seen);
  l.occurrences = 1;
  l.trust = 0.5F;
  return l;
}

// Has no keywords, so its relevance comes from the signature, the occurrences and the efficacy
// alone.
Lesson candidate_pitfall(std::string title, std::string signature, std::uint32_t occurrences = 1) {
  Lesson l = candidate(LessonKind::DevError, std::move(title), {});
  l.domain = "build";
  l.signature = std::move(signature);
  l.occurrences = occurrences;
  return l;
}

// Comparing occ_at_injection with the lesson's occurrences tells whether the pitfall came back
// after it was shown; equal numbers mean it did not.
PitfallEfficacy shown(std::uint32_t injected, std::uint32_t occ_at_injection) {
  PitfallEfficacy e;
  e.injected = injected;
  e.occ_at_injection = occ_at_injection;
  return e;
}

// Sets just the votes, leaving the injection counters at their defaults.
PitfallEfficacy votes(std::uint32_t helpful, std::uint32_t harmful) {
  PitfallEfficacy e;
  e.helpful = helpful;
  e.harmful = harmful;
  return e;
}

// Keeps the order, so comparing titles checks the ranking as well as the choice.
std::vector<std::string> lesson_titles(const std::vector<Lesson>& lessons) {
  std::vector<std::string> out;
  for (const Lesson& l : lessons) out.push_back(l.title);
  return out;
}

SelectionInputs at_now() {
  SelectionInputs inputs;
  inputs.now = kSelectionNow;
  return inputs;
}

TEST(LessonTerms, ShortWordsDropAndAsciiIsLowerCased) {
  // "to" and "UI" have two bytes and "x" has one, so they drop out, while the comma does not stick
  // to a word. The second argument adds its terms to those of the request.
  const TermSet terms = query_terms("Add OAuth login to the UI, 用户 x", {"react"});
  EXPECT_EQ(terms, (TermSet{"add", "oauth", "login", "the", "用户", "react"}));
  // A single CJK character is 3 bytes and counts as a term.
  EXPECT_TRUE(query_terms("修 a", {}).contains("修"));
}

TEST(LessonToxicity, FourOutcomesWithAQuarterHelpfulAreToxic) {
  struct Case {
    std::uint32_t helpful, harmful;
    bool toxic;
  };
  // Toxic needs at least four votes and at most a quarter of them helpful. 1 of 4 is exactly a
  // quarter and counts; 1 of 3 has too few votes; 2 of 7 is about 29 percent and passes. No votes
  // at all must not lead to a division by zero.
  for (const Case c : {Case{1, 3, true}, Case{1, 2, false}, Case{2, 5, false}, Case{0, 4, true}, Case{0, 0, false}}) {
    Lesson l = candidate(LessonKind::Failure, "t", {});
    l.efficacy = votes(c.helpful, c.harmful);
    EXPECT_EQ(is_toxic_lesson(l), c.toxic) << c.helpful << "/" << c.harmful;
  }
  // A lesson without an efficacy record is treated like one without votes.
  EXPECT_FALSE(is_toxic_lesson(candidate(LessonKind::Failure, "no votes", {})));
}

TEST(LessonRelevance, PitfallBonusesFollowSignatureAndWarnings) {
  const TermSet none;
  // The sum is written by its parts: 1 for the signature and 3 for the occurrences. A "general"
  // signature earns neither, so the same three occurrences give 0 below.
  EXPECT_EQ(lesson_relevance(candidate_pitfall("a", "dependency/missing-module", 3), none), 1 + 3);
  EXPECT_EQ(lesson_relevance(candidate_pitfall("b", "general/unknown", 3), none), 0);
  // The specific name in the terms counts 6.
  EXPECT_EQ(lesson_relevance(candidate_pitfall("c", "dependency/missing-module"), TermSet{"missing-module"}),
            6 + 1 + 1);

  Lesson recurred = candidate_pitfall("d", "dependency/x");
  recurred.efficacy = PitfallEfficacy{};
  // Coming back despite a warning adds 8, more than the 6 for a matching name, so such a pitfall
  // rises in the ranking.
  recurred.efficacy->recurred_after_warning = true;
  EXPECT_EQ(lesson_relevance(recurred, none), 1 + 8 + 1);

  Lesson validated = candidate_pitfall("e", "dependency/x", 2);
  // Shown twice with occurrences still at 2: the warning works, so relevance falls to -3 and the
  // place can go to another lesson.
  validated.efficacy = shown(2, 2);
  EXPECT_EQ(lesson_relevance(validated, none), -3);
  // Keywords and context entries count once per entry.
  Lesson failure = candidate(LessonKind::Failure, "f", {"cache", "cache", "redis"});
  failure.context = {"redis"};
  // "cache" counts twice, "redis" once as keyword and once as context, which makes 4; the failure
  // adds 1.
  EXPECT_EQ(lesson_relevance(failure, TermSet{"cache", "redis"}), 4 + 1);
}

TEST(LessonDecay, ThirtyDaysHalveTheScoreAndUnsetTrustCountsAsHalf) {
  const TermSet terms{"cache"};
  const Lesson fresh = candidate(LessonKind::Failure, "t", {"cache"}, "2026-03-01T00:00:00Z");
  // January 30 to March 1 is 30 days in 2026, exactly one half-life, so doubling this score gives
  // the fresh one.
  const Lesson old = candidate(LessonKind::Failure, "t", {"cache"}, "2026-01-30T00:00:00Z");
  EXPECT_DOUBLE_EQ(lesson_decay_score(old, terms, kSelectionNow) * 2, lesson_decay_score(fresh, terms, kSelectionNow));
  Lesson unset = fresh;
  // A trust of 0 is read as not set and scored as 0.5, the value the fresh lesson already has.
  // Multiplying by a real 0 would wipe out the whole score.
  unset.trust = 0.0F;
  EXPECT_DOUBLE_EQ(lesson_decay_score(unset, terms, kSelectionNow), lesson_decay_score(fresh, terms, kSelectionNow));
  // relevance 1+1 = 2: weight (2/8·0.9+0.1)·0.4; recency 1; trust 0.5; no votes.
  EXPECT_DOUBLE_EQ(lesson_decay_score(fresh, terms, kSelectionNow), (2.0 / 8.0 * 0.9 + 0.1) * 0.4 * 0.5);
  // A lesson seen in the future is not favoured beyond age 0.
  const Lesson future = candidate(LessonKind::Failure, "t", {"cache"}, "2027-01-01T00:00:00Z");
  // Without the floor at age 0 a negative age would push the recency factor above 1.
  EXPECT_DOUBLE_EQ(lesson_decay_score(future, terms, kSelectionNow), lesson_decay_score(fresh, terms, kSelectionNow));
}

TEST(LessonSelection, EmptyStoresAndAllToxicGiveNothing) {
  TempDir dir;
  // The folder holds no store files yet, and that gives an empty result rather than an error.
  EXPECT_TRUE(select_relevant_lessons(dir.path(), "cache", at_now()).empty());
  Lesson toxic = candidate(LessonKind::Failure, "toxic", {"cache"});
  // One helpful vote of four is just enough to be toxic. The keyword matches the request, so
  // nothing else keeps this lesson out.
  toxic.efficacy = votes(1, 3);
  write_raw_lessons(dir.path(), kQualityFailuresStore, {toxic});
  EXPECT_TRUE(select_relevant_lessons(dir.path(), "cache", at_now()).empty());
}

TEST(LessonSelection, RetiredLessonsNeverReachAPrompt) {
  TempDir dir;
  // Matches both words of the request while "live" matches one, so it would rank first if retired
  // lessons were not filtered out.
  Lesson retired = candidate(LessonKind::Failure, "retired", {"cache", "redis"});
  retired.invalidated = true;
  const Lesson live = candidate(LessonKind::Failure, "live", {"cache"});
  // The signature and five occurrences would earn bonuses without any matching word, so this
  // checks the filter on the pitfall store too.
  Lesson retired_pitfall = candidate_pitfall("retired pitfall", "dependency/x", 5);
  retired_pitfall.invalidated = true;
  write_raw_lessons(dir.path(), kQualityFailuresStore, {retired, live});
  write_raw_lessons(dir.path(), kDevErrorsStore, {retired_pitfall});
  EXPECT_EQ(lesson_titles(select_relevant_lessons(dir.path(), "cache redis", at_now())), std::vector<std::string>{"live"});
}

TEST(LessonSelection, TwoByRelevanceThenZeroRelevancePitfallsThenFailures) {
  TempDir dir;
  // Three failures match equally, but relevance fills two places. "rel-3" does not get the third,
  // which goes to a pitfall of relevance 0.
  write_raw_lessons(
      dir.path(), kQualityFailuresStore,
      {candidate(LessonKind::Failure, "rel-1", {"cache"}), candidate(LessonKind::Failure, "rel-2", {"cache"}),
       candidate(LessonKind::Failure, "rel-3", {"cache"}), candidate(LessonKind::Failure, "zero-fail", {})});
  write_raw_lessons(dir.path(), kGateRevisionsStore, {candidate(LessonKind::Revision, "zero-rev", {})});
  // A "general" signature earns no bonus, so this pitfall can get in just as a filler.
  write_raw_lessons(dir.path(), kDevErrorsStore, {candidate_pitfall("zero-pit", "general/x")});
  // Equal scores and times keep the store order.
  EXPECT_EQ(lesson_titles(select_relevant_lessons(dir.path(), "cache", at_now())),
            (std::vector<std::string>{"rel-1", "rel-2", "zero-pit"}));

  // With nothing relevant, revisions never fill; pitfalls come before failures.
  TempDir other;
  // The revision is written first, yet it stays out although "zero-pit" and "zero-fail" leave a
  // place free.
  write_raw_lessons(other.path(), kGateRevisionsStore, {candidate(LessonKind::Revision, "zero-rev", {})});
  write_raw_lessons(other.path(), kQualityFailuresStore, {candidate(LessonKind::Failure, "zero-fail", {})});
  write_raw_lessons(other.path(), kDevErrorsStore, {candidate_pitfall("zero-pit", "general/x")});
  EXPECT_EQ(lesson_titles(select_relevant_lessons(other.path(), "unrelated", at_now())),
            (std::vector<std::string>{"zero-pit", "zero-fail"}));
}

TEST(LessonSelection, NewerFirstOnEqualScoresAndOlderLosesToDecay) {
  TempDir dir;
  // At kSelectionNow these are 28 and 27 days old. The older one is stored first, so store order
  // cannot explain the result.
  write_raw_lessons(dir.path(), kQualityFailuresStore,
                    {candidate(LessonKind::Failure, "older", {"cache"}, "2026-02-01T00:00:00Z"),
                     candidate(LessonKind::Failure, "newer", {"cache"}, "2026-02-02T00:00:00Z")});
  // Ages differ, so scores differ and the newer wins on decay.
  EXPECT_EQ(lesson_titles(select_relevant_lessons(dir.path(), "cache", at_now())),
            (std::vector<std::string>{"newer", "older"}));
  // Both in the future: age 0, equal scores; the later first_seen comes first.
  TempDir tie;
  // "b" is stored second and still comes first: first_seen decides between equal scores before
  // store order does.
  write_raw_lessons(tie.path(), kQualityFailuresStore,
                    {candidate(LessonKind::Failure, "a", {"cache"}, "2027-01-01T00:00:00Z"),
                     candidate(LessonKind::Failure, "b", {"cache"}, "2027-01-02T00:00:00Z")});
  EXPECT_EQ(lesson_titles(select_relevant_lessons(tie.path(), "cache", at_now())), (std::vector<std::string>{"b", "a"}));
}

TEST(LessonSelection, AMatchingBeliefSpeaksForTheLessonsItFolded) {
  TempDir dir;
  const Lesson folded = candidate(LessonKind::Failure, "folded", {"cache"});
  Lesson belief = candidate(LessonKind::Belief, "belief", {"redis"});
  // The link is the evidence key of the folded lesson, so the key must be built from the same
  // lesson that is stored.
  belief.evidence = {lesson_evidence_key(folded)};
  write_raw_lessons(dir.path(), kQualityFailuresStore, {folded});
  write_raw_lessons(dir.path(), kBeliefsStore, {belief});
  // The request matches both lessons. Without the link both titles would be returned and the same
  // experience would take two places.
  EXPECT_EQ(lesson_titles(select_relevant_lessons(dir.path(), "cache redis", at_now())),
            std::vector<std::string>{"belief"});
  // The belief does not match: the failure stays a candidate.
  EXPECT_EQ(lesson_titles(select_relevant_lessons(dir.path(), "cache", at_now())), std::vector<std::string>{"folded"});
}

TEST(LessonSelection, AValidatedPitfallWithNegativeRelevanceIsNeverPicked) {
  TempDir dir;
  Lesson validated = candidate_pitfall("validated", "general/x", 1);
  // Shown twice and still at one occurrence, so its relevance is negative. Free places do not
  // help: even a filler needs a relevance of at least 0.
  validated.efficacy = shown(2, 1);
  write_raw_lessons(dir.path(), kDevErrorsStore, {validated});
  EXPECT_TRUE(select_relevant_lessons(dir.path(), "anything", at_now()).empty());
}

TEST(LessonBookkeeping, SignaturesAndIdentitiesOfTheShownLessons) {
  // One lesson for each outcome: a pitfall with a signature goes to the signatures, a failure goes
  // to the identities, and a pitfall without a signature goes to neither. The local name hides the
  // helper shown() in this test.
  const std::vector<Lesson> shown = {candidate_pitfall("p", "dependency/x"), candidate(LessonKind::Failure, "f", {}),
                                     candidate_pitfall("no signature", "")};
  EXPECT_EQ(pitfall_signatures(shown), std::vector<std::string>{"dependency/x"});
  EXPECT_EQ(surfaced_identities_of(shown),
            (std::vector<LessonIdentity>{{"quality", "f", "2026-03-01T00:00:00Z"}}));
}

TEST(LessonBookkeeping, SurfacedIdentitiesRoundTripAndRejectOtherShapes) {
  TempDir dir;
  // The quotes in the first title check the escaping in both directions.
  const std::vector<LessonIdentity> ids = {{"docs", "a \"q\"", "2026-01-01T00:00:00Z"}, {"x", "y", "z"}};
  write_surfaced_identities(dir.path(), ids);
  EXPECT_EQ(read_file(lesson_store_dir(dir.path()) / "surfaced-identities.json"),
            R"([["docs","a \"q\"","2026-01-01T00:00:00Z"],["x","y","z"]])");
  EXPECT_EQ(load_surfaced_identities(dir.path()), ids);
  // An empty list still writes the file, so identities from an earlier prompt do not survive.
  write_surfaced_identities(dir.path(), {});
  EXPECT_EQ(read_file(lesson_store_dir(dir.path()) / "surfaced-identities.json"), "[]");

  const fs::path file = lesson_store_dir(dir.path()) / "surfaced-identities.json";
  // Loading is all or nothing. The first case has one good entry, which is dropped along with the
  // short one; the others are text after the array, an object in place of the array, and a number
  // where a string belongs.
  for (const char* bad : {R"([["a","b","c"],["a","b"]])", R"([["a","b","c"]] x)", R"({"a":1})",
                          R"([["a","b",1]])"}) {
    write_file(file, bad);
    EXPECT_TRUE(load_surfaced_identities(dir.path()).empty()) << bad;
  }
  // Whitespace between and around the JSON tokens is accepted, unlike the stray "x" above.
  write_file(file, " [ [\"a\", \"b\", \"c\"] ] \n");
  EXPECT_EQ(load_surfaced_identities(dir.path()), (std::vector<LessonIdentity>{{"a", "b", "c"}}));
}

}  // namespace
}  // namespace tolvar::agent::learning
