// Step learning: rewards and penalties for what was shown, and the usefulness credits.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/lesson_selection.hpp"
#include "agent/learning/prompt_blocks.hpp"
#include "agent/learning/step_learning.hpp"
#include "agent/learning/usefulness_credit.hpp"
#include "knowledge/usefulness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Drives the feedback that follows a step: lessons and knowledge chunks recorded as shown are
// rewarded or penalised by how the step ended. Lesson tests write raw stores and a surfaced list
// into a project, call reward_on_pass or penalise_on_fail with a PeerSpy, and read the stores
// back. Chunk tests credit the usefulness store under the home directory, either directly or
// through the project's surfaced chunks. The surfaced record has to be written before the feedback
// call, since it alone says what was shown. In the usefulness store a running seq stamps each
// credit, and the oldest stamps go first once the store is full.
Lesson stored_lesson(LessonKind kind, std::string domain, std::string title) {
  Lesson l;
  l.kind = kind;
  l.domain = std::move(domain);
  l.title = std::move(title);
  l.first_seen = "2026-01-01T00:00:00Z";
  l.occurrences = 1;
  l.trust = 0.5F;
  return l;
}

// Records every call the step learning makes into the pitfall side; trust
// feedback marks the lesson so the test can see exactly which were touched.
struct PeerSpy {
  std::vector<std::string> calls;
  // The recording callbacks capture this, so the spy must outlive the peers it hands out. They
  // also read lines.front(), which is valid only for a non-empty list, so the code under test must
  // not call them without lines.
  LessonPeers peers() {
    LessonPeers p;
    // Appending a mark instead of setting a flag makes repeated feedback countable: two rewards
    // leave "++".
    p.apply_trust_feedback = [](Lesson& l, bool success) { l.body += success ? "+" : "-"; };
    p.record_dev_errors = [this](const fs::path&, const std::vector<std::string>& lines, bool success) {
      calls.push_back(std::string("record:") + (success ? "pass:" : "fail:") + lines.front());
    };
    p.record_dev_errors_from_items = [this](const fs::path&, const std::vector<std::string>& lines) {
      calls.push_back("proven:" + lines.front());
      return std::uint32_t{1};
    };
    return p;
  }
};

// A project and a home side by side in one temporary directory. The member order matters: home is
// initialised from dir, and on destruction the environment is restored before the directory goes
// away.
struct StepProject {
  TempDir dir;
  ScopedEnv home{"TOLVAR_HOME", (dir.path() / "home").c_str()};
  StepProject() { fs::create_directories(root()); }
  fs::path root() const { return dir.path() / "project"; }
  fs::path store() const { return knowledge::usefulness_file(dir.path() / "home"); }
};

TEST(StepLearning, RewardTouchesExactlyTheSurfacedLessonsInEveryFeedbackStore) {
  StepProject p;
  const Lesson shown = stored_lesson(LessonKind::Failure, "quality", "shown");
  const Lesson other = stored_lesson(LessonKind::Failure, "quality", "other");
  Lesson shown_belief = stored_lesson(LessonKind::Belief, "quality", "shown");  // same identity, other store
  Lesson pitfall = stored_lesson(LessonKind::DevError, "quality", "shown");
  write_raw_lessons(p.root(), kQualityFailuresStore, {shown, other});
  write_raw_lessons(p.root(), kBeliefsStore, {shown_belief});
  write_raw_lessons(p.root(), kDevErrorsStore, {pitfall});
  write_raw_lessons(p.root(), kTechDebtStore, {other});
  const std::string debt_before = read_file(lesson_store_dir(p.root()) / kTechDebtStore);
  const std::string pitfalls_before = read_file(lesson_store_dir(p.root()) / kDevErrorsStore);
  // An identity consists of domain, title and first_seen, without the lesson kind. One entry
  // therefore matches both the failure and the belief titled "shown", and the pitfall would match
  // as well if its store took part.
  write_surfaced_identities(p.root(), {lesson_identity(shown)});

  PeerSpy spy;
  reward_on_pass(p.root(), {}, spy.peers());
  EXPECT_EQ(read_raw_lessons(p.root(), kQualityFailuresStore)[0].body, "+");
  EXPECT_EQ(read_raw_lessons(p.root(), kQualityFailuresStore)[1].body, "");
  EXPECT_EQ(read_raw_lessons(p.root(), kBeliefsStore)[0].body, "+");
  // The pitfall store is not a feedback store; an untouched store is not rewritten.
  EXPECT_EQ(read_file(lesson_store_dir(p.root()) / kDevErrorsStore), pitfalls_before);
  EXPECT_EQ(read_file(lesson_store_dir(p.root()) / kTechDebtStore), debt_before);
  // A pass at the first attempt has no lines: no pitfall feedback at all.
  EXPECT_TRUE(spy.calls.empty());

  // The surfaced list is not used up by the first reward, so the same lesson is rewarded again.
  // With lines present, the pitfall side is called twice, first to record the pass and then to
  // credit the items as proven.
  reward_on_pass(p.root(), {"error TS2304"}, spy.peers());
  EXPECT_EQ(spy.calls, (std::vector<std::string>{"record:pass:error TS2304", "proven:error TS2304"}));
  EXPECT_EQ(read_raw_lessons(p.root(), kQualityFailuresStore)[0].body, "++");
}

