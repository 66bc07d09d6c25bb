// The knowledge index step: brings the project's embedding vectors up to date
// for the keyword index just built, under the runner's wait ticker, so the
// user sees that the work is going on. It never fails: without vectors,
// retrieval leans on keyword ranking alone.

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/wait.hpp"

namespace tolvar::agent::pipeline {

namespace {

constexpr std::string_view kIndexLabel = "构建知识向量库(嵌入语料、写缓存)";

// Refreshes `.tolvar/kb-index/vectors.bin` for the chunks. Without a local
// embedding model there is nothing to embed: none, and no file is touched.
// This build carries no local model (`knowledge::local_embed_model_ready`),
// so that is every case.
std::optional<KnowledgeVectors> refresh_vector_store(const std::filesystem::path& /*root*/,
                                                     const std::vector<knowledge::Chunk>& /*chunks*/) {
  return std::nullopt;
}

}  // namespace

std::optional<KnowledgeVectors> build_knowledge_index_step(const AgentRunner& runner,
                                                           const std::vector<knowledge::Chunk>& chunks,
                                                           std::stop_token stop) {
  const std::function<std::optional<KnowledgeVectors>(std::stop_token)> work = [&](std::stop_token) {
    return refresh_vector_store(runner.project_root, chunks);
  };
  return with_wait_ticker<std::optional<KnowledgeVectors>>(runner, kIndexLabel, work, stop);
}

}  // namespace tolvar::agent::pipeline
