#pragma once

// Owned file descriptors and the few raw I/O calls the process layer needs.

#include <cstddef>
#include <string_view>
#include <utility>

#include <sys/types.h>

namespace tolvar::platform {

// Closes its descriptor when destroyed.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A pipe whose both ends are close-on-exec. Throws tolvar::Error on failure.
Pipe make_pipe();

// Switches a descriptor to non-blocking mode. Throws tolvar::Error on failure.
void set_nonblocking(int fd);

// read(2) retried on EINTR: bytes read, 0 at end of input, -1 with errno set.
ssize_t read_some(int fd, char* buffer, std::size_t size) noexcept;

// write(2) retried on EINTR that never raises SIGPIPE in this process: a
// closed reader gives -1 with errno EPIPE instead.
ssize_t write_some(int fd, std::string_view bytes) noexcept;

}  // namespace tolvar::platform
