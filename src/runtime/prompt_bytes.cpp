#include "runtime/prompt_bytes.hpp"

#include <atomic>

namespace tolvar::runtime {
namespace {

std::atomic<std::uint64_t> g_turns{0};
std::atomic<std::uint64_t> g_forks{0};
std::atomic<std::uint64_t> g_single_shot{0};

std::uint64_t minus(std::uint64_t now, std::uint64_t then) noexcept { return now > then ? now - then : 0; }

}  // namespace

PromptBytes PromptBytes::since(const PromptBytes& earlier) const noexcept {
  return {minus(turns, earlier.turns), minus(forks, earlier.forks), minus(single_shot, earlier.single_shot)};
}

void count_prompt(PromptKind kind, std::uint64_t bytes) noexcept {
  switch (kind) {
    case PromptKind::Turn: g_turns.fetch_add(bytes, std::memory_order_relaxed); return;
    case PromptKind::Fork: g_forks.fetch_add(bytes, std::memory_order_relaxed); return;
    case PromptKind::SingleShot: g_single_shot.fetch_add(bytes, std::memory_order_relaxed); return;
  }
}

PromptBytes prompt_bytes_sent() noexcept {
  return {g_turns.load(std::memory_order_relaxed), g_forks.load(std::memory_order_relaxed),
          g_single_shot.load(std::memory_order_relaxed)};
}

}  // namespace tolvar::runtime
