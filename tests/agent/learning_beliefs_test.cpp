// Recurring lessons folded into beliefs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/beliefs.hpp"
#include "learning_upkeep_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

using test_support::TempDir;
using namespace upkeep_test;

// Shares the domain and the keywords auth and token with member_b, enough for the two to be
// folded. Its root cause is the shorter and its fix the longer of the pair, so a belief built by
// copying one member whole fails the assertions.
Lesson member_a() {
  Lesson l = failure("api", "Token expiry", "2025-01-01T00:00:00Z", {"auth", "token", "jwt"});
  l.root_cause = "short rc";
  l.fix = "longer fix text";
  return l;
}

// The newer member, and the one that sets source_requirement. Its keywords come in another order
// than in member_a, so clustering can't rest on their position.
Lesson member_b() {
  Lesson l = failure("api", "Refresh flow", "2025-02-01T00:00:00Z", {"token", "auth"});
  l.root_cause = "the longer root cause";
  l.fix = "fix";
  l.source_requirement = "req B";
  return l;
}

// Evidence and count are set independently, so a test can store one key with a count of 5. Tests
// pass either real lesson keys, which tie the belief to a cluster, or made-up ones such as
// "elsewhere", which match no lesson.
Lesson belief_with_evidence(std::string title, std::vector<std::string> evidence, std::uint32_t count,
                            std::string first_seen) {
  Lesson l = lesson(LessonKind::Belief, "misc", std::move(title), std::move(first_seen));
  l.evidence = std::move(evidence);
  l.evidence_count = count;
  return l;
}

TEST(FoldBeliefs, OneBeliefStatesTheSharedPattern) {
  TempDir dir;
  // The two members sit in different stores, so one belief can result only if lessons are gathered
  // across stores before clustering.
  put_store(dir.path(), kQualityFailuresStore, {member_a()});
  put_store(dir.path(), kGateRevisionsStore, {member_b()});
  fold_beliefs(dir.path());

  const auto beliefs = read_raw_lessons(dir.path(), kBeliefsStore);
  ASSERT_EQ(beliefs.size(), 1U);
  const Lesson& b = beliefs[0];
  EXPECT_EQ(b.kind, LessonKind::Belief);
  EXPECT_EQ(b.domain, "api");
  // The two keywords held by both members come before jwt, which one member has; plain
  // alphabetical order would put jwt in the middle.
  EXPECT_EQ(b.keywords, (std::vector<std::string>{"auth", "token", "jwt"}));
  EXPECT_EQ(b.title, "Belief: auth / token / jwt (2 lessons)");
  // Root cause and fix are chosen separately, the longer text each time: this one comes from
  // member_b, the fix from member_a.
  EXPECT_EQ(b.root_cause, "the longer root cause");
  EXPECT_EQ(b.fix, "longer fix text");
  EXPECT_EQ(b.body,
            "A recurring rule distilled from 2 similar prior lessons in the `api` domain. The pattern below held "
            "across all of them, so treat it as a confirmed rule, not a one-off:\n\nthe longer root cause\n\n"
            "Keywords: auth, token, jwt");
  EXPECT_EQ(b.source_requirement, "req B");
  // The belief takes the later of the two dates, February from member_b rather than January from
  // member_a.
  EXPECT_EQ(b.first_seen, "2025-02-01T00:00:00Z");
  // Vector comparison depends on order, and the belief stores its evidence keys sorted, so the
  // expected keys are sorted too.
  std::vector<std::string> keys{lesson_evidence_key(member_a()), lesson_evidence_key(member_b())};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(b.evidence, keys);
  EXPECT_EQ(b.occurrences, 2U);
  EXPECT_EQ(b.evidence_count, 2U);
  EXPECT_FLOAT_EQ(b.trust, 0.5F);
  EXPECT_FALSE(b.invalidated);
}

TEST(FoldBeliefs, AnEmptyKeywordTitlesTheBeliefByDomain) {
  TempDir dir;
  // The shared empty string still counts as a common keyword and, with the common domain, forms a
  // cluster. It gives the title nothing to show, so the bracketed domain stands in.
  put_store(dir.path(), kQualityFailuresStore,
            {failure("ops", "a", "2025-01-01T00:00:00Z", {""}), failure("ops", "b", "2025-01-02T00:00:00Z", {""})});
  fold_beliefs(dir.path());
  const auto beliefs = read_raw_lessons(dir.path(), kBeliefsStore);
  ASSERT_EQ(beliefs.size(), 1U);
  EXPECT_EQ(beliefs[0].title, "Belief [ops] (2 lessons)");
}

TEST(FoldBeliefs, FoldingTwiceLeavesOneBeliefAndKeepsItsTrust) {
  TempDir dir;
  // Stored first so that it keeps index 0 and the folded belief lands at index 1, which the
  // assertions below rely on.
  const Lesson unrelated = belief_with_evidence("Unrelated", {"elsewhere"}, 3, "2024-01-01T00:00:00Z");
  put_store(dir.path(), kBeliefsStore, {unrelated});
  put_store(dir.path(), kQualityFailuresStore, {member_a(), member_b()});
  fold_beliefs(dir.path());

  auto beliefs = read_raw_lessons(dir.path(), kBeliefsStore);
  ASSERT_EQ(beliefs.size(), 2U);
  // A new belief starts at 0.5, so 0.9 can survive the second fold only if the stored belief is
  // matched and its trust carried over.
  beliefs[1].trust = 0.9F;
  write_raw_lessons(dir.path(), kBeliefsStore, beliefs);

  fold_beliefs(dir.path());
  beliefs = read_raw_lessons(dir.path(), kBeliefsStore);
  ASSERT_EQ(beliefs.size(), 2U);
  EXPECT_EQ(beliefs[0], unrelated);
  EXPECT_EQ(beliefs[1].title, "Belief: auth / token / jwt (2 lessons)");
  EXPECT_FLOAT_EQ(beliefs[1].trust, 0.9F);
}

