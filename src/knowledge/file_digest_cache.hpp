#pragma once

// The SHA-256 of large files that rarely change (a local model's weights),
// remembered across processes: a digest is kept, with the file's device,
// inode, size and modification time, in a small table file, and is used
// again while all four stay the same. Reading hundreds of megabytes on every
// run would otherwise cost more than the run's own retrieval.

#include <filesystem>
#include <optional>
#include <string>

namespace tolvar::knowledge {

// The digest of `file` (hex). `table` holds the remembered digests; a table
// that is missing, unreadable or damaged only means the file is read, and a
// table that cannot be written is not reported. Nothing when `file` cannot
// be read.
std::optional<std::string> cached_file_digest(const std::filesystem::path& file, const std::filesystem::path& table);

}  // namespace tolvar::knowledge
