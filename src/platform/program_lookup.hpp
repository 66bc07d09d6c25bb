#pragma once

// Finding programs: PATH search, the TOLVAR_<NAME>_BIN overrides and the
// well-known per-user install directories that are often missing from PATH.
// Nothing is cached: every call reads the environment and file system afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::platform {

// The home directory used for install directories and base credentials:
// HOME when set and not empty.
std::optional<std::filesystem::path> host_home_dir();

// A regular file (links followed) that we may execute.
bool is_executable_file(const std::filesystem::path& path);

// "TOLVAR_" + the name upper-cased (ASCII) with "-" turned into "_" + "_BIN".
std::string override_variable(std::string_view name);

// The directory joined with `name`, when that is an executable file.
std::optional<std::string> find_in_dir(const std::filesystem::path& dir, std::string_view name);

// The per-user and system install directories searched after PATH, in order.
std::vector<std::filesystem::path> well_known_dirs(std::string_view name);

// The path to start for `name`: a name holding "/" (or "\") unchanged; else
// the override variable when it names an executable file (trimmed); else the
// first hit on PATH (empty pieces skipped); else the first hit in the
// well-known directories; else the name unchanged, so the start fails with
// "not found". Never fails.
std::string resolve_program(std::string_view name);

// A command text cut at runs of Unicode white space; no quoting is understood.
struct ProgramWords {
  std::string program;
  std::vector<std::string> args;
};
ProgramWords split_program_args(std::string_view command);

// The program to start for a word of a command text, searched on PATH only.
struct LocatedProgram {
  std::string program;
  std::vector<std::string> leading_args;
};
LocatedProgram locate_executable(std::string_view name);

// The first executable `name` on PATH, if any.
std::optional<std::string> find_on_path(std::string_view name);

}  // namespace tolvar::platform
