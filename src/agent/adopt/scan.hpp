#pragma once

// The adopt scan: takes over an existing repository in one pass. It detects
// the stack, commands and dev server, indexes the sources for retrieval,
// derives a baseline API contract from the routes the backend serves (the
// frontend's calls that no route answers are listed as gaps), writes the
// boundary brief and finally the adoption record. Every step fails open: a
// step that cannot be done becomes a note and the scan goes on.

#include <filesystem>
#include <functional>
#include <string_view>

#include "agent/adopt/adopt_record.hpp"

namespace tolvar::agent::adopt {

// Files larger than this are never read.
inline constexpr std::uintmax_t kMaxSourceFileBytes = 524288;

struct AdoptScanOptions {
  // Files (project-relative, "/" separators) that are not the project's own
  // source, such as documents tolvar itself copied in: never indexed.
  std::function<bool(std::string_view relative)> not_project_source;
};

// Runs the scan on `root` and returns the completed report (its last
// artifact is the record itself when that was written). Never fails.
AdoptReport adopt_project(const std::filesystem::path& root, const AdoptScanOptions& options = {});

}  // namespace tolvar::agent::adopt
