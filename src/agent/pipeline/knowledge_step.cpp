// The knowledge index step: brings the embedding vectors up to date for the
// keyword index just built (the corpus's shared vectors, built once per
// install, then the project's own), under the runner's wait ticker, so the
// user sees that the work is going on and how far it is. It never fails:
// without vectors, retrieval leans on keyword ranking alone.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/wait.hpp"
#include "i18n/catalog.hpp"
#include "knowledge/hybrid_vectors.hpp"

namespace tolvar::agent::pipeline {

namespace {

constexpr std::string_view kIndexLabelKey = "wait.knowledge_index";

// The refresh's count of embedded chunks, written by its workers and read by
// the ticker.
struct EmbeddedCount {
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> total{0};

  std::string note() const {
    const std::size_t of = total.load(std::memory_order_relaxed);
    if (of == 0) return {};
    return i18n::t_args("wait.embedded_chunks",
                        {std::to_string(done.load(std::memory_order_relaxed)), std::to_string(of)});
  }
};

}  // namespace

knowledge::HybridVectorsRefresh build_knowledge_index_step(const AgentRunner& runner,
                                                           const knowledge::SearchIndex& searchable,
                                                           std::stop_token stop) {
  EmbeddedCount count;
  const knowledge::RefreshProgress progress = [&](std::size_t done, std::size_t total) {
    count.total.store(total, std::memory_order_relaxed);
    count.done.store(done, std::memory_order_relaxed);
  };
  const std::function<knowledge::HybridVectorsRefresh(std::stop_token)> work = [&](std::stop_token own) {
    return knowledge::refresh_hybrid_vectors(runner.project_root, searchable, own, progress);
  };
  // Every 2 s once it runs: the count moves faster than the usual heartbeat.
  const TickSchedule ticks{std::chrono::milliseconds(3000), std::chrono::milliseconds(2000)};
  return with_wait_ticker<knowledge::HybridVectorsRefresh>(runner, i18n::t(kIndexLabelKey), work, stop, ticks,
                                                           steady_wait_clock(), [&] { return count.note(); });
}

}  // namespace tolvar::agent::pipeline
