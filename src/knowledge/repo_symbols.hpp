#pragma once

// Finding declarations in source files line by line with a short ordered list
// of patterns per language (no parser: one line gives at most one symbol),
// and ranking the files by how central they look.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "knowledge/repo_map.hpp"

namespace tolvar::knowledge {

// The symbols of one file's text, in line order (at most 400).
std::vector<RepoSymbol> scan_source_text(std::string_view text, SourceLang lang);

// Sets each file's score, orders its symbols (exported first, then by line)
// and orders the files (highest score first, then by path bytes).
void rank_repo_map(std::vector<RepoMapFile>& files);

// The map of the project built from its sources, in rank order.
std::vector<RepoMapFile> extract_repo_map(const std::filesystem::path& root);

}  // namespace tolvar::knowledge
