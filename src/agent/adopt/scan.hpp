#pragma once

// The adopt scan: takes over an existing repository in one pass. It detects
// the stack, commands and dev server, indexes the sources for retrieval,
// derives a baseline API contract from the routes the backend serves (the
// frontend's calls that no route answers are listed as gaps), writes the
// boundary brief and finally the adoption record. Every step fails open: a
// step that cannot be done becomes a note and the scan goes on.

#include <filesystem>
#include <cstddef>
#include <functional>
#include <optional>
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

// After a change to an adopted project: the adopted contract derived again
// from the routes the backend serves now, so a route the change added is
// proven with the rest. Only a contract adoption wrote (or none) is replaced;
// a contract of the project's own documents is left alone. The number of
// endpoints written; none when the project is not adopted, the contract is
// not the adopted one, no route is served, or the write failed.
std::optional<std::size_t> refresh_adopted_contract(const std::filesystem::path& root);

}  // namespace tolvar::agent::adopt
