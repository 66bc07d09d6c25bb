/*
 * Small file helpers that report trouble in different ways: reading falls back to an empty string,
 * creating directories throws, and appending returns false.
 */
#include "agent/phases/file_io.hpp"
#include "core/write_root.hpp"
#include "core/atomic_write.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/error.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;

std::string read_or_empty(const fs::path& path) {
  std::error_code ec;
  // Directories, missing paths and failed status checks end here; the overload with an error code
  // keeps them from throwing.
  if (!fs::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {};
  return content;
}

void write_plain(const fs::path& path, std::string_view content) { write_atomic(path, content); }

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Error("cannot create directory " + dir.string() + ": " + ec.message());
}

bool append_line(const fs::path& path, std::string_view line) {
  // Text and newline are joined in one buffer first, so that a single write can carry the whole
  // record.
  std::string record(line);
  record.push_back('\n');
  const int fd = open_for_append(path, 0644);
  if (fd < 0) return false;
  // O_APPEND with one write keeps concurrent writers from interleaving inside a line.
  const ssize_t written = ::write(fd, record.data(), record.size());
  ::close(fd);
  // A short write counts as failure, just like -1.
  return written == static_cast<ssize_t>(record.size());
}

}  // namespace tolvar::agent::phases
