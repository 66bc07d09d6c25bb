#pragma once

// The context of one pipeline run, shared by the runner and the
// continuous-session driver. Only the members the run records need so far.

#include <filesystem>
#include <string>

namespace tolvar::agent::pipeline {

struct AgentRunner {
  std::filesystem::path project_root;
  std::string slug;         // as configured; may be empty (read through resolve_slug)
  std::string requirement;  // what the run builds
  std::string backend;      // base id such as "claude-code"; may be empty
};

}  // namespace tolvar::agent::pipeline
