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
#include "core/write_root.hpp"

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
  TempFile(int folder, std::string name, int fd) : folder_(folder), name_(std::move(name)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
  }
  int fd() const { return fd_; }
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void keep() { kept_ = true; }

 private:
  int folder_;
  std::string name_;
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

void write_in_place(const OpenFolder& folder, const fs::path& target, std::string_view content) {
  const int fd = ::openat(folder.fd(), target.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) fail(target, "opening the target after a refused rename", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  write_all(target, fd, content, "writing the target after a refused rename");
}

}  // namespace

void write_atomic(const fs::path& target, std::string_view content) {
  // Every step goes through the target's folder as opened once: below the
  // project that opening refuses a linked folder on the way, and the rename
  // replaces a link at the target's own name instead of writing through it.
  const OpenFolder folder = open_target_folder(target);
  const fs::path temp = atomic_temp_path(target);
  const std::string temp_name = temp.filename().string();
  const std::string name = target.filename().string();
  const int fd = ::openat(folder.fd(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) fail(target, "creating the temporary file", errno);
  TempFile file(folder.fd(), temp_name, fd);

  write_all(target, file.fd(), content, "writing the temporary file");
  // The data must be on disk before the rename makes it the target's content.
  if (::fdatasync(file.fd()) != 0) fail(target, "flushing the temporary file", errno);
  if (file.close() != 0) fail(target, "closing the temporary file", errno);
  if (::renameat(folder.fd(), temp_name.c_str(), folder.fd(), name.c_str()) == 0) {
    file.keep();
    return;
  }
  const int err = errno;
  // A target that cannot be replaced by a rename because it is a mount
  // point (a file bind-mounted into a container) is still written, in place
  // and no longer atomically. Any other refusal (a full disk, a read-only
  // folder) leaves the old content whole.
  if (err != EBUSY && err != EXDEV) fail(target, "replacing the target", err);
  write_in_place(folder, target, content);
}

}  // namespace tolvar
