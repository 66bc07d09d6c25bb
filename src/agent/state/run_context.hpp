#pragma once

// What every layer below the drivers needs to know about a run: where it
// works, what it builds, on which base and by which rules. The pipeline
// runner extends this record with its runtime and events, so a writer or
// checker takes the context without depending on the runner.

#include <filesystem>
#include <memory>
#include <string>

#include "agent/state/run_rules.hpp"

namespace tolvar::agent::state {

struct RunContext {
  std::filesystem::path project_root;
  std::string slug;         // as configured; may be empty (read through resolve_slug)
  std::string requirement;  // what the run builds
  std::string backend;      // base id such as "claude-code"; may be empty
  std::string design_system{};  // the user's `/design` choice; empty when none
  std::string seed_template{};  // the user's `/template` choice; empty when none
  // The policy and allow rules the run is judged by, read once (through
  // `run_rules`); every copy of the context shares them, so the whole run
  // sees one reading.
  std::shared_ptr<RunRules> rules = std::make_shared<RunRules>();
};

}  // namespace tolvar::agent::state
