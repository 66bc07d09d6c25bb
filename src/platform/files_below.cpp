/*
 * Creates, writes, replaces and removes files by walking from a root one directory at a time,
 * holding a descriptor for the current one. The file operations first check the last name, then
 * open its parent through open_dir_below and act relative to that descriptor, so a path changed
 * meanwhile cannot lead them elsewhere. Errors come back as codes taken from errno.
 */
#include "platform/files_below.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/fd.hpp"

namespace tolvar::platform {

namespace fs = std::filesystem;

namespace {

// Call it straight after the failing call. In a return statement the code is built before local
// descriptors are closed, so their close cannot change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// A path ending in a slash, such as "a/", has an empty filename and is refused here.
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
    // An absolute path yields "/" as its first part, so it is refused rather than restarted at the
    // system root.
    if (name == ".." || name == "/") return {EINVAL, std::generic_category()};
    // EEXIST is no proof of a directory: the openat below decides, and fails on a link or a plain
    // file.
    if (create && ::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
    UniqueFd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return last_error();
    dir = std::move(next);
  }
  // Set only on success; after an error the caller's descriptor is as it was.
  out = std::move(dir);
  return {};
}

std::error_code write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    // A write may take only part: of 10 bytes, 4 written leave 6 for the next round.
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
  // Checks the opened descriptor, not the name, which could point to something else by now.
  if (::fstat(file.get(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return {EINVAL, std::generic_category()};
  if (::ftruncate(file.get(), 0) != 0) return last_error();
  if (auto ec = write_all(file.get(), content)) return ec;
  // Closed by hand because close can report a late write error; release keeps the destructor from
  // closing the number again.
  if (::close(file.release()) != 0) return last_error();
  return {};
}

std::error_code replace_file_below(const fs::path& root, const fs::path& relative, std::string_view content,
                                   WriteBelow options) {
  std::string name;
  if (auto ec = checked_name(relative, name)) return ec;
  UniqueFd dir;
  if (auto ec = open_dir_below(root, relative.parent_path(), options.create_parents, dir)) return ec;
  const auto epoch_nanos = [] {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return nanos < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(nanos);
  };
  const long pid = static_cast<long>(::getpid());
  // Unique per process and instant; a name taken by a writer of the same
  // nanosecond is retried with a later stamp, since the create is exclusive.
  std::uint64_t nanos = epoch_nanos();
  std::string temp;
  UniqueFd file;
  for (int attempt = 0; attempt < 64 && !file; ++attempt) {
    temp = "." + name + "." + std::to_string(pid) + "." + std::to_string(nanos) + ".tmp";
    const int raw = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return last_error();
    // After EEXIST raw is -1, so file stays empty and the loop tries the next name.
    file = UniqueFd(raw);
    // Grows even if the clock stands still or steps back: from 1000, a clock at 1000 gives 1001,
    // one at 1500 gives 1500.
    nanos = std::max(nanos + 1, epoch_nanos());
  }
  if (!file) return {EEXIST, std::generic_category()};
  std::error_code ec = write_all(file.get(), content);
  // Flushed before the rename, so the target's name does not come to stand for data still
  // unwritten after a crash. Each step runs only if those before it succeeded, so ec keeps the
  // first error.
  if (!ec && ::fdatasync(file.get()) != 0) ec = last_error();
  if (!ec && ::close(file.release()) != 0) ec = last_error();
  if (!ec && ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) ec = last_error();
  // The result is ignored, so the caller sees what failed first, not the cleanup.
  if (ec) ::unlinkat(dir.get(), temp.c_str(), 0);
  return ec;
}

std::error_code remove_file_below(const fs::path& root, const fs::path& relative) {
  std::string name;
  if (auto ec = checked_name(relative, name)) return ec;
  UniqueFd dir;
  if (auto ec = open_dir_below(root, relative.parent_path(), false, dir)) return ec;
  // unlinkat does not follow a link at the name but removes the link itself; with flags 0 it
  // refuses a directory. A missing file is reported as an error.
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return last_error();
  return {};
}

}  // namespace tolvar::platform
