#pragma once

// A counting semaphore that serves its waiters in the order they began to
// wait. A waiter whose stop token fires leaves the queue without a permit, so
// cancelling never leaks a permit nor reorders the others.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace tolvar::agent::phases {

class FifoSemaphore {
  struct State;

 public:
  // One permit of the semaphore; returned when dropped, on every path.
  class Permit {
   public:
    Permit(Permit&& other) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();

   private:
    friend class FifoSemaphore;
    explicit Permit(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    void release() noexcept;
    std::shared_ptr<State> state_;
  };

  explicit FifoSemaphore(std::uint64_t permits);

  // Waits for a permit; nothing when `stop` is requested before one is granted.
  std::optional<Permit> acquire(std::stop_token stop = {});
  // A permit only when one is free and nobody is waiting; never waits.
  std::optional<Permit> try_acquire();

  std::uint64_t capacity() const noexcept;
  std::uint64_t available() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvar::agent::phases
