#include "knowledge/retrieve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/index_build.hpp"
#include "knowledge/postings.hpp"
#include "knowledge/usefulness.hpp"
#include "knowledge/vector_store.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using Paths = std::vector<std::string>;

// A project, its knowledge directory and a home of its own; every setting
// that retrieval reads from the environment starts cleared.
class Retrieve : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path root = dir.path() / "project";
  fs::path kb = root / "knowledge";
  fs::path home = dir.path() / "home";
  ScopedEnv home_env{"HOME", home.c_str()};
  ScopedEnv tolvar_home{"TOLVAR_HOME", nullptr};
  ScopedEnv profile{"USERPROFILE", nullptr};
  ScopedEnv idf_floor{"TOLVAR_KNOWLEDGE_IDF_FLOOR", nullptr};
  ScopedEnv min_score{"TOLVAR_KNOWLEDGE_MIN_SCORE", nullptr};
  ScopedEnv phase_subdirs{"TOLVAR_KNOWLEDGE_PHASE_SUBDIRS", nullptr};
  ScopedEnv extra_subdirs{"TOLVAR_KNOWLEDGE_EXTRA_SUBDIRS", nullptr};
  ScopedEnv max_files{"TOLVAR_KNOWLEDGE_MAX_FILES", nullptr};
  ScopedEnv embed_key{"OPENAI_EMBED_KEY", nullptr};
  ScopedEnv api_key{"OPENAI_API_KEY", nullptr};
  ScopedEnv model_dir{"TOLVAR_EMBED_MODEL_DIR", nullptr};

  void SetUp() override {
    fs::create_directories(kb);
    fs::create_directories(home);
  }

  void doc(const std::string& relative, const std::string& content) {
    test_support::write_file(kb / relative, content);
  }

  std::vector<KnowledgeHit> ask(std::string_view query, std::uint64_t top_k = 6,
                                RetrievalPhase phase = RetrievalPhase::Research,
                                const std::optional<std::string>& answer = std::nullopt) {
    RetrieveOptions options;
    options.top_k = top_k;
    return retrieve(root, kb, options, query, phase, std::nullopt, answer);
  }

  static Paths paths(const std::vector<KnowledgeHit>& hits) {
    Paths out;
    for (const KnowledgeHit& hit : hits) out.push_back(hit.chunk.meta.path);
    return out;
  }

  static const KnowledgeHit* find(const std::vector<KnowledgeHit>& hits, std::string_view path) {
    for (const KnowledgeHit& hit : hits)
      if (hit.chunk.meta.path == path) return &hit;
    return nullptr;
  }

  static const KnowledgeHit* find(std::vector<KnowledgeHit>&&, std::string_view) = delete;

  static bool has(const std::vector<KnowledgeHit>& hits, std::string_view path) { return find(hits, path) != nullptr; }
};

TEST_F(Retrieve, NothingWhenDisabledBlankOrEmpty) {
  doc("a.md", "# A\n\nredis cache");
  RetrieveOptions off;
  off.enabled = false;
  EXPECT_TRUE(retrieve(root, kb, off, "redis").empty());
  EXPECT_TRUE(ask(" \t\n").empty());
  EXPECT_TRUE(ask("redis", 0).empty());
  ASSERT_FALSE(ask("redis").empty());
  TempDir empty_project;
  RetrieveOptions on;
  EXPECT_TRUE(retrieve(empty_project.path(), empty_project.path() / "knowledge", on, "redis").empty());
}

