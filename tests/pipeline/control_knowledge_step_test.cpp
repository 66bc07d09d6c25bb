/*
 * Runs the knowledge index step with embedding settings overridden and checks that it skips the
 * vectors, sends just its progress events and leaves no index folder behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

TEST(ControlKnowledgeStep, WithoutEmbeddingsNothingIsBuiltAndOnlyTheTickerSpeaks) {
  test_support::TempDir root;
  // Home, model directory and both keys are overridden so that the settings of the machine running
  // the test cannot enable embeddings and change the outcome.
  test_support::ScopedEnv home("HOME", root.path().c_str());
  test_support::ScopedEnv model_dir("TOLVAR_EMBED_MODEL_DIR", nullptr);
  test_support::ScopedEnv embed_key("OPENAI_EMBED_KEY", nullptr);
  test_support::ScopedEnv api_key("OPENAI_API_KEY", nullptr);
  RunnerConfig config;
  config.project_root = root.path();
  AgentRunner runner = new_runner(config);
  // The sink shares ownership of the list and its mutex, so a copy of the sink that outlives this
  // scope still writes to valid memory.
  auto seen = std::make_shared<std::vector<events::EngineEvent>>();
  auto mutex = std::make_shared<std::mutex>();
  runner.events = events::EventSink([seen, mutex](events::EngineEvent e) {
    std::lock_guard lock(*mutex);
    seen->push_back(std::move(e));
  });
  knowledge::SearchIndex searchable;
  knowledge::Bm25Index& index = searchable.index;
  // One chunk makes the index non-empty, so the skip cannot be put down to having nothing to
  // embed.
  index.chunks.resize(1);
  index.chunks[0].meta.path = "guides/api.md";
  index.chunks[0].body = "REST naming";
  searchable.corpus = knowledge::CorpusPart{root.path(), ".tolvar/kb-index/corpus", "signature", 1};

  const knowledge::HybridVectorsRefresh refreshed = build_knowledge_index_step(runner, searchable);
  EXPECT_EQ(refreshed.corpus, knowledge::CorpusVectorsOutcome::Skipped);
  EXPECT_FALSE(refreshed.own.has_value());
  EXPECT_EQ(*seen, (std::vector<events::EngineEvent>{events::Log{"[wait] 正在构建知识向量库（嵌入语料、写缓存）…"},
                                                      events::Progress{}}));
  EXPECT_FALSE(std::filesystem::exists(root.path() / ".tolvar" / "kb-index"));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