TEST(StepLearning, PenaltyRecordsThePitfallsFirstThenPenalisesLessons) {
  StepProject p;
  const Lesson shown = stored_lesson(LessonKind::Revision, "docs", "shown");
  write_raw_lessons(p.root(), kGateRevisionsStore, {shown});
  write_surfaced_identities(p.root(), {lesson_identity(shown)});
  PeerSpy spy;
  penalise_on_fail(p.root(), {"boom"}, spy.peers());
  // A failure records the errors but makes no "proven" call, which belongs to a pass.
  EXPECT_EQ(spy.calls, std::vector<std::string>{"record:fail:boom"});
  EXPECT_EQ(read_raw_lessons(p.root(), kGateRevisionsStore)[0].body, "-");
}

TEST(StepLearning, AMalformedSurfacedListUpdatesNoLesson) {
  StepProject p;
  const Lesson shown = stored_lesson(LessonKind::Failure, "quality", "shown");
  write_raw_lessons(p.root(), kQualityFailuresStore, {shown});
  // The first entry matches the stored lesson exactly, yet the two-string entry after it voids the
  // whole list. A partly readable list must not lead to partial feedback.
  write_file(lesson_store_dir(p.root()) / "surfaced-identities.json",
             R"([["quality","shown","2026-01-01T00:00:00Z"],["two","strings"]])");
  PeerSpy spy;
  reward_on_pass(p.root(), {}, spy.peers());
  EXPECT_EQ(read_raw_lessons(p.root(), kQualityFailuresStore)[0].body, "");
}

TEST(UsefulnessCredit, CreditsSurfacedChunksInOrderFromTheStoredSeq) {
  StepProject p;
  // Entry keys join path and section with the unit separator, character 1F. The unknown "note" key
  // must not stop the store from loading.
  write_file(p.store(), R"({"seq":10,"entries":{"keep\u001fs":{"helpful":2,"harmful":1,"updated":4}},"note":1})");
  record_surfaced_chunks(p.root(), {{"a.md", "A"}, {"b.md", "B"}, {"a.md", "A2"}});
  update_knowledge_usefulness(p.root(), true);
  knowledge::UsefulnessStore expected;
  // Three chunks starting from seq 10 are stamped 11, 12 and 13. The two a.md chunks have
  // different sections and so count as separate entries, and the entry that was not surfaced keeps
  // its old stamp of 4.
  expected.seq = 13;
  // The literals are split after \x1F because a hex escape takes in every hex digit that follows,
  // so an A or B written directly after it would become part of the escape. The s in "keep\x1Fs"
  // is no hex digit and needs no split.
  expected.entries = {{"keep\x1Fs", {2, 1, 4}}, {"a.md\x1F" "A", {1, 0, 11}}, {"b.md\x1F" "B", {1, 0, 12}},
                      {"a.md\x1F" "A2", {1, 0, 13}}};
  EXPECT_EQ(knowledge::load_usefulness(p.dir.path() / "home"), expected);
  const std::string written = read_file(p.store());
  EXPECT_TRUE(written.starts_with(R"({"seq":13,"entries":{)")) << written;
  EXPECT_NE(written.find(R"("a.md\u001fA":{"helpful":1,"harmful":0,"updated":11})"), std::string::npos) << written;

  // The recorded chunks stay in place after a credit, so this call credits the same three again as
  // 14, 15 and 16. The middle one, b.md, ends with one helpful, one harmful and stamp 15.
  update_knowledge_usefulness(p.root(), false);
  const knowledge::UsefulnessStore after = knowledge::load_usefulness(p.dir.path() / "home");
  EXPECT_EQ(after.seq, 16U);
  EXPECT_EQ(after.entries.at("b.md\x1F" "B"), (knowledge::ChunkStat{1, 1, 15}));
}

