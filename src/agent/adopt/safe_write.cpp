#include "agent/adopt/safe_write.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.hpp"

namespace tolvar::agent::adopt {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

platform::UniqueFd open_root(const fs::path& root) {
  return platform::UniqueFd(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Opens the directory `name` inside `parent` without following a link,
// creating it first when asked.
std::error_code open_child_dir(const platform::UniqueFd& parent, const std::string& name, bool create,
                               platform::UniqueFd& out) {
  if (name.empty() || name == "." || name == ".." || name == "/") return {EINVAL, std::generic_category()};
  if (create && ::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
  platform::UniqueFd next(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!next) return last_error();
  out = std::move(next);
  return {};
}

std::error_code open_dir_below(const fs::path& root, const fs::path& relative, bool create, platform::UniqueFd& out) {
  platform::UniqueFd dir = open_root(root);
  if (!dir) return last_error();
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (auto ec = open_child_dir(dir, name, create, dir)) return ec;
  }
  out = std::move(dir);
  return {};
}

}  // namespace

std::error_code create_dirs_below(const fs::path& root, const fs::path& relative) {
  platform::UniqueFd dir;
  return open_dir_below(root, relative, true, dir);
}

std::error_code write_file_below(const fs::path& root, const fs::path& relative, std::string_view content) {
  platform::UniqueFd dir;
  if (auto ec = open_dir_below(root, relative.parent_path(), false, dir)) return ec;
  const std::string name = relative.filename().string();
  if (name.empty() || name == "." || name == "..") return {EINVAL, std::generic_category()};
  // O_NONBLOCK: a FIFO planted under the name must not block us; it is
  // refused below as not a regular file. The content is cut only once the
  // descriptor is known to be a regular file.
  platform::UniqueFd file(
      ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file) return last_error();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return {EINVAL, std::generic_category()};
  if (::ftruncate(file.get(), 0) != 0) return last_error();
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = platform::write_some(file.get(), content.substr(written));
    if (n < 0) return last_error();
    written += static_cast<std::size_t>(n);
  }
  if (::close(file.release()) != 0) return last_error();
  return {};
}

std::string write_error_text(std::error_code ec) {
  if (ec == std::errc::too_many_symbolic_link_levels) return "is a symbolic link (not followed)";
  return ec.message();
}

}  // namespace tolvar::agent::adopt
