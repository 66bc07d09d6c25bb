#pragma once

// Staging of the embedded corpus under the home directory: retrieval reads
// documents from disk, so each start makes sure an up-to-date copy exists
// and points TOLVAR_KNOWLEDGE_DIR at it. Fail-open: problems are logged and
// the program carries on without the corpus.

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/knowledge/bundle.hpp"

namespace tolvar::app::knowledge {

inline constexpr std::string_view kLogTarget = "tolvar::knowledge_bundle";
inline constexpr std::string_view kMarkerName = ".tolvar-knowledge-version";

// "tolvar=<version> files=<count>".
std::string version_stamp(std::uint64_t file_count);

// Makes `staged_dir` hold `tree` with a marker equal to `stamp`: nothing is
// written when the marker already matches; otherwise the directory is
// replaced whole, the marker written last. Returns true when the staged
// directory is usable afterwards.
bool stage_tree(const BundleDir& tree, const std::filesystem::path& staged_dir, const std::string& stamp);

// The start-up step: stages the embedded tree into `.tolvar/knowledge` under
// the home directory and sets TOLVAR_KNOWLEDGE_DIR when it is unset, and
// offers the index built with the program to the process's index builds.
void ensure_staged();

}  // namespace tolvar::app::knowledge
