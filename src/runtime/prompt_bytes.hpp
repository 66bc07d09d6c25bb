#pragma once

// The bytes of prompt text this process has sent to a base, by the kind of
// send: a turn of a live session, a turn of a read-only fork, or a
// single-shot call. Counted where the text leaves tolvar, so every road is
// covered by construction; a run reads the difference over its own span.

#include <cstdint>

namespace tolvar::runtime {

enum class PromptKind { Turn, Fork, SingleShot };

struct PromptBytes {
  std::uint64_t turns = 0;
  std::uint64_t forks = 0;
  std::uint64_t single_shot = 0;

  std::uint64_t total() const noexcept { return turns + forks + single_shot; }
  // What was sent since `earlier` (a snapshot taken before).
  PromptBytes since(const PromptBytes& earlier) const noexcept;
  bool operator==(const PromptBytes&) const = default;
};

// Adds `bytes` under `kind`; safe from any thread.
void count_prompt(PromptKind kind, std::uint64_t bytes) noexcept;
// The counts so far in this process.
PromptBytes prompt_bytes_sent() noexcept;

}  // namespace tolvar::runtime
