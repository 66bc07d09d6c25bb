/*
 * Opens the folder or file a write goes to, so that symbolic links below a process-wide write root
 * are not followed. The root sits behind a mutex, and each open takes its own copy first. Targets
 * below the root are walked one folder at a time from the root's descriptor; other targets, or any
 * target while no root is set, are opened by plain path. Set the root before the first write that
 * needs the check.
 */
#include "core/write_root.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <string>

#include "core/error.hpp"

namespace tolvar {

namespace fs = std::filesystem;

namespace {

std::mutex root_mutex;
std::optional<fs::path> root_path;  // absolute, lexically normal

fs::path absolute_normal(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  return absolute.lexically_normal();
}

// The components of `target` after `root`, or nothing when it is not below.
std::optional<fs::path> below(const fs::path& root, const fs::path& target) {
  // Compares whole components: with root /p, /p/output/a gives output/a, while /p2/a gives ../p2/a
  // and counts as outside.
  const fs::path relative = target.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return relative;
}

// Opens `name` inside `dir` as a folder, never through a link.
int open_child_folder(int dir, const fs::path& name) noexcept {
  // O_NOFOLLOW guards only the last component of a path, so `name` must be a single component.
  return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether `name` inside `dir` is a symbolic link.
bool is_link_at(int dir, const fs::path& name) noexcept {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The folder that holds `target`, walked from the write root; -1 with errno
// set (ELOOP for a link on the way) when it cannot be opened. `linked` gets
// the folder that was a link.
int open_folder_below(const fs::path& root, const fs::path& relative_parent, fs::path* linked) noexcept {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  fs::path walked = root;
  for (const fs::path& part : relative_parent) {
    if (part.empty() || part == ".") continue;
    walked /= part;
    const int next = open_child_folder(dir, part);
    if (next < 0) {
      // Saved first, because the link test and close may both overwrite errno. The link test is
      // needed since Linux can report ENOTDIR, not ELOOP, for a link opened with O_DIRECTORY.
      const int err = errno;
      const bool link = is_link_at(dir, part);
      ::close(dir);
      if (link && linked != nullptr) *linked = walked;
      errno = link ? ELOOP : err;
      return -1;
    }
    ::close(dir);
    // The parent is closed only after its child is open, so the walk ends up owning one
    // descriptor, which passes to the caller.
    dir = next;
  }
  return dir;
}

}  // namespace

std::optional<fs::path> linked_output_folder(const fs::path& root) {
  for (const char* name : {".tolvar", "output", "release"}) {
    std::error_code ec;
    // A missing folder yields a not-found status, so it does not count as a link.
    if (fs::is_symlink(fs::symlink_status(root / name, ec))) return root / name;
  }
  return std::nullopt;
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  // Without this test a self-move would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

void set_write_root(const fs::path& root) {
  const std::lock_guard lock(root_mutex);
  root_path = absolute_normal(root);
}

void clear_write_root() noexcept {
  const std::lock_guard lock(root_mutex);
  root_path.reset();
}

std::optional<fs::path> write_root() {
  const std::lock_guard lock(root_mutex);
  return root_path;
}

OpenFolder open_target_folder(const fs::path& target) {
  const fs::path absolute = absolute_normal(target);
  const fs::path parent = absolute.parent_path();
  const std::optional<fs::path> root = write_root();
  const std::optional<fs::path> relative = root ? below(*root, absolute) : std::nullopt;
  if (!relative) {
    // Outside the root, links in the folder path are followed.
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      throw Error(fmt::format("could not write {}", target.string()),
                  {fmt::format("opening its folder: {}", std::strerror(errno))});
    }
    return OpenFolder(fd);
  }
  fs::path linked;
  const int fd = open_folder_below(*root, relative->parent_path(), &linked);
  if (fd < 0) {
    // `linked` is filled only when a link stopped the walk; other failures leave it empty and are
    // reported through errno.
    if (!linked.empty()) {
      throw Error(fmt::format("refusing to write {}", target.string()),
                  {fmt::format("{} is a symbolic link; tolvar writes only inside the project's own folders", linked.string())});
    }
    throw Error(fmt::format("could not write {}", target.string()),
                {fmt::format("opening its folder: {}", std::strerror(errno))});
  }
  return OpenFolder(fd);
}

int open_for_append(const fs::path& target, mode_t mode) noexcept {
  const fs::path absolute = absolute_normal(target);
  const std::optional<fs::path> root = write_root();
  const std::optional<fs::path> relative = root ? below(*root, absolute) : std::nullopt;
  // O_NOFOLLOW makes a link at the target itself fail, outside the root too.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  if (!relative) return ::open(absolute.c_str(), kFlags, mode);
  const int dir = open_folder_below(*root, relative->parent_path(), nullptr);
  if (dir < 0) return -1;
  const int fd = ::openat(dir, absolute.filename().c_str(), kFlags, mode);
  // Keeps the result of openat for the caller, as close may change errno.
  const int err = errno;
  ::close(dir);
  errno = err;
  return fd;
}

}  // namespace tolvar
