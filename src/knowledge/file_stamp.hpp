#pragma once

// What identifies one version of a file on disk without reading it: its
// device, inode, size, modification time and change time. A rewrite, an
// append, a truncation or a replacement changes it; so does an edit whose
// modification time was set back afterwards, since no program can set the
// change time. The caches of stored indexes, vectors and file digests hold
// while it stays the same.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tolvar::knowledge {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Nothing when the file cannot be looked at.
inline std::optional<FileStamp> file_stamp(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size),
                   std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
                   std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec};
}

}  // namespace tolvar::knowledge
