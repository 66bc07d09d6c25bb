#pragma once

// Checks run where the kernel refuses user and mount namespaces, as a
// container's profile does: every floor started there falls back to
// Landlock. A forked child installs a seccomp filter on itself and runs the
// checks; gtest's failures there print as usual and fail the child.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/read_only_floor.hpp"

namespace tolvar::test_support {

// The calling (forked, single-threaded) process from here on cannot make
// user or mount namespaces: unshare and clone with those flags fail with
// EPERM, as where a container's profile refuses them, and clone3 (whose
// flags a filter cannot read) says it does not exist, so callers use clone.
inline std::string refuse_namespaces() {
  constexpr std::uint32_t kFlags = CLONE_NEWUSER | CLONE_NEWNS;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kFlags, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::string("no_new_privs: ") + std::strerror(errno);
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) return std::string("seccomp: ") + std::strerror(errno);
  return {};
}

struct NamespacelessRun {
  bool skipped = false;
  bool passed = false;
  std::string said;  // what the child wrote to `tell_fd`, or why it skipped
};

// Runs `checks` in a forked child that cannot make namespaces; in the child
// `tell_fd` is a pipe whose bytes come back in `said`.
inline NamespacelessRun run_without_namespaces(const std::function<void()>& checks, int& tell_fd) {
  NamespacelessRun result;
  if (platform::landlock_abi() < 1) {
    result.skipped = true;
    result.said = "this kernel offers no Landlock (landlock_create_ruleset has no version)";
    return result;
  }
  int report[2];
  if (::pipe(report) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    tell_fd = report[1];
    const std::string refused = refuse_namespaces();
    if (!refused.empty()) {
      (void)!::write(tell_fd, refused.data(), refused.size());
      ::_exit(77);
    }
    checks();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  ::close(report[1]);
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    result.said.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int wait_status = 0;
  if (pid < 0 || ::waitpid(pid, &wait_status, 0) != pid || !WIFEXITED(wait_status)) return result;
  result.skipped = WEXITSTATUS(wait_status) == 77;
  result.passed = WEXITSTATUS(wait_status) == 0;
  if (result.skipped) result.said = "the test cannot refuse namespaces to itself: " + result.said;
  return result;
}

}  // namespace tolvar::test_support
