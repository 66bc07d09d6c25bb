/*
 * Finds the path to register for hooks: the running executable from /proc, swapped for the front
 * beside it when there is one.
 */
#include "app/program_path.hpp"

#include <unistd.h>

#include "core/text.hpp"

namespace tolvar::app {
namespace fs = std::filesystem;

std::optional<fs::path> running_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

fs::path front_for(const fs::path& executable) {
  if (executable.filename() != kCoreName) return executable;
  const fs::path front = executable.parent_path() / kFrontName;
  std::error_code ec;
  // access alone would accept a directory too, since for one X_OK means that it can be searched.
  if (fs::is_regular_file(front, ec) && ::access(front.c_str(), X_OK) == 0) return front;
  return executable;
}

std::optional<fs::path> program_path() {
  std::optional<fs::path> exe = running_executable();
  if (!exe) return std::nullopt;
  return front_for(*exe);
}

std::string path_text(const fs::path& path) { return text::decode_utf8_lossy(path.native()); }

}  // namespace tolvar::app
