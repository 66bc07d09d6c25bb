#pragma once

// A made-up environment for the UI's services: only the variables listed are
// set, so no test depends on the process's own.

#include <map>
#include <string>

#include "tui/services/env_reader.hpp"

namespace tolvar::tui::testing {

using EnvMap = std::map<std::string, std::string>;

inline EnvReader env_of(EnvMap vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace tolvar::tui::testing
