#pragma once

#include <string>

#include "agent/pipeline/agent_runner.hpp"

namespace tolvar::agent::quality {

// The run's slug: the configured one, else the project directory's name, else
// "project"; always sanitized into one safe file-name component.
std::string resolve_slug(const pipeline::AgentRunner& runner);

}  // namespace tolvar::agent::quality
