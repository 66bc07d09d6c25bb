#pragma once

// The placeholders a floor makes for absent governance files (and the
// folders made for them), recorded on disk before they are made: a tolvar
// that ends without removing them (a kill, a crash) leaves a record whose
// lock nobody holds, and any later start removes what it lists, each file
// only while it is still the very placeholder made (same file, still empty
// or "{}"), each folder only while empty. A user's own file is never taken.
//
// The record of a process is ~/.tolvar/placeholders/<pid>-<time>.list,
// flock-held for as long as the process lives.

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace tolvar::host {

// Before a folder or a placeholder file is made at `path`.
void record_folder_to_make(const std::filesystem::path& path);
// Once the folder is made: the folder it is.
void record_folder_made(const std::filesystem::path& path, const struct stat& made);
// Makes the placeholder file `path` holding `content`, recorded before it
// appears there and once made; nothing where `path` exists or the folder
// cannot hold it.
std::optional<struct stat> make_recorded_placeholder(const std::filesystem::path& path, std::string_view content);
// Once the placeholder is made: the file it is (its inode numbers may be
// reused by a later file, its change time in nanoseconds tells them apart).
void record_placeholder_made(const std::filesystem::path& path, const struct stat& made);

// Removes what the records of ended processes list.
void remove_ended_placeholders();

// Whether `path` is, untouched, a placeholder file or a made folder that a
// record lists: this process's, another live tolvar's or an ended one's
// whose record is not yet cleared. Such a file is never the user's, in a
// snapshot or a restore.
bool is_recorded_placeholder(const std::filesystem::path& path);
bool is_recorded_made_folder(const std::filesystem::path& path);

}  // namespace tolvar::host
