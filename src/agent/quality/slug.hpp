#pragma once

#include <string>

#include "agent/state/run_context.hpp"

namespace tolvar::agent::quality {

// The run's slug: the configured one, else the project directory's name, else
// "project"; always sanitized into one safe file-name component.
std::string resolve_slug(const state::RunContext& runner);

}  // namespace tolvar::agent::quality
