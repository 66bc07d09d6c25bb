#include "tui/background/background_task.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvar::tui {

struct BackgroundTask::State {
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
  std::thread thread;
};

BackgroundTask BackgroundTask::start(Body body, std::function<void()> on_end) {
  BackgroundTask task;
  task.state_ = std::make_shared<State>();
  // The thread holds the state too: a detached task still has it to finish into.
  task.state_->thread = std::thread([state = task.state_, body = std::move(body), on_end = std::move(on_end)] {
    try {
      body(state->stop.get_token());
    } catch (...) {
      // A task reports its own failures as events; what escapes is dropped here
      // rather than ending the whole program.
    }
    {
      std::lock_guard lock(state->mutex);
      state->ended = true;
    }
    state->ended_signal.notify_all();
    if (on_end) on_end();
  });
  return task;
}

BackgroundTask& BackgroundTask::operator=(BackgroundTask&& other) noexcept {
  if (this != &other) {
    BackgroundTask old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

BackgroundTask::~BackgroundTask() {
  if (!state_ || !state_->thread.joinable()) return;
  if (finished() && state_->thread.get_id() != std::this_thread::get_id()) {
    state_->thread.join();
  } else {
    state_->thread.detach();
  }
}

void BackgroundTask::request_stop() noexcept {
  if (state_) state_->stop.request_stop();
}

bool BackgroundTask::finished() const noexcept {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

bool BackgroundTask::wait_for(std::chrono::steady_clock::duration limit) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->ended_signal.wait_for(lock, limit, [this] { return state_->ended; });
}

}  // namespace tolvar::tui
