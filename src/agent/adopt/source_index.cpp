#include "agent/adopt/source_index.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/regular_file.hpp"
#include "knowledge/index_file.hpp"
#include "platform/fd.hpp"

namespace tolvar::agent::adopt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStateDir = ".tolvar";
constexpr std::string_view kIndexDir = "project-source-index";
constexpr std::string_view kIndexFile = "source.bin";

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Why `name` under `dir` could not be opened: a symbolic link is named as
// such, since the kernel's own word for it ("too many levels") misleads.
std::string open_failure(int dir, std::string_view name, int error) {
  struct stat info {};
  if (::fstatat(dir, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
    return std::string(name) + " is a symbolic link; not followed";
  return std::string(name) + ": " + errno_text(error);
}

// Opens the directory `name` under `parent`, creating it when missing,
// without following a symbolic link. On failure, `failure` says why.
platform::UniqueFd open_or_create_dir(int parent, std::string_view name, std::string& failure) {
  const std::string entry(name);
  if (::mkdirat(parent, entry.c_str(), 0777) != 0 && errno != EEXIST) {
    failure = entry + ": " + errno_text(errno);
    return {};
  }
  platform::UniqueFd dir(::openat(parent, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) failure = open_failure(parent, name, errno);
  return dir;
}

// Replaces the content of the regular file `name` under `dir`; a link, FIFO
// or any other kind of entry is refused. Empty on success.
std::string write_regular_file_at(int dir, std::string_view name, std::string_view content) {
  const std::string entry(name);
  // O_NONBLOCK: a FIFO planted under the name must not block the write.
  platform::UniqueFd file(
      ::openat(dir, entry.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (!file) return open_failure(dir, name, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return entry + ": " + errno_text(errno);
  if (!S_ISREG(info.st_mode)) return entry + " is not a regular file";
  if (::ftruncate(file.get(), 0) != 0) return entry + ": " + errno_text(errno);
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = platform::write_some(file.get(), content.substr(written));
    if (n < 0) return entry + ": " + errno_text(errno);
    written += static_cast<std::size_t>(n);
  }
  if (::close(file.release()) != 0) return entry + ": " + errno_text(errno);
  return {};
}

}  // namespace

fs::path source_index_path(const fs::path& root) { return root / kStateDir / kIndexDir / kIndexFile; }

std::optional<knowledge::Bm25Index> load_source_index(const fs::path& root) {
  const files::RegularFileRead read = files::read_regular_file(source_index_path(root), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return knowledge::decode_bm25_index(read.bytes);
}

std::optional<std::string> save_source_index(const fs::path& root, const knowledge::Bm25Index& index) {
  std::string failure;
  platform::UniqueFd root_dir(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_dir) return "create index dir: " + errno_text(errno);
  const platform::UniqueFd state_dir = open_or_create_dir(root_dir.get(), kStateDir, failure);
  if (!state_dir) return "create index dir: " + failure;
  const platform::UniqueFd index_dir = open_or_create_dir(state_dir.get(), kIndexDir, failure);
  if (!index_dir) return "create index dir: " + failure;

  std::string content;
  try {
    content = knowledge::encode_bm25_index(index);
  } catch (const std::exception& error) {
    return std::string("serialise index: ") + error.what();
  }
  failure = write_regular_file_at(index_dir.get(), kIndexFile, content);
  if (!failure.empty()) return "write index: " + failure;
  return std::nullopt;
}

}  // namespace tolvar::agent::adopt
