// The curation turn's prompt and verdict, and the clusters it is fed.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/clusters.hpp"
#include "agent/learning/curation.hpp"
#include "learning_upkeep_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

using test_support::TempDir;
using namespace upkeep_test;

// Keeps the input order, so comparing the result checks the ranking of related lessons as well as
// their selection.
std::vector<std::string> titles(const std::vector<Lesson>& lessons) {
  std::vector<std::string> out;
  for (const Lesson& l : lessons) out.push_back(l.title);
  return out;
}

TEST(CurationPrompt, SystemAndUserTexts) {
  Lesson anchor = failure("api", "New one", "2025-02-01T00:00:00Z");
  anchor.fix = "Validate input";
  anchor.root_cause = "Unchecked body";
  Lesson first = failure("api", "Old one", "2025-01-01T00:00:00Z");
  first.fix = "Check the body";
  // Has no fix text. The prompt still prints its "fix:" line with nothing after it, so the entries
  // in the list keep one shape.
  Lesson second = failure("db", "Older", "2024-01-01T00:00:00Z");
  const CurationPrompt prompt = build_curation_prompt(anchor, {first, second});

  // The size counts bytes, not characters. Together with the fixed start and end it catches an
  // edit in the middle that changes the length.
  EXPECT_EQ(prompt.system.size(), 461U);
  EXPECT_TRUE(prompt.system.starts_with("You are curating a long-lived engineering lesson library so it does not rot."));
  EXPECT_TRUE(prompt.system.ends_with("Answer with exactly one of: ADD, UPDATE, INVALIDATE, NOOP \u2014 nothing else."));
  EXPECT_EQ(prompt.user,
            "## New lesson\n[api] New one\nfix: Validate input\nroot cause: Unchecked body\n\n"
            "## Similar existing lessons\n1. [api] Old one\n   fix: Check the body\n2. [db] Older\n   fix: \n"
            "Reply with one word: ADD, UPDATE, INVALIDATE, or NOOP.");

  // With no related lessons the section keeps its heading and says so in words, rather than
  // leaving a gap before the final instruction.
  const CurationPrompt alone = build_curation_prompt(anchor, {});
  EXPECT_NE(alone.user.find("## Similar existing lessons\n(no similar existing lessons)\nReply with one word:"),
            std::string::npos);
}

TEST(CurationPrompt, LongTextsAreCutWithAnEllipsis) {
  // Titles are limited to 120 characters, fixes and root causes to 200, and the ellipsis counts
  // towards the limit: 130 characters become 119 plus the ellipsis, 250 become 199 plus the
  // ellipsis.
  Lesson anchor = failure("api", std::string(130, 't'), "2025-02-01T00:00:00Z");
  anchor.fix = std::string(250, 'f');
  // The accented letter takes two bytes in UTF-8, so the text has 201 bytes but 200 characters. A
  // limit counted in bytes would cut it.
  anchor.root_cause = std::string(199, 'r') + "é";  // exactly 200 characters: kept whole
  // The anchor doubles as its own related lesson, so one prompt shows that both sections cut
  // titles and fixes alike.
  const CurationPrompt prompt = build_curation_prompt(anchor, {anchor});
  EXPECT_NE(prompt.user.find("[api] " + std::string(119, 't') + "\u2026\n"), std::string::npos);
  EXPECT_NE(prompt.user.find("\nfix: " + std::string(199, 'f') + "\u2026\n"), std::string::npos);
  EXPECT_NE(prompt.user.find("\nroot cause: " + std::string(199, 'r') + "é\n"), std::string::npos);
  EXPECT_NE(prompt.user.find("1. [api] " + std::string(119, 't') + "\u2026\n   fix: " + std::string(199, 'f') + "\u2026\n"),
            std::string::npos);
}

TEST(CurationVerdictReading, ContainmentMostSevereFirst) {
  // The reply is searched for the verdict words regardless of case, and the first hit in order of
  // severity wins. "UPDATE, not INVALIDATE" therefore gives Invalidate, and "NOOP (already
  // addressed)" gives Add because "addressed" contains "add". A reply with no verdict word, such
  // as the empty one or "ÄDD", falls back to Noop and changes nothing.
  const std::pair<std::string_view, CurationVerdict> cases[] = {
      {"invalidate", CurationVerdict::Invalidate},
      {"Update.", CurationVerdict::Update},
      {"ADD", CurationVerdict::Add},
      {"noop", CurationVerdict::Noop},
      {"UPDATE, not INVALIDATE", CurationVerdict::Invalidate},
      {"NOOP (already addressed)", CurationVerdict::Add},
      {"", CurationVerdict::Noop},
      {"ÄDD", CurationVerdict::Noop},
  };
  for (const auto& [reply, verdict] : cases) EXPECT_EQ(parse_curation_verdict(reply), verdict) << reply;
}

