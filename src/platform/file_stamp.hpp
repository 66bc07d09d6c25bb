#pragma once

// What a file's status says of its bytes: while every field is as it was, so
// are they (git's index trusts the same fields; the change time is the
// kernel's, which no writer can set back). A write within the clock's grain
// of a reading can leave every field as it was, so whoever keeps what it read
// keeps it only for a file last written before that grain.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace tolvar::platform {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  // The last time the file's bytes or status were written, in nanoseconds of
  // the real-time clock.
  std::int64_t written_ns() const noexcept { return std::max(modified_ns, changed_ns); }
  bool operator==(const FileStamp&) const = default;
};

inline std::int64_t nanoseconds_of(const timespec& t) noexcept {
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

inline FileStamp file_stamp(const struct stat& info) noexcept {
  return FileStamp{info.st_dev, info.st_ino, info.st_size, nanoseconds_of(info.st_mtim), nanoseconds_of(info.st_ctim)};
}

}  // namespace tolvar::platform
