#pragma once

// The project folder this process writes in. A repository may carry
// symbolic links at the paths tolvar writes (its output folder, its
// workspace, a report's name): below the write root every write opens the
// folders on its way one by one without following a link, so such a link
// is refused or replaced and never written through.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace tolvar {

// Sets the write root (made absolute and lexically normal). The root itself
// may be reached through links; only what lies below it is checked.
void set_write_root(const std::filesystem::path& root);
void clear_write_root() noexcept;
std::optional<std::filesystem::path> write_root();

// The first of the folders tolvar writes its own files in (`.tolvar`,
// `output`, `release`) that is a symbolic link in `root`, if any: a command
// refuses such a project before it writes anything.
std::optional<std::filesystem::path> linked_output_folder(const std::filesystem::path& root);

// An open folder descriptor, closed when dropped.
class OpenFolder {
 public:
  OpenFolder() = default;
  explicit OpenFolder(int fd) noexcept : fd_(fd) {}
  OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();
  int fd() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

// The folder `target` goes in, opened for writing entries into it. Below the
// write root each folder on the way is opened without following a link;
// elsewhere the path is opened as it reads. Throws `Error` naming the target
// and, for a link, the linked folder.
OpenFolder open_target_folder(const std::filesystem::path& target);

// Opens `target` for appending, created with `mode` when missing, never
// through a link (neither a folder on the way below the write root nor the
// target itself). Returns the descriptor, which the caller closes, or -1
// with errno set.
int open_for_append(const std::filesystem::path& target, mode_t mode) noexcept;

}  // namespace tolvar
