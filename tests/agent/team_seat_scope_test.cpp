// What makes a seat's turn that seat's: its labels, remit, query vocabulary,
// the seat-scoped team experience and the seat-biased lessons.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/learning/prompt_blocks.hpp"
#include "agent/team/seat_blocks.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::team {
namespace {

namespace fs = std::filesystem;
using plan::Seat;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

constexpr std::string_view kQaVocabulary = "testing test coverage assertion regression edge case independence";

TEST(SeatLabels, EveryShortFormResolvesAfterTrimmingAndAsciiLowerCasing) {
  const std::pair<const char*, Seat> labels[] = {
      {"pm", Seat::ProductManager},       {"Product", Seat::ProductManager},   {"researcher", Seat::ProductManager},
      {"product-researcher", Seat::ProductManager}, {"architect", Seat::Architect}, {"Tech-Lead", Seat::Architect},
      {"architecture", Seat::Architect},  {"ui", Seat::UiuxDesigner},          {"UX", Seat::UiuxDesigner},
      {"uiux", Seat::UiuxDesigner},       {"designer", Seat::UiuxDesigner},    {"FE", Seat::FrontendEngineer},
      {"frontend", Seat::FrontendEngineer}, {"be", Seat::BackendEngineer},     {"backend-engineer", Seat::BackendEngineer},
      {"QA", Seat::QaEngineer},           {" qa ", Seat::QaEngineer},          {"\tqa-engineer\n", Seat::QaEngineer},
      {"security", Seat::SecurityEngineer}, {"sre", Seat::DevopsEngineer},     {"release", Seat::DevopsEngineer},
      {"devops-engineer", Seat::DevopsEngineer},
  };
  for (const auto& [label, seat] : labels) EXPECT_EQ(resolve_seat_label(label), seat) << label;
  for (const char* unknown : {"tester", "", "   ", "product_manager", "qa engineer", "ops", "frontend-lead"}) {
    EXPECT_FALSE(resolve_seat_label(unknown)) << unknown;
    EXPECT_EQ(seat_remit(unknown), "") << unknown;
    EXPECT_EQ(seat_query_bias(unknown), "") << unknown;
    EXPECT_TRUE(seat_knowledge_domains(unknown).empty()) << unknown;
  }
}

TEST(SeatLabels, RemitVocabularyAndDirectoriesFollowTheSeat) {
  EXPECT_EQ(seat_remit(" FE "),
            "You are now working as a senior frontend engineer. Your remit: implement the UI from the approved design "
            "system — a single source of truth for design tokens, the declared icon library only, every component "
            "state present, and every data call wired to the architecture's API contract.");
  EXPECT_EQ(seat_remit("qa"), seat_remit("qa-engineer"));
  EXPECT_TRUE(seat_remit("security").starts_with("You are now working as a senior security engineer."));
  EXPECT_EQ(seat_query_bias("QA"), kQaVocabulary);
  EXPECT_EQ(bias_query("qa-engineer", "add login tests"), std::string(kQaVocabulary) + " add login tests");
  EXPECT_EQ(bias_query("tester", "add login tests"), "add login tests");
  const auto domains = seat_knowledge_domains("qa");
  EXPECT_EQ(std::vector<std::string_view>(domains.begin(), domains.end()),
            (std::vector<std::string_view>{"experts/qa-lead", "testing", "performance", "observability"}));
}

knowledge::KnowledgeHit hit(std::string path, std::string section = "S", std::string body = "body",
                            bool learned = false) {
  knowledge::KnowledgeHit h;
  h.chunk.meta.path = std::move(path);
  h.chunk.meta.section = std::move(section);
  h.chunk.meta.is_learned = learned;
  h.chunk.body = std::move(body);
  h.score = 1.0F;
  return h;
}

// A project whose knowledge root exists, a retrieval that hands out given
// hits, and an unscoped block that says who asked for it.
struct FakeKnowledge {
  TempDir dir;
  std::vector<knowledge::KnowledgeHit> hits;
  struct Retrieval {
    std::string query;
    std::uint64_t top_k;
    bool hybrid;
  };
  std::vector<Retrieval> retrievals;
  std::vector<std::string> unscoped_calls;

