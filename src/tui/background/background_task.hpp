#pragma once

// Background work the UI loop starts and follows: a thread with its own stop
// source. Aborting asks it to stop; the loop then waits a bounded time and
// lets go of a task that does not end (it owns everything it touches, so it
// may finish on its own later). Dropping a handle never blocks the loop.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace tolvar::tui {

class BackgroundTask {
 public:
  using Body = std::function<void(std::stop_token)>;

  // Runs `body` on a new thread; `on_end` (may be empty) runs on that thread
  // after the body, also when the body threw, so the loop can wake.
  static BackgroundTask start(Body body, std::function<void()> on_end = {});

  BackgroundTask() = default;
  BackgroundTask(BackgroundTask&&) noexcept = default;
  BackgroundTask& operator=(BackgroundTask&& other) noexcept;
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  // Lets go of the thread: joined when it already ended, else detached.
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

}  // namespace tolvar::tui
