#pragma once

// What the delivery phase leaves behind in every run, with or without a base:
// the compliance mapping, the delivery notes (a placeholder recipe only where
// the worker wrote none) and, under `release/`, the proof pack with its
// manifest. The artefacts with evidence value get one audit row each
// (actor "tolvar/agent.delivery").

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/state/run_context.hpp"

namespace tolvar::agent::quality {

// The placeholder recipe for `slug`: the recipe's headings, no final line feed.
std::string delivery_notes_template(std::string_view slug);

std::filesystem::path delivery_notes_path(const std::filesystem::path& root, std::string_view slug);

// Writes the artefacts and returns their paths in this order: compliance
// mapping (when there was evidence to map), delivery notes (when a regular
// file is there afterwards), proof pack, manifest. Throws `Error` when
// `release/` cannot be created or the pack or its manifest cannot be written;
// what was written before stays on disk.
std::vector<std::filesystem::path> write_delivery_artifacts(
    const state::RunContext& run, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tolvar::agent::quality