TEST(UsefulnessCredit, NoSurfacedChunksLeaveTheStoreUntouched) {
  StepProject p;
  // Text that is not JSON serves as a marker here: any rewrite of the store would replace it. The
  // first call runs with no surfaced record at all, the second with an empty one.
  write_file(p.store(), "not even json");
  update_knowledge_usefulness(p.root(), true);
  EXPECT_EQ(read_file(p.store()), "not even json");
  record_surfaced_chunks(p.root(), {});
  update_knowledge_usefulness(p.root(), true);
  EXPECT_EQ(read_file(p.store()), "not even json");
  // A malformed store is replaced by a fresh one on the next credit.
  record_surfaced_chunks(p.root(), {{"x", "y"}});
  update_knowledge_usefulness(p.root(), true);
  EXPECT_EQ(read_file(p.store()), R"({"seq":1,"entries":{"x\u001fy":{"helpful":1,"harmful":0,"updated":1}}})");
}

TEST(UsefulnessCredit, OnlyTheFirst64ChunksOfACallAreCredited) {
  TempDir home;
  std::vector<std::pair<std::string, std::string>> chunks;
  // Makes p0 to p64, one more than a call credits. The seq advances only for credited chunks, so
  // it ends at 64.
  for (int i = 0; i < 65; ++i) chunks.emplace_back("p" + std::to_string(i), "s");
  credit_chunks(home.path(), chunks, true);
  const knowledge::UsefulnessStore store = knowledge::load_usefulness(home.path());
  EXPECT_EQ(store.seq, 64U);
  EXPECT_TRUE(store.entries.contains("p63\x1Fs"));
  EXPECT_FALSE(store.entries.contains("p64\x1Fs"));
}

TEST(UsefulnessCredit, PastTheCapTheLeastRecentlyCreditedGo) {
  TempDir home;
  knowledge::UsefulnessStore full;
  full.seq = 5000;
  // Stamps run from 100 up to 4195, below the seq of 5000, so the two new credits are the most
  // recent of all.
  for (int i = 0; i < 4096; ++i) full.entries["k" + std::to_string(i)] = {1, 0, static_cast<std::uint64_t>(100 + i)};
  full.entries["k0"].updated = 7;
  full.entries["k1"].updated = 7;  // equal updated: the smaller key goes
  // Leaves 4095 entries, so the two new ones bring the total to 4097 and exactly one has to go.
  // That lets the tie between k0 and k1 decide the result.
  full.entries.erase("k2");
  write_file(knowledge::usefulness_file(home.path()), knowledge::encode_usefulness(full));
  credit_chunks(home.path(), {{"new", "s"}, {"newer", "s"}}, true);
  const knowledge::UsefulnessStore store = knowledge::load_usefulness(home.path());
  EXPECT_EQ(store.entries.size(), knowledge::kMaxUsefulnessEntries);
  EXPECT_FALSE(store.entries.contains("k0"));
  EXPECT_TRUE(store.entries.contains("k1"));
  EXPECT_TRUE(store.entries.contains("newer\x1Fs"));
}

