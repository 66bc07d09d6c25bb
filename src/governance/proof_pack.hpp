#pragma once

// The proof pack: one zip of a run's documents, audit files, proofs and
// workflow state, with a README.md index as its first entry.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::governance {

// Writes the archive at `archive_path` (created or truncated; its directory
// must exist) and returns the entry names in archive order. Throws
// tolvar::Error when the archive cannot be created or finished. Files reached
// through a symbolic link are packed only when the link resolves inside the
// project root; links inside the pack directories are never followed. Only
// regular files are packed: a FIFO, socket or device is left out, never read.
std::vector<std::string> build_proof_pack(const std::filesystem::path& project_root,
                                          const std::filesystem::path& archive_path, std::string_view slug);

// Appends the regular files under `directory` (links and special files
// skipped, six levels of subdirectories at most) to `out`.
void collect_pack_files(const std::filesystem::path& directory, std::vector<std::filesystem::path>& out,
                        unsigned depth);

// The README.md index text of a pack for `slug` generated at `utc_time`
// ("%Y-%m-%d %H:%M UTC").
std::string proof_pack_index(std::string_view slug, std::string_view utc_time);

// '&' -> "&amp;", '<' -> "&lt;", '>' -> "&gt;"; quotes unchanged.
std::string html_escape(std::string_view text);

}  // namespace tolvar::governance