  FakeKnowledge() {
    fs::create_directories(knowledge());
    fs::create_directories(project());
  }
  fs::path project() const { return dir.path() / "project"; }
  fs::path knowledge() const { return dir.path() / "kb"; }
  SeatKnowledgeSources sources() {
    SeatKnowledgeSources s;
    s.knowledge_root = [this](const fs::path& root) {
      EXPECT_EQ(root, project());
      return knowledge();
    };
    s.retrieve = [this](const fs::path& root, std::string_view query, std::uint64_t top_k, bool hybrid) {
      EXPECT_EQ(root, knowledge());
      retrievals.push_back({std::string(query), top_k, hybrid});
      return hits;
    };
    s.unscoped_block = [this](const fs::path&, std::string_view query, std::size_t k, bool record) {
      unscoped_calls.push_back(std::string(query) + "|" + std::to_string(k) + "|" + (record ? "record" : "-"));
      return std::string("UNSCOPED");
    };
    return s;
  }
  std::string digest(std::string_view label, std::string_view query, bool record = false) {
    return seat_scoped_knowledge_digest(project(), label, query, record, sources());
  }
  fs::path surfaced_file() const { return project() / ".tolvar/learned/_raw/surfaced-chunks.json"; }
};

std::string header(std::string_view label) {
  return "\n\nYOUR TEAM'S EXPERIENCE ON THIS (" + std::string(label) +
         " seat — patterns and practices from your discipline that match this step; draw on what's useful, your "
         "judgment decides):\n\n";
}

TEST(SeatDigest, RetrievesTwentyChunksForTheBiasedQuery) {
  FakeKnowledge kb;
  kb.hits = {hit("testing/a.md")};
  (void)kb.digest("qa-engineer", "add login tests");
  ASSERT_EQ(kb.retrievals.size(), 1u);
  EXPECT_EQ(kb.retrievals[0].query, std::string(kQaVocabulary) + " add login tests");
  EXPECT_EQ(kb.retrievals[0].top_k, 20u);
  EXPECT_TRUE(kb.retrievals[0].hybrid);  // the default engine

  write_file(kb.project() / ".tolvarrc", "[knowledge]\nengine = \"bm25\"\ntop_k = 2\n");
  (void)kb.digest("qa-engineer", "add login tests");
  ASSERT_EQ(kb.retrievals.size(), 2u);
  EXPECT_FALSE(kb.retrievals[1].hybrid);
  EXPECT_EQ(kb.retrievals[1].top_k, 20u);  // the configured top_k does not apply here
}

TEST(SeatDigest, ShowsTheFirstFourChunksOfTheSeatOrOfWhatTheTeamLearned) {
  FakeKnowledge kb;
  kb.hits = {hit("frontend/a.md"),
             hit("experts/qa-leader/b.md"),  // a sibling directory is not the seat's
             hit("experts/qa-lead/c.md", "Fixtures", "Keep fixtures small."),
             hit("notes/lesson-42.md", "Flaky", "Retry nothing."),
             hit("misc/d.md", "Learned", "From the store.", true),
             hit("learned/e.md", "Old", "Seen before."),
             hit("testing", "Root", "The directory itself.")};
  const std::string block = kb.digest("  QA ", "add login tests", true);
  EXPECT_EQ(block, header("  QA ") +
                       "- `experts/qa-lead/c.md` — Fixtures: Keep fixtures small.\n"
                       "- `notes/lesson-42.md` — Flaky: Retry nothing.\n"
                       "- `misc/d.md` — Learned: From the store.\n"
                       "- `learned/e.md` — Old: Seen before.\n");
  EXPECT_EQ(read_file(kb.surfaced_file()),
            R"([["experts/qa-lead/c.md","Fixtures"],["notes/lesson-42.md","Flaky"],["misc/d.md","Learned"],)"
            R"(["learned/e.md","Old"]])");
  EXPECT_TRUE(kb.unscoped_calls.empty());
}

TEST(SeatDigest, WithoutASeatChunkTheBestFourAreShownUnderTheSeatHeader) {
  FakeKnowledge kb;
  // A directory that only begins with the seat's directory name is not the seat's.
  kb.hits.push_back(hit("testingx/a.md", "S", std::string(300, 'x')));
  for (int i = 1; i < 20; ++i) kb.hits.push_back(hit("general/" + std::to_string(i) + ".md"));
  const std::string block = kb.digest("qa", "q");
  EXPECT_EQ(block, header("qa") + "- `testingx/a.md` — S: " + std::string(219, 'x') +
                       "…\n- `general/1.md` — S: body\n- `general/2.md` — S: body\n- `general/3.md` — S: body\n");
  EXPECT_FALSE(fs::exists(kb.surfaced_file()));  // not asked to record
}

TEST(SeatDigest, BlankDisabledOrUnscopedCases) {
  FakeKnowledge kb;
  kb.hits = {hit("testing/a.md")};
  EXPECT_EQ(kb.digest("qa", " \n\t"), "");  // a blank query, even for a known seat
  EXPECT_TRUE(kb.retrievals.empty());

  // An unresolved label asks for the team's unscoped block with the same query and flag.
  EXPECT_EQ(kb.digest("tester", "add login tests", true), "UNSCOPED");
  EXPECT_EQ(kb.unscoped_calls, (std::vector<std::string>{"add login tests|4|record"}));
  EXPECT_TRUE(kb.retrievals.empty());

  // Nothing retrieved: the unscoped block for the unbiased query.
  kb.hits.clear();
  EXPECT_EQ(kb.digest("qa", "add login tests"), "UNSCOPED");
  EXPECT_EQ(kb.unscoped_calls.back(), "add login tests|4|-");

  // Retrieval switched off: empty, not the unscoped block.
  kb.hits = {hit("testing/a.md")};
  write_file(kb.project() / ".tolvarrc", "[knowledge]\nenabled = false\n");
  const std::size_t calls = kb.unscoped_calls.size();
  EXPECT_EQ(kb.digest("qa", "add login tests"), "");
  EXPECT_EQ(kb.unscoped_calls.size(), calls);

  // A knowledge root that is no directory.
  fs::remove(kb.project() / ".tolvarrc");
  fs::remove_all(kb.knowledge());
  EXPECT_EQ(kb.digest("qa", "add login tests"), "");
  EXPECT_EQ(kb.unscoped_calls.size(), calls);
}

TEST(SeatDigest, RealRetrievalOverAProjectCorpus) {
  TempDir dir;
  const ScopedEnv home("HOME", (dir.path() / "home").c_str());
  const ScopedEnv knowledge_dir("TOLVAR_KNOWLEDGE_DIR", nullptr);
  const fs::path project = dir.path() / "project";
  write_file(project / "knowledge/experts/qa-lead/login.md",
             "# Login testing\n\n## Lockout\n\nTest the login lockout after five failed attempts, and the "
             "regression where the session cookie survived a logout.\n");
  write_file(project / "knowledge/design/colors.md", "# Colors\n\n## Palette\n\nOne dominant color and one accent.\n");
  const std::string block = team_experience_block(project, "qa", "login lockout tests", true);
  EXPECT_TRUE(block.starts_with(header("qa"))) << block;
  EXPECT_NE(block.find("- `experts/qa-lead/login.md` — Lockout: Test the login lockout"), std::string::npos) << block;
  EXPECT_NE(read_file(project / ".tolvar/learned/_raw/surfaced-chunks.json").find("experts/qa-lead/login.md"),
            std::string::npos);
}

TEST(SeatLessons, TheSeatVocabularyReachesTheLessonSelection) {
  TempDir dir;
  const ScopedEnv home("HOME", (dir.path() / "home").c_str());
  const fs::path project = dir.path() / "project";
  fs::create_directories(project);
  learning::Lesson revision;
  revision.kind = learning::LessonKind::Revision;
  revision.domain = "quality";
  revision.title = "Pin the regression suite";
  revision.fix = "run the regression suite before sign-off";
  revision.keywords = {"regression"};
  revision.first_seen = "2026-03-01T00:00:00Z";
  revision.occurrences = 1;
  revision.trust = 0.5F;
  learning::write_raw_lessons(project, learning::kGateRevisionsStore, {revision});
  // A revision is shown only when it is relevant: here only through the QA vocabulary.
  EXPECT_NE(seat_lessons_block(project, "login page", std::string("qa")).find("Pin the regression suite"),
            std::string::npos);
  EXPECT_EQ(seat_lessons_block(project, "login page", std::nullopt).find("Pin the regression suite"),
            std::string::npos);
  EXPECT_EQ(seat_lessons_block(project, "login page", std::string("tester")).find("Pin the regression suite"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvar::agent::team
