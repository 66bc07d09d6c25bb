#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

TEST(ControlKnowledgeStep, WithoutEmbeddingsNothingIsBuiltAndOnlyTheTickerSpeaks) {
  test_support::TempDir root;
  RunnerConfig config;
  config.project_root = root.path();
  AgentRunner runner = new_runner(config);
  auto seen = std::make_shared<std::vector<events::EngineEvent>>();
  auto mutex = std::make_shared<std::mutex>();
  runner.events = events::EventSink([seen, mutex](events::EngineEvent e) {
    std::lock_guard lock(*mutex);
    seen->push_back(std::move(e));
  });
  std::vector<knowledge::Chunk> chunks(1);
  chunks[0].meta.path = "guides/api.md";
  chunks[0].body = "REST naming";

  EXPECT_FALSE(build_knowledge_index_step(runner, chunks).has_value());
  EXPECT_EQ(*seen, (std::vector<events::EngineEvent>{events::Log{"[wait] 正在构建知识向量库(嵌入语料、写缓存)…"},
                                                      events::Progress{}}));
  EXPECT_FALSE(std::filesystem::exists(root.path() / ".tolvar" / "kb-index"));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
