// Retrieval quality on questions written by someone who saw only the corpus,
// never the ranking: each query with the documents that answer it, chosen
// before any run, or none for a question the corpus does not cover. The set
// was split once at random into a half the ranking may be tuned on and a
// held-out half that only this test looks at. The held-out half must keep the
// figures it reached; the tuning half's misses are printed to work on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "knowledge/retrieve.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;

struct Question {
  std::string id;
  std::string lang;   // zh, en or mixed
  std::string split;  // tune or heldout
  std::string query;
  std::vector<std::string> intended;  // empty: the corpus does not cover it
};

std::vector<std::string> split_on(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

std::vector<Question> load_questions(const fs::path& file) {
  std::ifstream in(file);
  std::vector<Question> out;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = split_on(line, '\t');
    if (fields.size() < 4) continue;
    Question q{fields[0], fields[1], fields[2], fields[3], {}};
    if (fields.size() > 4 && !fields[4].empty()) q.intended = split_on(fields[4], '|');
    out.push_back(std::move(q));
  }
  return out;
}

struct Tally {
  int on_topic = 0;
  int top_one = 0;
  int top_three = 0;
  double reciprocal_ranks = 0.0;

  double share_top_three() const { return on_topic == 0 ? 0.0 : static_cast<double>(top_three) / on_topic; }
  double share_top_one() const { return on_topic == 0 ? 0.0 : static_cast<double>(top_one) / on_topic; }
  double mrr() const { return on_topic == 0 ? 0.0 : reciprocal_ranks / on_topic; }
};

struct SplitResult {
  std::map<std::string, Tally> by_lang;  // and "all"
  int off_topic = 0;
  int off_topic_with_hits = 0;
  int tied_at_top = 0;
};

// The first document whose best hit ties with the top hit's score, when it
// is not the top hit's own document.
bool different_documents_tie_at_top(const std::vector<KnowledgeHit>& hits) {
  if (hits.empty()) return false;
  for (std::size_t i = 1; i < hits.size(); ++i) {
    if (hits[i].chunk.meta.path == hits[0].chunk.meta.path) continue;
    return hits[i].score == hits[0].score;
  }
  return false;
}

class HeldOutRetrieval : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new test_support::TempDir();
    fs::create_directories(project());
    fs::create_directories(home());
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  static fs::path project() { return scratch_->path() / "project"; }
  static fs::path home() { return scratch_->path() / "home"; }
  static fs::path corpus() { return fs::path(TOLVAR_SOURCE_DIR) / "knowledge"; }

  SplitResult measure(const std::vector<Question>& questions, const std::string& split, std::ostream& misses) {
    SplitResult result;
    for (const Question& q : questions) {
      if (q.split != split) continue;
      const std::vector<KnowledgeHit> hits = retrieve(project(), corpus(), RetrieveOptions{.top_k = 5}, q.query);
      if (different_documents_tie_at_top(hits)) ++result.tied_at_top;
      if (q.intended.empty()) {
        ++result.off_topic;
        if (!hits.empty()) {
          ++result.off_topic_with_hits;
          misses << "OFF-TOPIC HIT " << q.id << " " << q.query << " -> " << hits[0].chunk.meta.path << "\n";
        }
        continue;
      }
      std::optional<std::size_t> rank;
      for (std::size_t i = 0; i < hits.size() && !rank; ++i)
        if (std::find(q.intended.begin(), q.intended.end(), hits[i].chunk.meta.path) != q.intended.end()) rank = i + 1;
      for (const std::string& key : {q.lang, std::string("all")}) {
        Tally& t = result.by_lang[key];
        ++t.on_topic;
        if (rank && *rank == 1) ++t.top_one;
        if (rank && *rank <= 3) ++t.top_three;
        if (rank) t.reciprocal_ranks += 1.0 / static_cast<double>(*rank);
      }
      if (!rank || *rank > 3) {
        misses << (rank ? std::to_string(*rank) : std::string("-")) << " " << q.id << " " << q.lang << " " << q.query
               << " -> " << q.intended.front();
        for (std::size_t i = 0; i < hits.size() && i < 3; ++i)
          misses << "\n      " << hits[i].chunk.meta.path << " — " << hits[i].chunk.meta.section << " "
                 << hits[i].score;
        misses << "\n";
      }
    }
    return result;
  }

  static void print(const std::string& split, const SplitResult& r) {
    std::cout << std::fixed << std::setprecision(3);
    for (const auto& [lang, t] : r.by_lang)
      std::cout << split << " " << lang << ": top3 " << t.top_three << "/" << t.on_topic << " ("
                << t.share_top_three() << "), top1 " << t.share_top_one() << ", mrr " << t.mrr() << "\n";
    std::cout << split << " off-topic with hits: " << r.off_topic_with_hits << "/" << r.off_topic
              << ", different documents tied at the top: " << r.tied_at_top << "\n";
  }

  test_support::ScopedEnv home_env{"HOME", home().c_str()};
  test_support::ScopedEnv tolvar_home{"TOLVAR_HOME", nullptr};
  test_support::ScopedEnv profile{"USERPROFILE", nullptr};
  test_support::ScopedEnv min_score{"TOLVAR_KNOWLEDGE_MIN_SCORE", nullptr};
  test_support::ScopedEnv min_coverage{"TOLVAR_KNOWLEDGE_MIN_COVERAGE", nullptr};
  test_support::ScopedEnv idf_floor{"TOLVAR_KNOWLEDGE_IDF_FLOOR", nullptr};

  static test_support::TempDir* scratch_;
};

