#pragma once

// A test's fault hook: a process whose environment names `step` in
// `variable` ends right after that step, at once and with status 86, as a
// kill there would leave things.

#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "core/env.hpp"

namespace tolvar::host {

inline void stop_here_if_asked(const char* variable, std::string_view step) {
  const std::optional<std::string> asked = env::get(variable);
  if (asked && *asked == step) ::_exit(86);
}

}  // namespace tolvar::host
