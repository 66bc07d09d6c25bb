#include "platform/files_below.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fd.hpp"

namespace tolvar::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code checked_name(const fs::path& relative, std::string& name) {
  name = relative.filename().string();
  if (name.empty() || name == "." || name == "..") return {EINVAL, std::generic_category()};
  return {};
}

}  // namespace

std::error_code open_dir_below(const fs::path& root, const fs::path& relative, bool create, UniqueFd& out) {
  UniqueFd dir(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return last_error();
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == ".." || name == "/") return {EINVAL, std::generic_category()};
    if (create && ::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
    UniqueFd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return last_error();
    dir = std::move(next);
  }
  out = std::move(dir);
  return {};
}

std::error_code write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = write_some(fd, content);
    if (n < 0) return last_error();
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code create_dirs_below(const fs::path& root, const fs::path& relative) {
  UniqueFd dir;
  return open_dir_below(root, relative, true, dir);
}

std::error_code write_file_below(const fs::path& root, const fs::path& relative, std::string_view content,
                                 WriteBelow options) {
  std::string name;
  if (auto ec = checked_name(relative, name)) return ec;
  UniqueFd dir;
  if (auto ec = open_dir_below(root, relative.parent_path(), options.create_parents, dir)) return ec;
  // O_NONBLOCK: a FIFO planted under the name must not block us; it is
  // refused below as not a regular file. The content is cut only once the
  // descriptor is known to be a regular file.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (options.exclusive) flags |= O_EXCL;
  UniqueFd file(::openat(dir.get(), name.c_str(), flags, 0666));
  if (!file) return last_error();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return {EINVAL, std::generic_category()};
  if (::ftruncate(file.get(), 0) != 0) return last_error();
  if (auto ec = write_all(file.get(), content)) return ec;
  if (::close(file.release()) != 0) return last_error();
  return {};
}

std::error_code remove_file_below(const fs::path& root, const fs::path& relative) {
  std::string name;
  if (auto ec = checked_name(relative, name)) return ec;
  UniqueFd dir;
  if (auto ec = open_dir_below(root, relative.parent_path(), false, dir)) return ec;
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return last_error();
  return {};
}

}  // namespace tolvar::platform
