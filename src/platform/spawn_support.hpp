#pragma once

// What both ways of starting a child share: the environment and argument
// vectors as the exec calls want them. Not an interface of its own.

#include <string>
#include <utility>
#include <vector>

namespace tolvar::platform::spawn_detail {

// Our environment with `changes` applied in order: a non-empty value sets the
// variable, an empty value removes it. With `cwd` (absolute), PWD names it
// before the changes apply, as a shell's `cd` leaves it: programs take their
// project folder from PWD (OpenCode judges which paths lie outside the project
// by it), and ours would name the folder tolvar was started in.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes,
                                           const std::string& cwd = {});

// Pointers into `texts`, ending with a null pointer.
std::vector<char*> c_pointers(std::vector<std::string>& texts);

}  // namespace tolvar::platform::spawn_detail
