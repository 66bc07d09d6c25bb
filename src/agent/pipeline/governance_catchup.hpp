#pragma once

// Governance of the files a base wrote without real-time hooks: after a build
// phase the real source files are scanned under the project's policy, the
// findings go back to the base for one fix turn, and the workspace is scanned
// again (`governance_catch_up`, declared with the other blocks). The scan
// alone is offered read-only to the other drivers.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/state/run_context.hpp"
#include "governance/decision.hpp"
#include "governance/policy.hpp"

namespace tolvar::agent::pipeline {

// A scan stops reading files once it holds this many violation lines.
inline constexpr std::size_t kMaxViolationLines = 25;

// "{path}: {message up to its first '.', trimmed} ({clause})", the path
// relative to `root` when the file lies under it, with "/" separators.
std::string violation_line(const std::filesystem::path& file, const std::filesystem::path& root,
                           const governance::Decision& finding);

// Reads one file's text; none when it cannot be read or is not UTF-8.
using SourceReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;
std::optional<std::string> read_source_text(const std::filesystem::path& file);

// One line per file whose content fires a rule (its first firing rule), in
// list order; at most 25 lines, and no file after the 25th offender is read.
std::vector<std::string> scan_files_for_violations(const std::vector<std::filesystem::path>& files,
                                                   const std::filesystem::path& root,
                                                   const governance::GovernancePolicy& policy,
                                                   bool static_frontend_only,
                                                   const SourceReader& read = read_source_text);

// The workspace's current violation lines over its real source files. Writes
// nothing (the governance context file is left as the runner last wrote it).
std::vector<std::string> governance_scan(const state::RunContext& context);

}  // namespace tolvar::agent::pipeline