test_support::TempDir* HeldOutRetrieval::scratch_ = nullptr;

std::vector<Question> all_questions() {
  return load_questions(fs::path(TOLVAR_SOURCE_DIR) / "tests" / "knowledge" / "heldout_queries.tsv");
}

// The half the ranking is tuned on, run apart so that working on it never
// shows the held-out figures.
TEST_F(HeldOutRetrieval, TuningHalfHasNoOffTopicHitAndNoTieAndPrintsItsMisses) {
  const std::vector<Question> questions = all_questions();
  ASSERT_FALSE(questions.empty());
  std::ostringstream tune_misses;
  const SplitResult tune = measure(questions, "tune", tune_misses);
  std::cout << "misses on the tuning half:\n" << tune_misses.str();
  print("tune", tune);
  ASSERT_GT(tune.by_lang.at("all").on_topic, 0);
  ASSERT_GT(tune.off_topic, 0);
  EXPECT_EQ(tune.off_topic_with_hits, 0);
  EXPECT_EQ(tune.tied_at_top, 0);
}

TEST_F(HeldOutRetrieval, HeldOutHalfKeepsItsFigures) {
  const std::vector<Question> questions = all_questions();
  ASSERT_FALSE(questions.empty());

  // The held-out half's misses are not printed: nothing is tuned on them.
  std::ostringstream unseen;
  const SplitResult heldout = measure(questions, "heldout", unseen);
  print("heldout", heldout);

  ASSERT_GT(heldout.by_lang.at("all").on_topic, 0);
  ASSERT_GT(heldout.off_topic, 0);
  EXPECT_EQ(heldout.tied_at_top, 0);
  EXPECT_EQ(heldout.off_topic_with_hits, 0);

  // The figures the held-out half reached, a little below.
  struct Floor {
    const char* lang;
    double top_three;
  };
  for (const Floor& floor : {Floor{"all", 0.91}, Floor{"zh", 0.92}, Floor{"en", 0.85}, Floor{"mixed", 0.92}})
    EXPECT_GE(heldout.by_lang.at(floor.lang).share_top_three(), floor.top_three) << floor.lang;
  EXPECT_GE(heldout.by_lang.at("all").share_top_one(), 0.84);
  EXPECT_GE(heldout.by_lang.at("all").mrr(), 0.88);
}

}  // namespace
}  // namespace tolvar::knowledge
