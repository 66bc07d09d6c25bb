#include "platform/vforked_child.hpp"

#include <csignal>

#include <sched.h>
#include <unistd.h>

#include <sanitizer/asan_interface.h>

namespace tolvar::platform::floor_detail {

namespace {

struct VforkedStart {
  void (*run)(void*) noexcept;
  void* arg;
};

int enter_vforked(void* start) noexcept {
  const auto* s = static_cast<const VforkedStart*>(start);
  s->run(s->arg);
  ::_exit(127);
}

}  // namespace

pid_t start_vforked(unsigned long flags, std::byte* stack, std::size_t size, void (*run)(void*) noexcept,
                    void* arg) noexcept {
  VforkedStart start{run, arg};
  // The C library's clone: the child starts on `stack` (which grows down)
  // and runs no fork handler.
  const pid_t pid =
      ::clone(enter_vforked, stack + size, static_cast<int>(CLONE_VM | CLONE_VFORK | flags | SIGCHLD), &start);
  // The child's frames, gone with its exec, are still marked in the address
  // sanitizer's record of this memory (a no-op without it); the stack's next
  // user starts clean.
  ASAN_UNPOISON_MEMORY_REGION(stack, size);
  return pid;
}

}  // namespace tolvar::platform::floor_detail