TEST(UsefulnessCredit, ReadingRules) {
  TempDir home;
  const fs::path file = knowledge::usefulness_file(home.path());
  struct Case {
    std::string text;
    knowledge::UsefulnessStore expected;
  };
  // One bad counter voids the whole store, including a valid seq beside it. The value 4294967296
  // is one more than 32 bits can hold. In the array form a chunk lists helpful, harmful and
  // updated in that order, and the missing last one reads as 0.
  const std::vector<Case> cases = {
      {R"({"entries":{}})", {}},
      {R"({"seq":5})", {5, {}}},
      {R"([7,{"a":[1,2]}])", {7, {{"a", {1, 2, 0}}}}},
      {R"({"seq":1,"entries":{"a":{"helpful":-1}}})", {}},
      {R"({"seq":1,"entries":{"a":{"helpful":1.5}}})", {}},
      {R"({"seq":1,"entries":{"a":{"helpful":4294967296}}})", {}},
      {R"({"seq":1,"seq":2})", {}},
      {R"({"seq":1} x)", {}},
  };
  for (const Case& c : cases) {
    write_file(file, c.text);
    EXPECT_EQ(knowledge::load_usefulness(home.path()), c.expected) << c.text;
  }
}

TEST(UsefulnessCredit, TheHomeFollowsTolvarHomeThenHome) {
  TempDir dir;
  {
    // An empty TOLVAR_HOME counts as not set, so the lookup moves on to HOME.
    ScopedEnv tolvar("TOLVAR_HOME", "");
    ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(knowledge::usefulness_home(), dir.path());
  }
  {
    ScopedEnv tolvar("TOLVAR_HOME", nullptr);
    // An empty HOME ends the lookup with no home, even though USERPROFILE has a value. Only the
    // null HOME in the next block lets USERPROFILE be used.
    ScopedEnv home("HOME", "");
    ScopedEnv profile("USERPROFILE", "/elsewhere");
    EXPECT_EQ(knowledge::usefulness_home(), std::nullopt);
  }
  {
    ScopedEnv tolvar("TOLVAR_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", "/elsewhere");
    EXPECT_EQ(knowledge::usefulness_home(), fs::path("/elsewhere"));
  }
}

TEST(UsefulnessCredit, TwoProcessesCreditingAtOnceAlwaysLeaveAParseableStore) {
  TempDir home;
  std::vector<std::pair<std::string, std::string>> chunks;
  for (int i = 0; i < 40; ++i) chunks.emplace_back("doc" + std::to_string(i) + ".md", "Section");
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must end through _exit and not return from the test. Returning would run the
    // TempDir destructor and could remove the directory while the other processes still use it.
    if (pid == 0) {
      // One child credits helpful and the other harmful on the same 40 chunks, which stay under
      // the limit of 64 per call, so each round touches every entry.
      for (int round = 0; round < 40; ++round) credit_chunks(home.path(), chunks, child == 0);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // Meanwhile every read sees a whole store, never a torn one.
  bool torn = false;
  for (int i = 0; i < 200; ++i) {
    const std::string text = read_file(knowledge::usefulness_file(home.path()));
    // Empty text is allowed because the children may not have written anything yet. Once the file
    // has content, a load that yields a default store means the reader caught something it could
    // not parse.
    if (!text.empty() && knowledge::load_usefulness(home.path()) == knowledge::UsefulnessStore{}) torn = true;
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_FALSE(torn);
  const knowledge::UsefulnessStore final_store = knowledge::load_usefulness(home.path());
  // The check asks only for some progress and not for the full 2 * 40 * 40 = 3200 credits, so it
  // makes no promise that concurrent updates are all kept. Each round writes all 40 chunks, so the
  // entry count can still be exact.
  EXPECT_GT(final_store.seq, 0U);
  EXPECT_EQ(final_store.entries.size(), chunks.size());
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(knowledge::usefulness_file(home.path()).parent_path()))
    EXPECT_EQ(entry.path().filename(), "knowledge-usefulness.json");
}

}  // namespace
}  // namespace tolvar::agent::learning