TEST_F(Retrieve, HitsCarryAWholeCopyOfTheChunk) {
  doc("backend/db.md",
      "---\ntags: [sql]\ndifficulty: hard\nquality_score: 80\n---\n# Databases\n\n## Migrations\n\nRun "
      "schema migrations forward only.\n");
  const auto hits = ask("schema migrations");
  ASSERT_EQ(hits.size(), 1u);
  const Chunk& chunk = hits[0].chunk;
  EXPECT_EQ(chunk.meta.path, "backend/db.md");
  EXPECT_EQ(chunk.meta.title, "Databases");
  EXPECT_EQ(chunk.meta.section, "Migrations");
  EXPECT_EQ(chunk.meta.tags, Paths{"sql"});
  EXPECT_EQ(chunk.meta.domain, "backend");
  EXPECT_EQ(chunk.meta.difficulty, "hard");
  EXPECT_EQ(chunk.quality_score, 80u);
  EXPECT_EQ(chunk.body, "Run schema migrations forward only.");
  // The tokens stay in the postings; the chunk keeps its length for ranking.
  EXPECT_TRUE(chunk.tokens.empty());
  EXPECT_GT(document_length(chunk), 0u);
  EXPECT_GT(hits[0].score, 0.0F);
  EXPECT_LE(hits[0].score, 1.0F);
}

TEST_F(Retrieve, AOneTermQueryIsRankedAsItIs) {
  ScopedEnv keep_all("TOLVAR_KNOWLEDGE_MIN_SCORE", "0");
  doc("guide/intro.md", "# Intro\n\nthe the the widget");
  doc("zoo/zebra.md", "# Zebra\n\nzebra stripes");
  // Alone, the stop word is the query.
  EXPECT_EQ(paths(ask("the")), Paths{"guide/intro.md"});
  // Beside another term it goes.
  EXPECT_EQ(paths(ask("the zebra")), Paths{"zoo/zebra.md"});
  // When every term would go, none does.
  EXPECT_EQ(paths(ask("the and")), Paths{"guide/intro.md"});
}

TEST_F(Retrieve, TheTrigramChannelFindsWhatThePlainQueryMisses) {
  // Short distractors hold every character pair of the query, apart, so the
  // plain ranking prefers them; only the long target holds the whole word.
  for (int i = 0; i < 8; ++i)
    doc("d" + std::to_string(i) + ".md", "# D" + std::to_string(i) + "\n\n数据 据库 库迁 迁移 数据 据库 库迁 迁移");
  std::string body = "# Target\n\n上线前先做数据库迁移。";
  for (int i = 0; i < 40; ++i) body += " filler" + std::to_string(i);
  doc("target.md", body);

  const std::uint64_t top_k = 2;
  const Bm25Index index = build_bm25_index(root, learned_dirs(root, kb));
  const auto plain = score_query(index, "数据库迁移", 3 * top_k);
  ASSERT_FALSE(plain.empty());
  for (const ScoredChunk& hit : plain) ASSERT_NE(index.chunks[hit.chunk].meta.path, "target.md");

  EXPECT_TRUE(has(ask("数据库迁移", top_k), "target.md"));
  // Without a run of three CJK characters there is no trigram channel.
  EXPECT_FALSE(has(ask("数据 迁移", top_k), "target.md"));
}

TEST_F(Retrieve, TheHypotheticalAnswerIsASecondQuery) {
  doc("ops/k8s.md", "# Kubernetes\n\nkubernetes cluster basics");
  doc("ops/helm.md", "# Packaging\n\nhelm chart values");
  EXPECT_EQ(paths(ask("kubernetes")), Paths{"ops/k8s.md"});
  EXPECT_EQ(paths(ask("kubernetes", 6, RetrievalPhase::Research, std::string(" \n "))), Paths{"ops/k8s.md"});
  const auto both = ask("kubernetes", 6, RetrievalPhase::Research, std::string("use a helm chart"));
  EXPECT_TRUE(has(both, "ops/k8s.md"));
  EXPECT_TRUE(has(both, "ops/helm.md"));
}

