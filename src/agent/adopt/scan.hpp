#pragma once

// The adopt scan: takes over an existing repository in one pass. It detects
// the stack, commands and dev server, indexes the sources for retrieval,
// derives a baseline API contract from the frontend's calls, writes the
// boundary brief and finally the adoption record. Every step fails open: a
// step that cannot be done becomes a note and the scan goes on.

#include <filesystem>

#include "agent/adopt/adopt_record.hpp"

namespace tolvar::agent::adopt {

// Files larger than this are never read.
inline constexpr std::uintmax_t kMaxSourceFileBytes = 524288;

// Runs the scan on `root` and returns the completed report (its last
// artifact is the record itself when that was written). Never fails.
AdoptReport adopt_project(const std::filesystem::path& root);

}  // namespace tolvar::agent::adopt
