#include "platform/child_groups.hpp"

#include "platform/ending_signals.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <utility>

namespace tolvar::platform {

namespace {

// A fixed table of lock-free slots: a signal handler may read it at any
// moment, so nothing here allocates or locks. 0 marks a free slot.
constexpr std::size_t kSlots = 1024;
std::array<std::atomic<pid_t>, kSlots> g_groups{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

thread_local ChildGroupWatch* t_watch = nullptr;

}  // namespace

void register_child_group(pid_t pgid) noexcept {
  if (pgid <= 0) return;
  install_ending_handlers();
  for (std::atomic<pid_t>& slot : g_groups) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pgid)) break;
  }
  if (t_watch && t_watch->seen_) {
    try {
      t_watch->seen_(pgid);
    } catch (...) {
      // A watch that fails to take note loses only its own chance to end the group.
    }
  }
}

ChildGroupWatch::ChildGroupWatch(std::function<void(pid_t)> seen) noexcept
    : seen_(std::move(seen)), previous_(t_watch) {
  t_watch = this;
}

ChildGroupWatch::~ChildGroupWatch() { t_watch = previous_; }

void unregister_child_group(pid_t pgid) noexcept {
  if (pgid <= 0) return;
  for (std::atomic<pid_t>& slot : g_groups) {
    pid_t expected = pgid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void end_child_groups() noexcept {
  for (std::atomic<pid_t>& slot : g_groups) {
    const pid_t pgid = slot.load();
    if (pgid > 0) ::kill(-pgid, SIGKILL);
  }
}

std::size_t recorded_child_groups() noexcept {
  std::size_t count = 0;
  for (const std::atomic<pid_t>& slot : g_groups) count += slot.load() > 0 ? 1 : 0;
  return count;
}

}  // namespace tolvar::platform
