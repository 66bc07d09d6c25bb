// The knowledge index step: brings the project's embedding vectors up to date
// for the keyword index just built, under the runner's wait ticker, so the
// user sees that the work is going on. It never fails: without vectors,
// retrieval leans on keyword ranking alone.

#include <functional>
#include <optional>
#include <stop_token>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/wait.hpp"
#include "knowledge/vector_refresh.hpp"

namespace tolvar::agent::pipeline {

namespace {

constexpr std::string_view kIndexLabel = "构建知识向量库(嵌入语料、写缓存)";

}  // namespace

std::optional<knowledge::VectorStore> build_knowledge_index_step(const AgentRunner& runner,
                                                                 const knowledge::Bm25Index& index,
                                                                 std::stop_token stop) {
  const std::function<std::optional<knowledge::VectorStore>(std::stop_token)> work = [&](std::stop_token own) {
    return knowledge::refresh_vector_store(runner.project_root, index, own);
  };
  return with_wait_ticker<std::optional<knowledge::VectorStore>>(runner, kIndexLabel, work, stop);
}

}  // namespace tolvar::agent::pipeline
