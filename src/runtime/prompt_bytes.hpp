#pragma once

// The bytes of prompt text sent to a base, by the kind of send: a turn of a
// live session, a turn of a read-only fork, or a single-shot call. Each build
// owns one tally; what its sessions and drivers send counts against it and
// nothing else does, so a chat session open beside the build (the terminal
// UI keeps one) is never counted in the build's line.
//
// How a tally reaches every send: a build holds a `PromptTallyScope` on its
// own thread while it runs; a session or driver made on that thread keeps the
// scope's tally for its whole life, whatever thread later sends through it,
// and hands it to its forks. Made with no scope held, a session counts
// nowhere.

#include <atomic>
#include <cstdint>
#include <memory>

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

// One build's counts; safe from any thread.
class PromptTally {
 public:
  void count(PromptKind kind, std::uint64_t bytes) noexcept;
  PromptBytes sent() const noexcept;

 private:
  std::atomic<std::uint64_t> turns_{0};
  std::atomic<std::uint64_t> forks_{0};
  std::atomic<std::uint64_t> single_shot_{0};
};

using SharedPromptTally = std::shared_ptr<PromptTally>;

// While held, `current_prompt_tally()` on this thread is `tally`; the one held
// before comes back on leaving. Scopes nest on one thread.
class PromptTallyScope {
 public:
  explicit PromptTallyScope(SharedPromptTally tally) noexcept;
  ~PromptTallyScope();
  PromptTallyScope(const PromptTallyScope&) = delete;
  PromptTallyScope& operator=(const PromptTallyScope&) = delete;

 private:
  SharedPromptTally previous_;
};

// The tally of the innermost scope held on this thread; none outside a build.
SharedPromptTally current_prompt_tally() noexcept;

// Adds `bytes` under `kind` to `tally`; nothing when there is none.
void count_prompt(const SharedPromptTally& tally, PromptKind kind, std::uint64_t bytes) noexcept;
// The same against this thread's current tally.
void count_prompt(PromptKind kind, std::uint64_t bytes) noexcept;

}  // namespace tolvar::runtime
