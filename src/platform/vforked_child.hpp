#pragma once

// A child that runs on our memory, as a vfork child does, until it execs or
// exits: nothing of this process's page tables is copied, so a start costs
// the same however much memory tolvar holds. The calling thread waits until
// then; other threads go on. Not an interface of its own: the floored start
// and the floor's probe use it.
//
// What the child may do: only system calls, no allocation, and nothing that
// writes memory the parent's other threads may read (its stack and the
// caller's own objects are its to write). It gets its own descriptor table,
// signal handlers and working directory, and runs no fork handler.

#include <cstddef>

#include <sys/types.h>

namespace tolvar::platform::floor_detail {

// Room for such a child's stack, held in the frame of the function that
// starts it: the child's stack then lies in the thread's own, where the
// sanitizers look for it (a mapping of its own is unknown to them).
template <std::size_t Size>
struct ChildStack {
  static_assert(Size % 64 == 0);
  alignas(64) std::byte bytes[Size];
};

// Starts `run(arg)` in the child, with `flags` (clone(2) namespace flags)
// beside sharing our memory; the child exits with 127 if `run` returns. The
// child's pid once it has exec'd or exited, or -1 with errno set.
pid_t start_vforked(unsigned long flags, std::byte* stack, std::size_t size, void (*run)(void*) noexcept,
                    void* arg) noexcept;

template <std::size_t Size, class Run>
pid_t start_vforked(unsigned long flags, ChildStack<Size>& stack, Run& run) noexcept {
  return start_vforked(
      flags, stack.bytes, Size, [](void* body) noexcept { (*static_cast<Run*>(body))(); }, &run);
}

}  // namespace tolvar::platform::floor_detail
