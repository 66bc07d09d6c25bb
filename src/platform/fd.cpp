/*
 * Wraps the raw descriptor calls: making a pipe or changing a mode throws on failure, while reads
 * and writes return -1 and leave the reason in errno.
 */
#include "platform/fd.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "core/error.hpp"

namespace tolvar::platform {

void UniqueFd::reset(int fd) noexcept {
  // Handing back the number already held must not close it, or the object would keep a closed
  // descriptor.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string("cannot create a pipe: ") + std::strerror(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void set_nonblocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and kept.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    throw Error(std::string("cannot make a descriptor non-blocking: ") + std::strerror(errno));
}

ssize_t read_some(int fd, char* buffer, std::size_t size) noexcept {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

ssize_t write_some(int fd, std::string_view bytes) noexcept {
  // Block SIGPIPE in this thread for the write; a SIGPIPE it raises stays
  // pending and is consumed here, so a child that stops reading its input can
  // never end our process.
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // A SIGPIPE pending before the write is not ours to consume, and one raised now would merge with
  // it.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);

  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  // The sigtimedwait below can overwrite errno, so the write's own value is put back before
  // returning.
  const int saved = errno;

  if (n < 0 && saved == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return n;
}

}  // namespace tolvar::platform
