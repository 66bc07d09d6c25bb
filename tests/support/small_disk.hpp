#pragma once

// A forked child that owns a user and mount namespace of its own, so a test
// can put a folder on a small tmpfs (a disk that fills up) without touching
// the machine's mounts.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvar::test_support {

// Makes this (forked, single-threaded) process the owner of a user and mount
// namespace of its own; the reason when the kernel will not.
inline std::string enter_own_mount_namespace() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  const auto put = [](const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return ok;
  };
  if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
    return std::string("id maps: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  return {};
}

// How a run on a small disk ended.
struct SmallDiskRun {
  bool refused = false;  // the kernel gave no namespace or tmpfs
  std::string why;       // its reason
  int status = 0;        // the child's exit status: 0 when `checks` passed
};

// Runs `checks` in a forked child with `folder` on a tmpfs of `size` (e.g.
// "4m"); the child exits 0 when `checks` returns true.
inline SmallDiskRun run_on_small_disk(const std::filesystem::path& folder, const std::string& size,
                                      const std::function<bool()>& checks) {
  int report[2];
  if (::pipe(report) != 0) return {true, std::string("pipe: ") + std::strerror(errno), 0};
  const pid_t pid = ::fork();
  if (pid < 0) return {true, std::string("fork: ") + std::strerror(errno), 0};
  if (pid == 0) {
    ::close(report[0]);
    const std::string refused = enter_own_mount_namespace();
    const std::string options = "size=" + size;
    if (!refused.empty() || ::mount("tolvar-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      const std::string why = refused.empty() ? std::string("tmpfs: ") + std::strerror(errno) : refused;
      (void)!::write(report[1], why.data(), why.size());
      ::_exit(77);
    }
    ::close(report[1]);
    ::_exit(checks() ? 0 : 1);
  }
  ::close(report[1]);
  SmallDiskRun run;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) run.why.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int wait_status = 0;
  if (::waitpid(pid, &wait_status, 0) != pid || !WIFEXITED(wait_status)) return {false, "the child did not exit", -1};
  run.status = WEXITSTATUS(wait_status);
  run.refused = run.status == 77;
  return run;
}

}  // namespace tolvar::test_support