TEST(RecordedVerdicts, LookUpByIdentityAndFallBackToNoop) {
  const Lesson judged = failure("api", "Judged", "2025-01-01T00:00:00Z");
  // Differs from the judged lesson in its date alone, so a lookup by domain and title would
  // wrongly return Update for it.
  const Lesson other = failure("api", "Judged", "2025-01-02T00:00:00Z");  // same title, other time
  const VerdictSource source =
      recorded_verdicts({{curation_lesson_id(lesson_identity(judged)), std::string(curation_verdict_name(CurationVerdict::Update))}});
  EXPECT_EQ(source(judged, {}), CurationVerdict::Update);
  EXPECT_EQ(source(other, {}), CurationVerdict::Noop);
  // Fields that run into each other never make two identities one id.
  EXPECT_NE(curation_lesson_id({"a", "b c", "d"}), curation_lesson_id({"a b", "c", "d"}));
}

TEST(ConsolidateLessons, NewestAnchorsWithTheirClosestOlderLessons) {
  TempDir dir;
  const Lesson oldest = failure("api", "Oldest", "2025-01-01T00:00:00Z", {"auth"});
  const Lesson middle = failure("api", "Middle", "2025-02-01T00:00:00Z", {"auth", "jwt"});
  const Lesson newest = failure("db", "Newest", "2025-03-01T00:00:00Z", {"jwt"});
  const Lesson lonely = failure("ui", "Lonely", "2025-04-01T00:00:00Z", {"css"});
  Lesson retired = failure("db", "Retired", "2025-02-15T00:00:00Z", {"jwt"});
  retired.invalidated = true;
  const Lesson pitfall = lesson(LessonKind::DevError, "db", "Pitfall", "2025-02-20T00:00:00Z", {"jwt"});
  // Equal identity means no link: the twins never list each other. They are not merged either, so
  // each anchors a cluster and both appear under Newest.
  Lesson twin = middle;  // the same identity in another store
  put_store(dir.path(), kQualityFailuresStore, {oldest, middle, newest, lonely, retired});
  put_store(dir.path(), kTechDebtStore, {twin});
  put_store(dir.path(), kDevErrorsStore, {pitfall});

  const auto clusters = consolidate_lessons(dir.path());
  // Lonely is the latest lesson but shares no domain or keyword, so it anchors nothing. Oldest has
  // nothing older to relate to. That leaves Newest and the two copies of Middle.
  ASSERT_EQ(clusters.size(), 3U);
  EXPECT_EQ(clusters[0].anchor.title, "Newest");
  // Retired and Pitfall are older and share db and jwt, yet stay out. Oldest is missing because it
  // shares nothing with Newest itself: links here do not chain through Middle.
  EXPECT_EQ(titles(clusters[0].related), (std::vector<std::string>{"Middle", "Middle"}));
  EXPECT_EQ(clusters[1].anchor.title, "Middle");
  EXPECT_EQ(titles(clusters[1].related), (std::vector<std::string>{"Oldest"})) << "never its own twin";
  EXPECT_EQ(clusters[2].anchor.title, "Middle");
  EXPECT_EQ(titles(clusters[2].related), (std::vector<std::string>{"Oldest"}));
}

TEST(ConsolidateLessons, AtMostTenRelatedHighestOverlapThenNewest) {
  TempDir dir;
  std::vector<Lesson> stored;
  // The day is i + 1, so a higher number means a newer lesson, from L0 on the 1st to L13 on the
  // 14th.
  for (int i = 0; i < 14; ++i) {
    // Lessons 0..3 share two keywords with the anchor, the rest one (or only the domain).
    std::vector<std::string> keywords = i < 4 ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"};
    if (i >= 12) keywords = {"zzz"};
    stored.push_back(failure("api", "L" + std::to_string(i), fmt::format("2025-01-{:02}T00:00:00Z", i + 1), keywords));
  }
  stored.push_back(failure("api", "Anchor", "2025-06-01T00:00:00Z", {"a", "b"}));
  put_store(dir.path(), kQualityFailuresStore, stored);

  const auto clusters = consolidate_lessons(dir.path());
  ASSERT_FALSE(clusters.empty());
  EXPECT_EQ(clusters[0].anchor.title, "Anchor");
  // L3 to L0 lead with two shared keywords although they are the oldest. Six of the one-keyword
  // lessons fill the ten places, newest first, so L5 and L4 fall out, as do L13 and L12 with the
  // domain alone.
  EXPECT_EQ(titles(clusters[0].related),
            (std::vector<std::string>{"L3", "L2", "L1", "L0", "L11", "L10", "L9", "L8", "L7", "L6"}));
  // A link through the domain alone still makes a cluster.
  const auto l12 = std::find_if(clusters.begin(), clusters.end(), [](const auto& c) { return c.anchor.title == "L12"; });
  ASSERT_NE(l12, clusters.end());
  // L13 shares more with L12 but is newer, and an anchor lists only older lessons. The older ones
  // tie on the domain, so the newest of them, L11, comes first.
  EXPECT_EQ(l12->related.front().title, "L11");
  // The oldest lesson never anchors one.
  EXPECT_EQ(clusters.back().anchor.title, "L1");
  EXPECT_EQ(titles(clusters.back().related), (std::vector<std::string>{"L0"}));
}

}  // namespace
}  // namespace tolvar::agent::learning
