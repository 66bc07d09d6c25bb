#pragma once

// The knowledge corpus carried inside the program: a read-only directory tree
// built from the repository's `knowledge/` folder at build time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "knowledge/index_build.hpp"

namespace tolvar::app::knowledge {

struct BundleFile {
  std::string path;           // relative to the tree's root, "/" between components
  std::string_view contents;  // the bytes as they were at build time
};

struct BundleDir {
  std::string path;  // relative to the tree's root; empty for the root
  // Sorted by name in byte order, files and directories mixed.
  std::vector<std::variant<BundleFile, BundleDir>> entries;
};

// Builds a tree from a ustar/pax archive image (as `cmake -E tar` writes it).
// The bytes must outlive the tree. Throws `Error` on a malformed archive.
BundleDir tree_from_tar(std::string_view archive);

// The embedded tree, built once from the archive linked into the program.
const BundleDir& embedded_knowledge_tree();

// The corpus part's keyword index built with the program over the files of
// the embedded tree, with their signature.
tolvar::knowledge::PrebuiltCorpusIndex embedded_corpus_index();

// The number of files in `dir` and every directory below it.
std::uint64_t bundle_file_count(const BundleDir& dir);

// Writes the files of `dir` into `target` (which should exist), then creates
// each subdirectory (with missing ancestors) and recurses into it. Names that
// begin with "." are skipped with everything under them. Stops at the first
// I/O error and returns it; what was written stays.
std::error_code extract_bundle_dir(const BundleDir& dir, const std::filesystem::path& target);

}  // namespace tolvar::app::knowledge
