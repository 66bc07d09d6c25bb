#include "tui/background/background_task.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace tolvar::tui {

namespace {

// The task threads still running, each by its ticket, with the stop source
// that asks it to stop; and the threads whose handles let go of them before
// they ended, joined once they have taken their last step.
class Census {
 public:
  std::uint64_t enter(std::stop_source stop) {
    std::lock_guard lock(mutex_);
    reap_locked();
    const std::uint64_t ticket = next_++;
    running_.emplace(ticket, std::move(stop));
    return ticket;
  }

  // A thread's last step: after it, the thread touches nothing of the program.
  void leave(std::uint64_t ticket) noexcept {
    {
      std::lock_guard lock(mutex_);
      running_.erase(ticket);
    }
    settled_.notify_all();
  }

  // Takes the thread of a handle that let go of it unfinished.
  void adopt(std::uint64_t ticket, std::thread thread) {
    std::lock_guard lock(mutex_);
    orphans_.emplace(ticket, std::move(thread));
  }

  void request_stop_of_all() noexcept {
    std::lock_guard lock(mutex_);
    for (auto& [ticket, stop] : running_) stop.request_stop();
  }

  bool wait_until_empty(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!settled_.wait_until(lock, deadline, [this] { return running_.empty(); })) return false;
    reap_locked();
    return true;
  }

  std::size_t size() noexcept {
    std::lock_guard lock(mutex_);
    return running_.size();
  }

 private:
  // Joins the adopted threads that have left: they take no lock after
  // leaving, so the join ends at once.
  void reap_locked() {
    for (auto it = orphans_.begin(); it != orphans_.end();) {
      if (running_.contains(it->first) || it->second.get_id() == std::this_thread::get_id()) {
        ++it;
        continue;
      }
      it->second.join();
      it = orphans_.erase(it);
    }
  }

  std::mutex mutex_;
  std::condition_variable settled_;
  std::map<std::uint64_t, std::stop_source> running_;
  std::map<std::uint64_t, std::thread> orphans_;
  std::uint64_t next_ = 0;
};

// Never destroyed: a thread reports its last step here, and the census must
// still be there for that however the program ends.
Census& census() {
  static Census* const the_census = new Census();
  return *the_census;
}

}  // namespace

struct BackgroundTask::State {
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
  std::uint64_t ticket = 0;
  std::thread thread;
};

namespace {

// What the thread runs, owned by the thread and destroyed by it step by step.
struct TaskWork {
  BackgroundTask::Body body;
  std::function<void()> on_end;
};

}  // namespace

BackgroundTask BackgroundTask::start(Body body, std::function<void()> on_end) {
  BackgroundTask task;
  task.state_ = std::make_shared<State>();
  auto work = std::make_unique<TaskWork>(TaskWork{std::move(body), std::move(on_end)});
  const std::uint64_t ticket = census().enter(task.state_->stop);
  task.state_->ticket = ticket;
  try {
    // The thread holds the state too: a detached task still has it to finish into.
    task.state_->thread = std::thread([state = task.state_, work = std::move(work), ticket]() mutable {
      try {
        work->body(state->stop.get_token());
      } catch (...) {
        // A task reports its own failures as events; what escapes is dropped
        // here rather than ending the whole program.
      }
      // What the body holds (a session, a sink, a runner) goes here, while
      // the program is certainly still whole.
      try {
        work->body = nullptr;
      } catch (...) {
      }
      {
        std::lock_guard lock(state->mutex);
        state->ended = true;
      }
      state->ended_signal.notify_all();
      try {
        if (work->on_end) work->on_end();
      } catch (...) {
      }
      work.reset();
      census().leave(ticket);
    });
  } catch (...) {
    census().leave(ticket);
    throw;
  }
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
    return;
  }
  try {
    census().adopt(state_->ticket, std::move(state_->thread));
  } catch (...) {
    // No room to keep it: the thread is still counted until its last step.
    if (state_->thread.joinable()) state_->thread.detach();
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

void request_stop_of_every_task() noexcept { census().request_stop_of_all(); }

bool wait_for_every_task(std::chrono::steady_clock::time_point deadline) {
  return census().wait_until_empty(deadline);
}

std::size_t running_task_count() noexcept { return census().size(); }

}  // namespace tolvar::tui