TEST_F(Retrieve, UsefulnessAndQualityWeighTheNormalisedScore) {
  ScopedEnv keep_all("TOLVAR_KNOWLEDGE_MIN_SCORE", "0");
  doc("backend/top.md", "# Top\n\nredis redis redis");
  std::string zed = "---\nquality_score: 0\n---\n# Zed\n\nredis";
  for (int i = 0; i < 30; ++i) zed += " word" + std::to_string(i);
  doc("backend/zed.md", zed);

  const auto plain = ask("redis");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].chunk.meta.path, "backend/top.md");
  EXPECT_EQ(plain[0].score, 1.0F);  // the top raw score with the default quality bonus, capped
  const KnowledgeHit* base = find(plain, "backend/zed.md");
  ASSERT_NE(base, nullptr);
  ASSERT_LT(base->score, 0.6F);  // room below the cap for the factors to show whole
  const std::string key = usefulness_key(base->chunk.meta.path, base->chunk.meta.section);

  struct Case {
    std::uint32_t helpful;
    std::uint32_t harmful;
    float factor;
  };
  for (const Case& c : std::vector<Case>{{3, 0, 1.2F}, {0, 3, 0.3F}, {2, 0, 1.0F}, {2, 1, 0.9F}}) {
    UsefulnessStore store;
    store.entries[key] = ChunkStat{c.helpful, c.harmful, 1};
    save_usefulness(home, store);
    const auto hits = ask("redis");
    const KnowledgeHit* weighed = find(hits, "backend/zed.md");
    ASSERT_NE(weighed, nullptr);
    EXPECT_NEAR(weighed->score / base->score, c.factor, 1e-5) << c.helpful << "/" << c.harmful;
  }
  fs::remove(usefulness_file(home));

  // The quality bonus: 1 + quality / 200, a score above 100 counting as 100.
  zed.replace(zed.find("quality_score: 0"), 16, "quality_score: 900");
  doc("backend/zed.md", zed);
  const auto hits = ask("redis");
  const KnowledgeHit* best = find(hits, "backend/zed.md");
  ASSERT_NE(best, nullptr);
  EXPECT_NEAR(best->score / base->score, 1.5, 1e-5);
}

TEST_F(Retrieve, TheMinimumScoreSparesOnlyTheFirstHit) {
  doc("backend/top.md", "# Top\n\nredis redis redis");
  std::string zed = "---\nquality_score: 0\n---\n# Zed\n\nredis";
  for (int i = 0; i < 30; ++i) zed += " word" + std::to_string(i);
  doc("backend/zed.md", zed);
  UsefulnessStore store;
  store.entries[usefulness_key("backend/top.md", "Overview")] = ChunkStat{0, 3, 1};
  save_usefulness(home, store);

  {
    // Both hits are below 1.0: the better one stays all the same.
    ScopedEnv strict("TOLVAR_KNOWLEDGE_MIN_SCORE", "1.5");
    const auto hits = ask("redis");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_LT(hits[0].score, 1.0F);
  }
  {
    ScopedEnv lenient("TOLVAR_KNOWLEDGE_MIN_SCORE", "-1");
    const auto hits = ask("redis");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_GE(hits[0].score, hits[1].score);
    // The harmful history takes the top raw score down to 1.25 × 0.3.
    EXPECT_NEAR(find(hits, "backend/top.md")->score, 0.375F, 1e-6);
  }
  // The default 0.5 drops the weakened chunk unless it is first.
  const auto hits = ask("redis");
  ASSERT_FALSE(hits.empty());
  for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i].score, 0.5F);
}

TEST_F(Retrieve, HitsAreOrderedByTheUncappedScore) {
  // Capped first, both would score 1.0 and come out in path order.
  doc("backend/a.md", "---\nquality_score: 0\n---\n# A\n\nredis redis redis");
  doc("backend/b.md", "---\nquality_score: 100\n---\n# B\n\nredis redis");
  const auto hits = ask("redis");
  ASSERT_EQ(paths(hits), (Paths{"backend/b.md", "backend/a.md"}));
  EXPECT_EQ(hits[0].score, 1.0F);
  EXPECT_LT(hits[1].score, hits[0].score);
  EXPECT_GT(hits[1].score, 0.5F);
}

