#pragma once

// A regular file mapped read-only into memory for as long as the object
// lives: the model loader reads its weights in place instead of copying the
// whole file into a buffer first.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tolvar::knowledge::embed {

class MappedFile {
 public:
  // Maps `path` (a link to a regular file followed). Throws tolvar::Error
  // naming the path and the system's reason, or "not a regular file".
  explicit MappedFile(const std::filesystem::path& path);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const noexcept { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tolvar::knowledge::embed
