/*
 * Reads a file whole through one descriptor: open, check type and size with fstat, then read to
 * the end, so the file checked is the file read even if the path is replaced meanwhile. A step
 * that fails or refuses records its outcome in the result and ends the read early. The bound is
 * applied twice, to the size fstat reports and to the bytes as they arrive.
 */
#include "core/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvar::files {

namespace {

// Owns the descriptor and closes it on every return path; not copyable, so no two objects close
// the same one.
class OpenFile {
 public:
  explicit OpenFile(int fd) noexcept : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

int open_flags(LinkPolicy links) {
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of
  // waiting for one. O_NOCTTY: a terminal device never becomes ours.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == LinkPolicy::Refuse) flags |= O_NOFOLLOW;
  return flags;
}

ReadOutcome open_failure_outcome(int error, LinkPolicy links) {
  // ELOOP under O_NOFOLLOW is the refused link; ENXIO is a socket (or a
  // device with nothing behind it).
  if (error == ENXIO) return ReadOutcome::NotRegular;
  if (error == ELOOP && links == LinkPolicy::Refuse) return ReadOutcome::NotRegular;
  return ReadOutcome::Unreadable;
}

void read_to_end(int fd, RegularFileRead& result, std::size_t max_bytes) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Compares with the room left, not with a sum that could overflow; std::min keeps the
      // subtraction from wrapping. With max_bytes 10 and 8 bytes held, n = 2 fits and n = 3 is
      // TooLarge.
      if (static_cast<std::size_t>(n) > max_bytes - std::min(max_bytes, result.bytes.size())) {
        result.bytes.clear();
        result.bytes.shrink_to_fit();
        result.outcome = ReadOutcome::TooLarge;
        return;
      }
      result.bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      result.outcome = ReadOutcome::Read;
      return;
    } else if (errno != EINTR) {
      result.error = errno;
      result.outcome = ReadOutcome::Unreadable;
      return;
    }
  }
}

}  // namespace

RegularFileRead read_regular_file(const std::filesystem::path& path, LinkPolicy links, std::size_t max_bytes) {
  return read_regular_file_named(path.c_str(), links, max_bytes);
}

RegularFileRead read_regular_file_named(const char* path, LinkPolicy links, std::size_t max_bytes) {
  RegularFileRead result;
  const OpenFile file(::open(path, open_flags(links)));
  if (file.get() < 0) {
    result.error = errno;
    result.outcome = open_failure_outcome(result.error, links);
    return result;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    // Copied before returning, since closing the descriptor may change errno; outcome keeps its
    // default, Unreadable.
    result.error = errno;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.outcome = ReadOutcome::NotRegular;
    return result;
  }
  if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    result.outcome = ReadOutcome::TooLarge;
    return result;
  }
  if (info.st_size > 0) result.bytes.reserve(static_cast<std::size_t>(info.st_size));
  read_to_end(file.get(), result, max_bytes);
  return result;
}

}  // namespace tolvar::files
