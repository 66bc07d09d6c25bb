// The learning services as the delivery writer and the backend-to-delivery
// stretch get them by default.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agent/learning/curation.hpp"
#include "agent/learning/skills_store.hpp"
#include "agent/phases/delivery_artifacts.hpp"
#include "agent/pipeline/backend_phase.hpp"
#include "agent/verify/delivery_services.hpp"
#include "learning_upkeep_fixtures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using namespace upkeep_test;

class DefaultLearningServices : public ::testing::Test {
 protected:
  // HOME is redirected for the whole test. home_ is declared before env_ because env_ reads its
  // path during construction.
  DefaultLearningServices() : env_("HOME", home_.path().c_str()) {}
  TempDir root_;
  TempDir home_;
  ScopedEnv env_;
};

TEST_F(DefaultLearningServices, CurationCandidatesAndTheirVerdictsReachTheStores) {
  const Lesson older = failure("api", "Older", "2025-01-01T00:00:00Z", {"auth"});
  const Lesson newer = failure("api", "Newer", "2025-02-01T00:00:00Z", {"auth"});
  put_store(root_.path(), kQualityFailuresStore, {older, newer});
  const pipeline::StretchServices services = pipeline::default_stretch_services();

  // Only Newer becomes a candidate: Older has no earlier lesson to be compared with.
  const auto candidates = services.curation_candidates(root_.path());
  ASSERT_EQ(candidates.size(), 1U);
  EXPECT_EQ(candidates[0].lesson_id, curation_lesson_id(lesson_identity(newer)));
  // The prompt is built here by hand from the same pair, so the service must offer exactly Older
  // as the similar lesson and add nothing to the text.
  const CurationPrompt expected = build_curation_prompt(newer, {older});
  EXPECT_EQ(candidates[0].prompt.system, expected.system);
  EXPECT_EQ(candidates[0].prompt.user, expected.user);

  // The verdict comes back as plain text under the candidate's id. The service has to map both to
  // the lesson again, and UPDATE then retires the older one, not the candidate.
  services.recall_lessons(root_.path(), {{candidates[0].lesson_id, "UPDATE"}});
  const auto lessons = read_project_lessons(root_.path());
  EXPECT_TRUE(find_lesson(lessons, "Older")->invalidated);
  EXPECT_FALSE(find_lesson(lessons, "Newer")->invalidated);
}

TEST_F(DefaultLearningServices, AtMostEightCurationCandidates) {
  std::vector<Lesson> lessons;
  // Starting at day 10 keeps every date two digits wide, 10 to 21 January. The lessons share only
  // their domain, which is enough to make them similar, so more than eight would qualify without
  // the cap.
  for (int i = 0; i < 12; ++i)
    lessons.push_back(failure("api", "L" + std::to_string(i), "2025-01-" + std::to_string(10 + i) + "T00:00:00Z"));
  put_store(root_.path(), kQualityFailuresStore, lessons);
  EXPECT_EQ(pipeline::default_stretch_services().curation_candidates(root_.path()).size(), kCurationTurns);
}

TEST_F(DefaultLearningServices, SkillCardsRefreshTheStoredSkill) {
  // A stored lesson is no skill: it must not turn up among the sources, of which exactly one is
  // expected below.
  put_store(root_.path(), kGateRevisionsStore, {failure("gate", "Revised", "2025-01-01T00:00:00Z")});
  SkillDistillation login;
  login.title = "Login";
  login.content = "steps";
  login.domain = "auth";
  login.keywords = {"login"};
  login.gate_passed = true;
  ASSERT_TRUE(distill_skills(root_.path(), login));
  const pipeline::StretchServices services = pipeline::default_stretch_services();
  const auto sources = services.skills(root_.path());
  ASSERT_EQ(sources.size(), 1U);
  EXPECT_EQ(sources[0].id, "login");
  EXPECT_EQ(sources[0].material, "steps");

  // The card text becomes the description of the stored skill. The domain stays, and the utility
  // reads 2 after the first distillation and this refresh, with still only one skill in the store.
  EXPECT_TRUE(services.distill_skill(root_.path(), sources[0], "How to log in."));
  const auto skills = load_skills(root_.path());
  ASSERT_EQ(skills.size(), 1U);
  EXPECT_EQ(skills[0].description, "How to log in.");
  EXPECT_EQ(skills[0].utility, 2U);
  EXPECT_EQ(skills[0].domain, "auth");

  pipeline::SkillCardSource gone = sources[0];
  // An id without a stored skill is refused with false; no new skill is promised for it.
  gone.id = "gone";
  EXPECT_FALSE(services.distill_skill(root_.path(), gone, "text"));
}

TEST_F(DefaultLearningServices, DeliveryRetiresContradictionsExportsNotesAndDistils) {
  Lesson strong = failure("backend", "Cache sessions", "2025-01-01T00:00:00Z", {"cache", "redis"});
  strong.fix = "Always enable the redis cache for session lookups";
  strong.root_cause = "Cold reads hammered postgres";
  strong.body = "Latency spikes under load";
  // 0.9 against the default 0.5 makes the fresh lesson the weaker one, so it is the one to be
  // retired although it is newer.
  strong.trust = 0.9F;
  Lesson fresh = lesson(LessonKind::ValidatedPattern, "backend", "No cache", "2025-02-01T00:00:00Z",
                        {"redis", "cache"});
  fresh.fix = "Never enable caching layer during checkout flows";
  fresh.root_cause = "Stale prices were served to buyers";
  fresh.body = "Wrong totals shown";
  put_store(root_.path(), kQualityFailuresStore, {strong});
  put_store(root_.path(), kValidatedDecisionsStore, {fresh});
  const phases::DeliveryServices services = verify::default_delivery_services();

  // Ranking is the step that carries the retirement: the stored record of the fresh lesson is
  // marked as a side effect of this call.
  services.rank_lessons(root_.path(), {fresh});
  EXPECT_TRUE(find_lesson(read_project_lessons(root_.path()), "No cache")->invalidated);

  // Recall exports the notes. The strong lesson is still valid, so the folder of its domain must
  // exist afterwards.
  services.recall_lessons(root_.path());
  EXPECT_TRUE(fs::exists(root_.path() / ".tolvar" / "learned" / "backend"));

  phases::SkillDraft draft;
  draft.title = "Cache";
  draft.content = "material";
  draft.validated = true;
  services.distill_skills(root_.path(), draft);
  const auto skills = load_skills(root_.path());
  ASSERT_EQ(skills.size(), 1U);
  // The id is the title in lower case, as with "Login" and "login" above.
  EXPECT_EQ(skills[0].id, "cache");
}

}  // namespace
}  // namespace tolvar::agent::learning
