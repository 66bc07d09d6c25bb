#pragma once

// Why an app that was started for a proof did not answer, in its own words:
// the line of its output that names the error (node's "Error: Cannot find
// module 'morgan'", Python's "ModuleNotFoundError: …"), never a guess about
// what else may be on the machine.

#include <string>
#include <vector>

namespace tolvar::agent::proof {

// The first line of `lines` that names an error, else the last line with
// text in it that is not the package manager's own chatter or a stack frame;
// empty when the app printed nothing of use.
std::string app_error_line(const std::vector<std::string>& lines);

}  // namespace tolvar::agent::proof
