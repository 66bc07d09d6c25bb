#pragma once

// The keyword index over an adopted project's own sources, kept in
// `.tolvar/project-source-index/source.bin` in the same stored form as the
// knowledge index. The adopt scan writes it; the runner reads it to quote the
// existing code that bears on a requirement.

#include <filesystem>
#include <optional>
#include <string>

#include "knowledge/index_records.hpp"

namespace tolvar::agent::adopt {

// `<root>/.tolvar/project-source-index/source.bin`.
std::filesystem::path source_index_path(const std::filesystem::path& root);

// The stored index, read afresh; none when the file is missing, unreadable,
// not a regular file, or not a valid index. Never fails and reports nothing.
std::optional<knowledge::Bm25Index> load_source_index(const std::filesystem::path& root);

// Writes `index` whole to `source.bin`, creating `.tolvar` and its
// `project-source-index` directory when missing. The project may come from
// anyone, so no symbolic link is followed on the way: a linked `.tolvar`,
// directory or `source.bin` refuses the write and leaves the link's target
// untouched. Nothing on success; otherwise the message for the scan's note:
// "create index dir: <error>", "serialise index: <error>" or
// "write index: <error>". Never throws.
std::optional<std::string> save_source_index(const std::filesystem::path& root, const knowledge::Bm25Index& index);

}  // namespace tolvar::agent::adopt
