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

}  // namespace

void write_atomic(const fs::path& target, std::string_view content) {
  const fs::path temp = atomic_temp_path(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) fail(target, "creating the temporary file", errno);
  TempFile file(temp, fd);

  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(file.fd(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(target, "writing the temporary file", errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename makes it the target's content.
  if (::fdatasync(file.fd()) != 0) fail(target, "flushing the temporary file", errno);
  if (file.close() != 0) fail(target, "closing the temporary file", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail(target, "renaming the temporary file", errno);
  file.keep();
}

}  // namespace tolvar