// A corpus of 120 service notes: each holds the shared words and one topic
// word of its own.
class RetrieveFloor : public Retrieve {
 protected:
  void SetUp() override {
    Retrieve::SetUp();
    for (int i = 0; i < 120; ++i)
      doc("notes/n" + std::to_string(i) + ".md", "# Note " + std::to_string(i) +
                                                    "\n\ndatabase cache latency for the service, topic" +
                                                    std::to_string(i) + " in depth");
  }
};

TEST_F(RetrieveFloor, AQueryTheCorpusDoesNotCoverFindsNothing) {
  // Only the common word matches; the rest of the query is unknown here.
  EXPECT_TRUE(ask("knitting sweater patterns with a database").empty());
  EXPECT_TRUE(ask("如何腌制四川泡菜").empty());
  // The floor is what removes them: without it the common word ranks.
  {
    ScopedEnv off("TOLVAR_KNOWLEDGE_MIN_COVERAGE", "0");
    EXPECT_FALSE(ask("knitting sweater patterns with a database").empty());
  }
  // A covered query still finds its note first.
  const auto hits = ask("database topic7");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].chunk.meta.path, "notes/n7.md");
  // A query of stop words only has nothing to weigh and is not held back.
  EXPECT_FALSE(ask("the").empty());
}

// A Chinese question finds the English note that answers it through the
// program's lexicon, though the note holds no Chinese at all; a Chinese
// question the corpus does not cover still finds nothing.
TEST_F(RetrieveFloor, AChineseQuestionFindsItsEnglishAnswer) {
  doc("release/rollback.md", "# Rolling back a release\n\nKeep a rollback plan for every deploy, and rehearse it.");
  const auto hits = ask("发布之后怎么回滚");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].chunk.meta.path, "release/rollback.md");
  EXPECT_TRUE(ask("周末去哪里爬山看日出").empty());
  EXPECT_TRUE(ask("红烧肉怎么做才好吃").empty());
}

// A document's aliases name it in words its text never uses: a question put
// in them finds it, in English or Chinese, and passes the floor; the same
// text without the aliases is not found by them.
TEST_F(RetrieveFloor, AliasesFindTheDocumentTheyName) {
  const std::string text =
      "# Vanity metrics\n\nNumbers that look good in a report.\n\n## Detection\n\nCheck each dashboard.\n";
  doc("data/vanity.md", "---\ntags: [metrics]\naliases: [signups keep climbing, 注册数一直涨]\n---\n" + text);
  doc("data/plain.md", "---\ntags: [metrics]\n---\n" + text);
  for (const char* query : {"signups keep climbing", "注册数一直涨怎么办"}) {
    const auto hits = ask(query);
    ASSERT_FALSE(hits.empty()) << query;
    EXPECT_EQ(hits[0].chunk.meta.path, "data/vanity.md") << query;
    EXPECT_FALSE(has(hits, "data/plain.md")) << query;
  }
}

TEST_F(Retrieve, ASmallCorpusIsNotHeldToTheFloor) {
  doc("notes/a.md", "# A\n\ndatabase cache latency");
  doc("notes/b.md", "# B\n\nqueue worker retry");
  EXPECT_EQ(paths(ask("knitting sweater patterns with a database")), Paths{"notes/a.md"});
}

TEST_F(RetrieveFloor, AHypotheticalAnswerBringsUpWhatTheWordingMisses) {
  // The query is covered (its first word is known everywhere, its second in
  // one note); the note the answer names shares no word with the query.
  const auto hits = ask("database topic7", 6, RetrievalPhase::Research, std::string("topic42 in depth"));
  EXPECT_TRUE(has(hits, "notes/n7.md"));
  EXPECT_TRUE(has(hits, "notes/n42.md"));
}

