/*
 * Finds a project's git dir by looking first at GIT_DIR, then at what `.git` in the root is, and
 * resolves it to a real path. Each way ends in with_common, which checks the git dir and adds the
 * shared one, so a result is returned only when both were found on disk.
 */
#include "host/user_git.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be read gives an empty text, which callers treat as "names
// nothing".
std::string first_line_of(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return std::string(text::trim(line));
}

// A path that does not resolve is still returned, tidied by text alone; the folder checks in
// with_common decide about it.
fs::path resolved_against(const fs::path& path, const fs::path& against) {
  const fs::path whole = path.is_absolute() ? path : against / path;
  std::error_code ec;
  fs::path real = fs::canonical(whole, ec);
  return ec ? whole.lexically_normal() : real;
}

bool is_user_git_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<UserGitDirs> with_common(UserGitDirs dirs) {
  if (!is_user_git_folder(dirs.git_dir) || !fs::exists(dirs.git_dir / "HEAD")) return std::nullopt;
  const std::optional<std::string> common_env = env::get("GIT_COMMON_DIR");
  if (dirs.reach == UserGitDirs::Reach::Environment && common_env && !common_env->empty()) {
    dirs.common_dir = resolved_against(*common_env, fs::current_path());
  } else if (const std::string named = first_line_of(dirs.git_dir / "commondir"); !named.empty()) {
    // A linked worktree's git dir /r/.git/worktrees/w whose `commondir` says "../.." gets /r/.git.
    dirs.common_dir = resolved_against(named, dirs.git_dir);
  } else {
    dirs.common_dir = dirs.git_dir;
  }
  if (!is_user_git_folder(dirs.common_dir / "objects")) return std::nullopt;
  return dirs;
}

}  // namespace

std::optional<UserGitDirs> find_user_git(const fs::path& root) {
  UserGitDirs dirs;
  // A GIT_DIR that is set decides alone: if it leads to no repository, `.git` is not tried.
  if (const std::optional<std::string> named = env::get("GIT_DIR"); named && !named->empty()) {
    // git reads it against the directory it runs in; a base runs in the root.
    dirs.reach = UserGitDirs::Reach::Environment;
    dirs.git_dir = resolved_against(*named, root);
    return with_common(std::move(dirs));
  }
  const fs::path dot_git = root / ".git";
  struct stat info {};
  if (::lstat(dot_git.c_str(), &info) != 0) return std::nullopt;
  if (S_ISDIR(info.st_mode)) {
    dirs.reach = UserGitDirs::Reach::Folder;
    dirs.git_dir = resolved_against(dot_git, root);
    return with_common(std::move(dirs));
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  const std::string line = first_line_of(dot_git);
  constexpr std::string_view kPrefix = "gitdir:";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  dirs.reach = UserGitDirs::Reach::GitFile;
  dirs.git_dir = resolved_against(std::string(text::trim(std::string_view(line).substr(kPrefix.size()))), root);
  return with_common(std::move(dirs));
}

}  // namespace tolvar::host
