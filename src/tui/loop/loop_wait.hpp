#pragma once

// How the UI loop waits on its sources at once: background work pushes into
// inboxes that wake one descriptor; a hang-up or termination arrives on a
// signal descriptor; the loop sleeps in one poll(2) until a wake, a signal
// or its earliest deadline, then takes one ready source, starting the
// search at a random one so a busy source cannot starve the others.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <span>

#include <csignal>
#include <utility>

#include "platform/channel.hpp"
#include "platform/fd.hpp"
#include "platform/wake_fd.hpp"

namespace tolvar::tui {

// An unbounded queue into the loop. Any number of senders on any threads;
// a send never blocks and never fails visibly.
template <class T>
class Inbox {
 public:
  explicit Inbox(std::shared_ptr<const platform::WakeFd> waker)
      : queue_(std::make_shared<platform::Channel<T>>()), waker_(std::move(waker)) {}

  class Sender {
   public:
    void send(T item) const {
      if (queue_->push(std::move(item))) waker_->wake();
    }

   private:
    friend class Inbox;
    Sender(std::shared_ptr<platform::Channel<T>> queue, std::shared_ptr<const platform::WakeFd> waker)
        : queue_(std::move(queue)), waker_(std::move(waker)) {}
    std::shared_ptr<platform::Channel<T>> queue_;
    std::shared_ptr<const platform::WakeFd> waker_;
  };

  Sender sender() const { return Sender(queue_, waker_); }
  std::optional<T> try_take() { return queue_->try_pop(); }
  bool has_items() const { return queue_->size() > 0; }

 private:
  std::shared_ptr<platform::Channel<T>> queue_;
  std::shared_ptr<const platform::WakeFd> waker_;
};

// The console's close or shutdown, as the loop waits on it: a descriptor
// that becomes readable (-1 for none) and the consuming check.
class CloseSource {
 public:
  virtual ~CloseSource() = default;
  virtual int fd() const noexcept = 0;
  // True once a close arrived (consumes it).
  virtual bool take() noexcept = 0;
};

// SIGINT (sent by `kill`: the terminal's own Ctrl+C is a key here), SIGHUP
// and SIGTERM taken from their default action (which would end the process
// with the terminal still raw, or wait on a session's ending the loop does
// not watch) and delivered as a readable descriptor instead: the UI closes
// through its own wind-down. Must be made before any thread starts, so every
// thread inherits the blocked mask; child processes get the default back.
// Keep it until the terminal has been given back.
class CloseSignals final : public CloseSource {
 public:
  CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;
  ~CloseSignals() override;

  int fd() const noexcept override { return signals_.get(); }
  // True once an interrupt, hang-up or termination arrived (consumes it).
  bool take() noexcept override;

 private:
  platform::UniqueFd signals_;
};

// The index of the first ready source, going around from `start`; none when
// none is ready.
std::optional<std::size_t> pick_ready(std::span<const bool> ready, std::size_t start);

// Sleeps until `waker` or `close_fd` (-1: none) is readable or `until`
// passes (none: no deadline). Drains the waker. Returns at once on EINTR.
void wait_for_wake(const platform::WakeFd& waker, int close_fd,
                   std::optional<std::chrono::steady_clock::time_point> until);

// The fair random start of each search.
class SourceDice {
 public:
  std::size_t roll(std::size_t sources) {
    return std::uniform_int_distribution<std::size_t>(0, sources - 1)(engine_);
  }

 private:
  std::minstd_rand engine_{std::random_device{}()};
};

}  // namespace tolvar::tui

namespace tolvar::tui {

// Window-size changes (SIGWINCH) as a readable descriptor for the input
// reader. One per process at a time; the previous handler comes back when
// it goes.
class ResizeSignal {
 public:
  ResizeSignal();
  ResizeSignal(const ResizeSignal&) = delete;
  ResizeSignal& operator=(const ResizeSignal&) = delete;
  ~ResizeSignal();

  int fd() const noexcept { return pipe_.read.get(); }

 private:
  platform::Pipe pipe_;
  struct sigaction previous_ {};
};

}  // namespace tolvar::tui
