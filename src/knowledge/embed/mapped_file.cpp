#include "knowledge/embed/mapped_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/error.hpp"

namespace tolvar::knowledge::embed {

namespace {

[[noreturn]] void fail_mapping(const std::filesystem::path& path, int error) {
  throw Error(fmt::format("{}: {}", path.string(), std::error_code(error, std::system_category()).message()));
}

// The descriptor is only needed until the mapping exists.
struct MappedFileDescriptor {
  int fd;
  ~MappedFileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
  // Non-blocking open: a FIFO under the file's name is refused, not waited on.
  const MappedFileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) fail_mapping(path, errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) fail_mapping(path, errno);
  if (!S_ISREG(info.st_mode)) throw Error(fmt::format("{}: not a regular file", path.string()));
  size_ = static_cast<std::size_t>(info.st_size);
  if (size_ == 0) return;  // nothing to map; bytes() is empty
  void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (mapped == MAP_FAILED) fail_mapping(path, errno);
  data_ = mapped;
  // Every byte is read once, right away.
  (void)::madvise(data_, size_, MADV_WILLNEED);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace tolvar::knowledge::embed
