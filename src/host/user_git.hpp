#pragma once

// Where the user's repository of a project lives, as git itself finds it
// from the project root: a `.git` folder, a `.git` file naming a git dir
// elsewhere (a linked worktree, a submodule's work tree), or GIT_DIR in our
// environment. Read from the files alone, so it runs nothing.

#include <filesystem>
#include <optional>

namespace tolvar::host {

struct UserGitDirs {
  // How the work tree reaches its git dir.
  enum class Reach { Folder, GitFile, Environment };
  Reach reach = Reach::Folder;
  // The work tree's own git dir: HEAD and the index.
  std::filesystem::path git_dir;
  // Where the objects, refs, configuration, hooks and submodules' git dirs
  // are: the git dir itself, or the one its `commondir` names.
  std::filesystem::path common_dir;
};

// Nothing where the root has no repository git could use (no `.git`, a
// `.git` file that names nothing, a git dir without HEAD).
std::optional<UserGitDirs> find_user_git(const std::filesystem::path& root);

}  // namespace tolvar::host
