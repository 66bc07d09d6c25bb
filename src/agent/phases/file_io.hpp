#pragma once

// The plain file operations of the phase writers.

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvar::agent::phases {

// The file's bytes; empty when it is absent or cannot be read.
std::string read_or_empty(const std::filesystem::path& path);

// Creates or truncates `path` and writes `content`. Throws `Error` naming the path.
void write_plain(const std::filesystem::path& path, std::string_view content);

// Creates `dir` with its missing parents. Throws `Error` naming the directory.
void create_dirs(const std::filesystem::path& dir);

// Appends one line (text plus "\n") in a single write, creating the file.
// Returns false when the file cannot be opened or written.
bool append_line(const std::filesystem::path& path, std::string_view line);

}  // namespace tolvar::agent::phases