TEST(RetrieveSettings, MinimumCoverageFromTheEnvironment) {
  const std::vector<std::pair<std::optional<std::string>, double>> cases{
      {std::nullopt, 0.41}, {"0.6", 0.6}, {"2", 1.0}, {"-1", 0.0}, {" 0.3", 0.41}, {"x", 0.41}, {"nan", 0.41},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(min_coverage_from(value), expected) << value.value_or("<unset>");
}

TEST(RetrieveSettings, IdfFloorAndMinimumScoreFromTheEnvironment) {
  const std::vector<std::pair<std::optional<std::string>, double>> floors{
      {std::nullopt, 1.0}, {"abc", 1.0},  {"-2", 0.0}, {"0.25", 0.25},
      {"+2", 2.0},         {" 0.5", 1.0}, {"", 1.0},   {"1e1", 10.0},
  };
  for (const auto& [value, expected] : floors) EXPECT_EQ(idf_floor_from(value), expected) << value.value_or("<unset>");
  const std::vector<std::pair<std::optional<std::string>, float>> minimums{
      {std::nullopt, 0.5F}, {"1.5", 1.0F}, {"-1", 0.0F}, {" 0.3", 0.5F}, {"0.3", 0.3F}, {"x", 0.5F}, {"nan", 0.5F},
  };
  for (const auto& [value, expected] : minimums)
    EXPECT_EQ(min_score_from(value), expected) << value.value_or("<unset>");
}

TEST(RetrieveSettings, TheQueryStopWords) {
  for (const char* word : {"the", "and", "per", "via", "其中", "做一个", "做个"})
    EXPECT_TRUE(is_query_stop_word(word)) << word;
  for (const char* word : {"The", "api", "做", "一", ""}) EXPECT_FALSE(is_query_stop_word(word)) << word;
}

// Ten chunks; the term tN lies in the first N of them, so its idf falls with N:
// t1 1.99, t3 1.15, t4 0.89, t5 0.69, t6 0.53.
Bm25Index graded_index() {
  std::vector<Chunk> chunks(10);
  for (int n : {1, 3, 4, 5, 6})
    for (int i = 0; i < n; ++i) chunks[i].tokens.push_back("t" + std::to_string(n));
  for (Chunk& chunk : chunks) chunk.tokens.push_back("pad");
  return build_postings(std::move(chunks));
}

TEST(PruneQueryTerms, TheFloorCountsOnlyBelowTheMedian) {
  const Bm25Index index = graded_index();
  struct Case {
    Paths terms;
    double floor;
    Paths kept;
  };
  const std::vector<Case> cases{
      // Median 0.69: t4 (0.89) is under the floor but not under the median.
      {{"t4", "t5", "t6"}, 1.0, {"t4", "t5"}},
      // Median 1.15: now t4 is under both.
      {{"t4", "t3", "t1"}, 1.0, {"t3", "t1"}},
      // A floor of 0 prunes nothing for its idf.
      {{"t4", "t5", "t6"}, 0.0, {"t4", "t5", "t6"}},
      // Unknown terms survive and take no part in the median.
      {{"t6", "nope", "t5", "t4"}, 1.0, {"nope", "t5", "t4"}},
      // Stop words go whatever their idf.
      {{"the", "t1", "t3"}, 0.0, {"t1", "t3"}},
      // Repeats count once per occurrence in the median and are judged one by one.
      {{"t6", "t6", "t1"}, 1.0, {"t6", "t6", "t1"}},
      // Nothing left: everything stays.
      {{"the", "and"}, 1.0, {"the", "and"}},
      // A single term is never pruned.
      {{"t6"}, 5.0, {"t6"}},
      {{"the"}, 1.0, {"the"}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& t : c.terms) label += t + " ";
    EXPECT_EQ(prune_query_terms(index, c.terms, c.floor), c.kept) << label << "floor " << c.floor;
  }
}

TEST(TrigramQueryTerms, AsciiWordsAndEveryCjkTrigram) {
  const std::vector<std::pair<std::string, Paths>> cases{
      {"数据库迁移", {"数据库", "据库迁", "库迁移"}},
      {"API 数据库迁移 x y2", {"api", "数据库", "据库迁", "库迁移", "y2"}},
      {"Go数据库", {"go", "数据库"}},
      {"数据 迁移", {}},
      {"数据,库迁", {}},
      {"ＡＢＣ数据库", {"数据库"}},
      {"ab\xff数据库", {"ab", "数据库"}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(trigram_query_terms(query), expected) << query;
}

TEST(RrfFuse, ReciprocalRanksWithLowerChunkFirstOnTies) {
  const std::vector<ScoredChunk> a{{5, 9.0}, {2, 8.0}, {7, 1.0}};
  const std::vector<ScoredChunk> b{{2, 0.1}, {4, 0.05}};
  const auto fused = rrf_fuse(a, b, 10);
  ASSERT_EQ(fused.size(), 4u);
  EXPECT_EQ(fused[0].chunk, 2u);
  EXPECT_DOUBLE_EQ(fused[0].score, 1.0 / 62 + 1.0 / 61);
  // 5 and nothing else at 1/61 … then 4 (1/62) before 7 (1/63).
  EXPECT_EQ(fused[1].chunk, 5u);
  EXPECT_EQ(fused[2].chunk, 4u);
  EXPECT_EQ(fused[3].chunk, 7u);
  EXPECT_EQ(rrf_fuse(a, b, 2).size(), 2u);

  // Equal fused scores: the lower chunk index first, whichever list it came from.
  const auto tie = rrf_fuse({{9, 1.0}}, {{3, 1.0}}, 10);
  EXPECT_EQ(tie, (std::vector<ScoredChunk>{{3, 1.0 / 61}, {9, 1.0 / 61}}));
  // A chunk twice in one list is credited at both positions.
  const auto twice = rrf_fuse({{1, 1.0}, {1, 1.0}}, {}, 10);
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_DOUBLE_EQ(twice[0].score, 1.0 / 61 + 1.0 / 62);
}

TEST(RrfFuse, AVectorPastTheLastChunkStillUsesUpItsPosition) {
  const std::vector<VectorMatch> vectors{{0, 0.9F}, {99, 0.8F}, {1, 0.7F}};
  const auto fused = rrf_fuse_with_vectors(2, {}, vectors, 10);
  ASSERT_EQ(fused.size(), 2u);
  EXPECT_EQ(fused[0].chunk, 0u);
  EXPECT_DOUBLE_EQ(fused[0].score, 1.0 / 61);
  EXPECT_EQ(fused[1].chunk, 1u);
  EXPECT_DOUBLE_EQ(fused[1].score, 1.0 / 63);
  const auto with_keywords = rrf_fuse_with_vectors(2, {{1, 3.0}}, vectors, 1);
  EXPECT_EQ(with_keywords, (std::vector<ScoredChunk>{{1, 1.0 / 61 + 1.0 / 63}}));
}

TEST_F(Retrieve, NearDuplicatesAcrossFilesLeaveTheBetterOne) {
  ScopedEnv keep_all("TOLVAR_KNOWLEDGE_MIN_SCORE", "0");
  doc("a/cache.md", "# Caching\n\n\r\n  Use a cache layer.  \r\nother words here");
  doc("b/cache.md", "# Caching\n\nUse a cache layer.\n\ncache cache cache");
  doc("c/cache.md", "# Caching\n\nUse a cache layer for reads.\n\ncache");
  const auto hits = ask("cache");
  EXPECT_TRUE(has(hits, "b/cache.md"));
  EXPECT_FALSE(has(hits, "a/cache.md"));
  EXPECT_TRUE(has(hits, "c/cache.md"));
}

TEST_F(Retrieve, ThePhaseFilterKeepsLearnedChunks) {
  ScopedEnv keep_all("TOLVAR_KNOWLEDGE_MIN_SCORE", "0");
  doc("backend/api.md", "# API\n\nendpoint design");
  doc("frontend/ui.md", "# UI\n\nendpoint calls from the button");
  test_support::write_file(root / ".tolvar" / "learned" / "note.md", "# Note\n\nendpoint lesson");
  test_support::write_file(home / ".tolvar" / "learned" / "global.md", "# Global\n\nendpoint habit");

  const auto hits = ask("endpoint", 6, RetrievalPhase::Frontend);
  Paths got = paths(hits);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Paths{"frontend/ui.md", "global.md", "note.md"}));
  EXPECT_TRUE(find(hits, "note.md")->chunk.meta.is_learned);
  EXPECT_TRUE(find(hits, "global.md")->chunk.meta.is_learned);
  EXPECT_FALSE(find(hits, "frontend/ui.md")->chunk.meta.is_learned);

  // Research is not filtered.
  EXPECT_TRUE(has(ask("endpoint", 6, RetrievalPhase::Research), "backend/api.md"));
}

TEST_F(Retrieve, ThePhaseFilterSeesThreeTimesTopKCandidates) {
  doc("backend/a.md", "# A\n\ntoken token token token");
  doc("backend/b.md", "# B\n\ntoken token token");
  doc("frontend/c.md", "# C\n\ntoken and a few more words to be longer");
  // The frontend chunk ranks third; with one hit wanted, three are filtered.
  EXPECT_EQ(paths(ask("token", 1, RetrievalPhase::Frontend)), Paths{"frontend/c.md"});
}

TEST_F(Retrieve, ThePhaseFilterFallsBackWhenNothingMatches) {
  doc("frontend/ui.md", "# UI\n\nbutton styles");
  doc("frontend/forms.md", "# Forms\n\nform button");
  const auto hits = ask("button", 1, RetrievalPhase::Backend);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(hits[0].chunk.meta.path.starts_with("frontend/"));
}

class RetrieveVectors : public Retrieve {
 protected:
  void SetUp() override {
    Retrieve::SetUp();
    doc("a.md", "# Alpha\n\nkeyword apple");
    doc("b.md", "# Beta\n\nbanana only");
    index = build_bm25_index(root, learned_dirs(root, kb));
    for (std::size_t i = 0; i < index.chunks.size(); ++i)
      if (index.chunks[i].meta.path == "b.md") banana = static_cast<std::uint32_t>(i);
  }

  void store_vectors(const std::string& corpus_sig) {
    VectorStore store;
    store.model = "test-model";
    store.dim = 2;
    store.vectors = {StoredVector{"b.md", index.chunks[banana].meta.section, {1.0F, 0.0F}, 0, banana}};
    store.corpus_sig = corpus_sig;
    save_vector_store(store, root);
  }

  std::vector<KnowledgeHit> ask_hybrid(bool hybrid, const std::optional<std::vector<float>>& embedding) {
    RetrieveOptions options;
    options.hybrid = hybrid;
    return retrieve(root, kb, options, "apple", RetrievalPhase::Research, embedding);
  }

  Bm25Index index;
  std::uint32_t banana = 0;
  const std::vector<float> query{1.0F, 0.0F};
};

TEST_F(RetrieveVectors, FusedOnlyForTheChunkListTheyWereMadeFor) {
  ScopedEnv key("OPENAI_API_KEY", "test-key");
  store_vectors(corpus_signature(index.chunks));
  const auto fused = ask_hybrid(true, query);
  EXPECT_TRUE(has(fused, "a.md"));
  EXPECT_TRUE(has(fused, "b.md"));

  store_vectors(std::string(32, '0'));
  EXPECT_EQ(paths(ask_hybrid(true, query)), Paths{"a.md"});
}

TEST_F(RetrieveVectors, KeywordsAloneWithoutHybridEmbeddingOrSource) {
  store_vectors(corpus_signature(index.chunks));
  // No embedding source.
  EXPECT_EQ(paths(ask_hybrid(true, query)), Paths{"a.md"});
  ScopedEnv key("OPENAI_API_KEY", "test-key");
  EXPECT_EQ(paths(ask_hybrid(false, query)), Paths{"a.md"});
  EXPECT_EQ(paths(ask_hybrid(true, std::nullopt)), Paths{"a.md"});
  // A query of another width finds no neighbours.
  EXPECT_EQ(paths(ask_hybrid(true, std::vector<float>{1.0F, 0.0F, 0.0F})), Paths{"a.md"});
}

TEST_F(Retrieve, LearnedDirsInOrderWhenTheyExist) {
  EXPECT_EQ(learned_dirs(root, kb), std::vector<fs::path>{kb});
  fs::create_directories(root / ".tolvar" / "learned");
  fs::create_directories(home / ".tolvar" / "learned");
  EXPECT_EQ(learned_dirs(root, kb),
            (std::vector<fs::path>{kb, root / ".tolvar" / "learned", home / ".tolvar" / "learned"}));
  // The home as the project: listed twice.
  ScopedEnv same("HOME", root.c_str());
  EXPECT_EQ(learned_dirs(root, kb),
            (std::vector<fs::path>{kb, root / ".tolvar" / "learned", root / ".tolvar" / "learned"}));
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(learned_dirs(root, kb), (std::vector<fs::path>{kb, root / ".tolvar" / "learned"}));
}

}  // namespace
}  // namespace tolvar::knowledge

