#pragma once

// Background work the UI loop starts and follows: a thread with its own stop
// source. Aborting asks it to stop; the loop then waits a bounded time and
// lets go of a handle whose task does not end. Dropping a handle never blocks
// the loop.
//
// A task let go of still counts: every task thread is on one census from its
// start to its very last step, so the program's exit can ask them all to
// stop, wait for them, and know whether one is still running (a process that
// runs its static destructors under a live task reads freed memory).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace tolvar::tui {

class BackgroundTask {
 public:
  using Body = std::function<void(std::stop_token)>;

  // Runs `body` on a new thread; `on_end` (may be empty) runs on that thread
  // after the body, also when the body threw, so the loop can wake. What the
  // body captured is destroyed on that thread before the task counts as
  // finished.
  static BackgroundTask start(Body body, std::function<void()> on_end = {});

  BackgroundTask() = default;
  BackgroundTask(BackgroundTask&&) noexcept = default;
  BackgroundTask& operator=(BackgroundTask&& other) noexcept;
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  // Lets go of the thread: joined when it already ended, else handed to the
  // census, which joins it after its last step.
  ~BackgroundTask();

  bool valid() const noexcept { return state_ != nullptr; }
  void request_stop() noexcept;
  bool finished() const noexcept;
  // Waits until the task ended or `limit` passed; true when it ended.
  bool wait_for(std::chrono::steady_clock::duration limit) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Asks every task thread of the process to stop, handles let go of included.
void request_stop_of_every_task() noexcept;

// Waits until no task thread of the process runs any more (each has taken its
// last step, and those let go of are joined) or `deadline` passes; true when
// none runs.
bool wait_for_every_task(std::chrono::steady_clock::time_point deadline);

// The task threads running now.
std::size_t running_task_count() noexcept;

}  // namespace tolvar::tui
