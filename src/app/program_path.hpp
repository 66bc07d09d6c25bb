#pragma once

// The program as the hooks must call it. A release build has two
// executables in one folder: `tolvar`, the small front that answers `hook`
// itself at about the cost of a bare process start, and `tolvar-core`, the
// whole program, which the front replaces itself with for every other
// command. So while `install` runs, the running executable is `tolvar-core`,
// yet every registered hook must name the front beside it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::app {

inline constexpr std::string_view kFrontName = "tolvar";
inline constexpr std::string_view kCoreName = "tolvar-core";

// The running executable (/proc/self/exe read as a link); none when it
// cannot be read.
std::optional<std::filesystem::path> running_executable();

// The front that stands for `executable`: when its file name is
// `tolvar-core` and an executable regular file `tolvar` lies beside it, that
// file; else `executable` itself.
std::filesystem::path front_for(const std::filesystem::path& executable);

// The program the hooks call: front_for(running_executable()); none when the
// running executable cannot be read.
std::optional<std::filesystem::path> program_path();

// A path as text, any part that is not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tolvar::app
