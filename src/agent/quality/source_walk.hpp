#pragma once

// The one answer to "was real code written?": the files under a project
// whose extension names a source language and which hold a line of code
// outside comments (see source_scan.hpp). Build output, dependencies and
// hidden directories are never entered. Every directory is read in byte
// order of its names, so the list, its caps and everything built from it
// are the same on every machine and file system. Paths are the start
// directory joined with the names on the way down, depth first.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tolvar::agent::quality {

// Appends the real source files under `dir`, whose depth is `depth` (callers
// pass 0). Nothing is read deeper than 16 levels, and no directory is opened
// once `out` holds more than 600 paths (the directory being read is still
// listed to its end). Symbolic links, unreadable entries and files that are
// not well-formed UTF-8 are passed over. Never fails.
void walk_real_source_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out,
                            std::size_t depth);

// The real source files under `root`; empty when there are none or the root
// cannot be read. Style sheets are among them: the content scans read those too.
std::vector<std::filesystem::path> real_source_files(const std::filesystem::path& root);

// What a real source file is to the project, told by its name: a style sheet
// or design-token file (never the project's code, however much a model wrote
// of it), a page, or code (a server, handler, script or test).
enum class SourceRole : std::uint8_t { Style, Page, Code };
SourceRole source_role(const std::filesystem::path& file);

// The real source files that are the project's own code: the real source
// files without style sheets and design-token files. tolvar's outputs and
// the operations files it generates are never among them. This is what
// "was the project's code written?" counts, at every stop and gate.
std::vector<std::filesystem::path> project_code_files(const std::filesystem::path& root);

// Appends the design-token files under `dir` (callers pass depth 0): files
// named "design-tokens.css" or "design-tokens.json" in any ASCII case, found
// down to depth 6, in `output` too but not in other build, dependency or
// hidden directories; no directory is read once more than 7 were found.
void find_design_token_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out,
                             std::size_t depth);

}  // namespace tolvar::agent::quality