namespace tolvar::knowledge {
namespace {

// Three sections of one page all say "replica lag" more often than a second
// page does; the second page still comes second, not fourth.
TEST_F(Retrieve, FurtherSectionsOfOnePageMakeRoomForAnotherPage) {
  ScopedEnv keep_all("TOLVAR_KNOWLEDGE_MIN_SCORE", "0");
  doc("db/lag.md",
      "# Replica lag\n\n## Causes\n\nreplica lag grows\n\n## Fixes\n\nreplica lag shrinks\n\n## Alerts\n\nreplica "
      "lag pages\n");
  doc("db/reads.md", "# Reading your writes\n\nreplica lag and replica lag\n");
  for (int i = 0; i < 4; ++i) doc("other/" + std::to_string(i) + ".md", "# Other\n\nnothing about it\n");
  const std::vector<KnowledgeHit> hits = ask("replica lag", 4);
  ASSERT_GE(hits.size(), 2U);
  EXPECT_EQ(hits[0].chunk.meta.path, "db/lag.md");
  EXPECT_EQ(hits[1].chunk.meta.path, "db/reads.md");
}

// Asked what a term means, the glossary's entry leads over a page that only
// uses the term more often; asked how to do something, that page leads.
TEST_F(Retrieve, AQuestionOfMeaningFavoursTheGlossary) {
  ScopedEnv keep_all("TOLVAR_KNOWLEDGE_MIN_SCORE", "0");
  doc("api/usage.md", "# Retries\n\nidempotency keys for every retry, and idempotency again\n");
  doc("api/glossary.md",
      "---\ntags: [api, glossary]\n---\n# API glossary\n\n- **Idempotency（幂等）**: the same call twice has one "
      "effect, see the retry rules and the keys of each client and server and the long tail of words\n");
  const struct {
    const char* query;
    const char* first;
  } cases[] = {
      {"what does idempotency mean", "api/glossary.md"},
      {"幂等 idempotency 是什么意思", "api/glossary.md"},
      {"idempotency keys for retry", "api/usage.md"},
  };
  for (const auto& c : cases) {
    const std::vector<KnowledgeHit> hits = ask(c.query);
    ASSERT_FALSE(hits.empty()) << c.query;
    EXPECT_EQ(hits[0].chunk.meta.path, c.first) << c.query;
  }
}

}  // namespace
}  // namespace tolvar::knowledge