TEST(FoldBeliefs, ClustersChainAndSkipRetiredPitfallAndBeliefMembers) {
  TempDir dir;
  // A and B link through domain x and keyword p, B and C through q and r across domains. A reaches
  // C only by way of B, so a cluster of three proves that links chain.
  const Lesson a = failure("x", "A", "2025-01-01T00:00:00Z", {"p"});
  const Lesson b = failure("x", "B", "2025-01-02T00:00:00Z", {"p", "q", "r"});
  const Lesson c = failure("y", "C", "2025-01-03T00:00:00Z", {"q", "r"});  // shares nothing with A
  // Shares p, q and r with B, so counting it would raise the evidence count from 3 to 4. The
  // pitfall below would do the same, but is left out for its kind.
  Lesson retired = failure("x", "Retired", "2025-01-04T00:00:00Z", {"p", "q", "r"});
  retired.invalidated = true;
  const Lesson pitfall = lesson(LessonKind::DevError, "x", "Pitfall", "2025-01-05T00:00:00Z", {"p", "q", "r"});
  put_store(dir.path(), kQualityFailuresStore, {a, b, c});
  put_store(dir.path(), kTechDebtStore, {retired});
  put_store(dir.path(), kDevErrorsStore, {pitfall});
  fold_beliefs(dir.path());

  const auto beliefs = read_raw_lessons(dir.path(), kBeliefsStore);
  ASSERT_EQ(beliefs.size(), 1U);
  EXPECT_EQ(beliefs[0].evidence_count, 3U);
  EXPECT_EQ(beliefs[0].domain, "x") << "the domain of the first member";
  std::vector<std::string> keys{lesson_evidence_key(a), lesson_evidence_key(b), lesson_evidence_key(c)};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(beliefs[0].evidence, keys);
}

TEST(FoldBeliefs, NoClusterReadsAndWritesNothing) {
  TempDir dir;
  // The extra text is not a lesson, so finding these exact bytes afterwards shows that the store
  // was not rewritten.
  put_store(dir.path(), kBeliefsStore, {}, "stray line\n");
  // One shared keyword across two domains scores 2. In the chaining test the same single keyword
  // suffices for A and B because their common domain adds to it.
  put_store(dir.path(), kQualityFailuresStore,
            {failure("x", "A", "2025-01-01T00:00:00Z", {"p"}), failure("y", "B", "2025-01-01T00:00:00Z", {"p"})});
  fold_beliefs(dir.path());  // overlap 2: below 3
  EXPECT_EQ(store_bytes(dir.path(), kBeliefsStore), "stray line\n");
}

TEST(FoldBeliefs, BeliefsSharingEvidenceCollapseIntoTheFirst) {
  TempDir dir;
  const Lesson other = belief_with_evidence("Other", {"elsewhere"}, 3, "2024-01-01T00:00:00Z");
  // X holds the key of one member and Y that of the other, so the new belief overlaps both. It
  // takes X's place and Y disappears, which brings three stored beliefs down to two.
  put_store(dir.path(), kBeliefsStore,
            {belief_with_evidence("X", {lesson_evidence_key(member_a())}, 1, "2024-01-01T00:00:00Z"), other,
             belief_with_evidence("Y", {"zzz", lesson_evidence_key(member_b())}, 1, "2024-01-01T00:00:00Z")});
  put_store(dir.path(), kQualityFailuresStore, {member_a(), member_b()});
  fold_beliefs(dir.path());

  const auto beliefs = read_raw_lessons(dir.path(), kBeliefsStore);
  ASSERT_EQ(beliefs.size(), 2U);
  EXPECT_EQ(beliefs[0].title, "Belief: auth / token / jwt (2 lessons)");
  EXPECT_EQ(std::count(beliefs[0].evidence.begin(), beliefs[0].evidence.end(), "zzz"), 0)
      << "a replaced belief's other evidence is not carried over";
  // Other has evidence count 3 yet stays behind the new belief with 2, so a store under the limit
  // is not reordered by count.
  EXPECT_EQ(beliefs[1], other);
}

TEST(FoldBeliefs, TheWeakestBeliefGoesPastTwoHundred) {
  TempDir dir;
  std::vector<Lesson> stored;
  // Fills the store to its limit, so the folded belief is number 201 and one must go. Stored 7,
  // with count 1, ranks below the new belief's 2 and the 5 of the rest.
  for (int i = 0; i < 200; ++i)
    stored.push_back(belief_with_evidence("Stored " + std::to_string(i), {"key " + std::to_string(i)},
                                          i == 7 ? 1 : 5, "2024-01-01T00:00:00Z"));
  put_store(dir.path(), kBeliefsStore, stored);
  put_store(dir.path(), kQualityFailuresStore, {member_a(), member_b()});
  fold_beliefs(dir.path());

  const auto beliefs = read_raw_lessons(dir.path(), kBeliefsStore);
  EXPECT_EQ(beliefs.size(), kMaxBeliefs);
  EXPECT_EQ(find_lesson(beliefs, "Stored 7"), nullptr);
  EXPECT_NE(find_lesson(beliefs, "Belief: auth / token / jwt (2 lessons)"), nullptr);
  EXPECT_EQ(beliefs.front().title, "Stored 0") << "sorted by evidence count, stable among equals";
}

}  // namespace
}  // namespace tolvar::agent::learning
