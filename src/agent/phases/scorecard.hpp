#pragma once

// The delivery scorecard: one self-contained HTML page beside the proof pack
// that a team, a customer or an auditor can open to see the run's quality
// score and verdict, every check of the quality report, whether a compliance
// mapping was produced, which core documents exist and the SHA-256 of the
// pack. Reads the project's files, never writes; every outside text is
// escaped and the page runs no script.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/quality/quality_gate.hpp"

namespace tolvar::agent::phases {

// `output/<slug>-quality-gate.json` read strictly; none when it is not a
// regular file, cannot be read or is not a report.
std::optional<quality::QualityReport> stored_quality_report(const std::filesystem::path& root, std::string_view slug);

// The page for the pack `zip` stamped `stamp`, dated by `now` (UTC). Never fails.
std::string render_delivery_scorecard(const std::filesystem::path& root, std::string_view slug,
                                      std::string_view stamp, const std::filesystem::path& zip,
                                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tolvar::agent::phases
