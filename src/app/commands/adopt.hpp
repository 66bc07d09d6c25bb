#pragma once

// `tolvar adopt`: takes an existing repository into use (brownfield), prints
// what the adoption scan found in the interface language, and changes
// nothing in the project's own source.

#include <filesystem>
#include <iosfwd>
#include <optional>

#include "agent/adopt/adopt_record.hpp"
#include "agent/adopt/scan.hpp"

namespace tolvar::app::commands {

using agent::adopt::adopt_project;
using agent::adopt::AdoptReport;
using agent::adopt::DetectedCommand;
using agent::adopt::is_adopted;

struct AdoptOptions {
  std::optional<std::filesystem::path> path;          // positional
  std::optional<std::filesystem::path> project_root;  // wins over `path`
};

// Resolves the workspace, runs the scan once and prints the report. Throws
// `Error` only when no root can be resolved.
void run_adopt(const AdoptOptions& options, std::ostream& out);

}  // namespace tolvar::app::commands
