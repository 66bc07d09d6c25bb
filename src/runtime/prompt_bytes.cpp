/*
 * Adds up prompt bytes in relaxed atomics and keeps, for each thread, a shared pointer to the
 * tally in force. A scope swaps its tally into that pointer and puts the former one back when
 * destroyed, so nested scopes must end in reverse order, on the thread that made them. Counting
 * with no tally does nothing.
 */
#include "runtime/prompt_bytes.hpp"

#include <utility>

namespace tolvar::runtime {
namespace {

thread_local SharedPromptTally t_current;

// Stops at zero instead of wrapping: 5 now against 8 then gives 0.
std::uint64_t minus(std::uint64_t now, std::uint64_t then) noexcept { return now > then ? now - then : 0; }

}  // namespace

PromptBytes PromptBytes::since(const PromptBytes& earlier) const noexcept {
  return {minus(turns, earlier.turns), minus(forks, earlier.forks), minus(single_shot, earlier.single_shot)};
}

void PromptTally::count(PromptKind kind, std::uint64_t bytes) noexcept {
  switch (kind) {
    case PromptKind::Turn: turns_.fetch_add(bytes, std::memory_order_relaxed); return;
    case PromptKind::Fork: forks_.fetch_add(bytes, std::memory_order_relaxed); return;
    case PromptKind::SingleShot: single_shot_.fetch_add(bytes, std::memory_order_relaxed); return;
  }
}

PromptBytes PromptTally::sent() const noexcept {
  // Three separate loads: a send counted meanwhile may show in a later field while an earlier one
  // is already read.
  return {turns_.load(std::memory_order_relaxed), forks_.load(std::memory_order_relaxed),
          single_shot_.load(std::memory_order_relaxed)};
}

PromptTallyScope::PromptTallyScope(SharedPromptTally tally) noexcept : previous_(std::exchange(t_current, std::move(tally))) {}

PromptTallyScope::~PromptTallyScope() { t_current = std::move(previous_); }

SharedPromptTally current_prompt_tally() noexcept { return t_current; }

void count_prompt(const SharedPromptTally& tally, PromptKind kind, std::uint64_t bytes) noexcept {
  if (tally) tally->count(kind, bytes);
}

void count_prompt(PromptKind kind, std::uint64_t bytes) noexcept { count_prompt(t_current, kind, bytes); }

}  // namespace tolvar::runtime
