#pragma once

// Which of a project's files the adopt scan reads: a bounded walk that never
// follows a link, never enters dependency, build-output, cache or version
// control directories, and keeps only files with a source extension.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvar::agent::adopt {

inline constexpr std::uint64_t kDefaultAdoptMaxFiles = 4000;
// Directories down to this many levels below the root are listed.
inline constexpr unsigned kMaxWalkDepth = 8;

// The file limit from a value of `TOLVAR_ADOPT_MAX_FILES`: an unsigned
// decimal ("+" allowed, nothing else), 0 meaning no limit; anything else,
// or unset, the default.
std::uint64_t parse_adopt_file_limit(std::optional<std::string_view> value);

// As above, reading the environment.
std::uint64_t adopt_file_limit();

// Whether the directory name is one the walk never enters.
bool is_skipped_dir_name(std::string_view name);

// Whether a file name has one of the indexable extensions (the text after
// its last ".", ASCII lower-cased; a name whose only "." leads has none).
bool has_indexable_extension(std::string_view file_name);

// Appends the indexable files under `dir` (at `depth` below the root) to
// `list`, entries taken in byte order of their names, until `list` holds
// `limit` paths (0: no limit). Links are neither followed nor collected; a
// directory that cannot be listed adds nothing.
void collect_source_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& list,
                          unsigned depth, std::uint64_t limit);

}  // namespace tolvar::agent::adopt
