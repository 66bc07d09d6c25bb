#pragma once

// tolvar's own git for the session repositories and their import: the
// settings that run programs overridden as for every git tolvar runs
// (project_git.hpp), off the floor, since it writes the user's git dirs
// wherever they are, and with a deadline; plus the small file steps the
// session repository is made of.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvar::host {

struct SessionGitRun {
  bool ok = false;  // ran and exited 0
  int exit_code = -1;
  std::string out;
  std::string err;
  std::optional<std::string> text() const { return ok ? std::optional<std::string>(out) : std::nullopt; }
};

// `git <args>` in `root`, read whole; with `input` (a file) as its standard input.
SessionGitRun session_git(const std::filesystem::path& root, std::vector<std::string> args,
                          const std::filesystem::path& input = {});

bool read_whole_file(const std::filesystem::path& path, std::string& text);
// Written whole to a temporary beside it, synced, then renamed in place.
bool write_whole_file(const std::filesystem::path& path, const std::string& text);

}  // namespace tolvar::host
