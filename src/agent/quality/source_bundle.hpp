#pragma once

// The real source files of a workspace as one bounded text that review
// prompts quote: each file opened by "\n// ===== <path> =====\n" (the path
// relative to the root, with forward slashes), files in the walker's order,
// texts cut at a character boundary once the byte limit is reached.

#include <cstddef>
#include <filesystem>
#include <string>

namespace tolvar::agent::quality {

// Empty when there is no real source file. A header is always written whole,
// so the text may pass `limit_bytes` by at most one header; file text never
// does. A file that is no longer readable UTF-8 is left out, header and all.
std::string bundle_sources_for_review(const std::filesystem::path& root, std::size_t limit_bytes);

// How prompts name a source file: relative to `root` when it lies under it,
// else the whole path; invalid UTF-8 replaced, every "\" turned into "/".
std::string source_display_path(const std::filesystem::path& file, const std::filesystem::path& root);

}  // namespace tolvar::agent::quality
