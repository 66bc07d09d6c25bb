#include "core/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <string>

#include "core/error.hpp"

namespace tolvar {

namespace fs = std::filesystem;

fs::path atomic_temp_path(const fs::path& target) {
  static std::atomic<unsigned long> counter{0};
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  fs::path temp = target;
  temp.replace_extension(
      fmt::format(".tmp-{}-{}-{}", static_cast<long>(::getpid()), nanos, counter.fetch_add(1)));
  return temp;
}

namespace {

[[noreturn]] void fail(const fs::path& target, std::string_view what, int err) {
  throw Error(fmt::format("could not write {}", target.string()),
              {fmt::format("{}: {}", what, std::strerror(err))});
}

// Closes the descriptor and removes the temporary file unless disarmed.
class TempFile {
 public:
  TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  int fd_;
  bool kept_ = false;
};

void write_all(const fs::path& target, int fd, std::string_view content, std::string_view what) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(target, what, errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void write_in_place(const fs::path& target, std::string_view content) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) fail(target, "opening the target after a refused rename", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  write_all(target, fd, content, "writing the target after a refused rename");
}

}  // namespace

void write_atomic(const fs::path& target, std::string_view content) {
  const fs::path temp = atomic_temp_path(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) fail(target, "creating the temporary file", errno);
  TempFile file(temp, fd);

  write_all(target, file.fd(), content, "writing the temporary file");
  // The data must be on disk before the rename makes it the target's content.
  if (::fdatasync(file.fd()) != 0) fail(target, "flushing the temporary file", errno);
  if (file.close() != 0) fail(target, "closing the temporary file", errno);
  if (::rename(temp.c_str(), target.c_str()) == 0) {
    file.keep();
    return;
  }
  // A target that cannot be replaced by a rename (a file bind-mounted into a
  // container, say) is still written, in place and no longer atomically.
  ::unlink(temp.c_str());
  file.keep();
  write_in_place(target, content);
}

}  // namespace tolvar
