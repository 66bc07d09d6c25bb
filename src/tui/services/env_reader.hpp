#pragma once

// How the UI's services see the environment: a function from a variable's
// name to its value, so each service can be asked about any environment
// without touching the process's own.

#include <functional>
#include <optional>
#include <string>

namespace tolvar::tui {

// One variable's value; nothing when it is unset or not valid UTF-8.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The process environment, read afresh at every call.
EnvReader process_env();

}  // namespace tolvar::tui
