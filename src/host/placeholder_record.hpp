#pragma once

// The stand-ins a floor makes for absent governance files (empty
// placeholders, and the folders made for them), shared by every floor of the
// same folder, in this process or another, whoever started it and with
// whatever HOME:
// - Each floor that uses a stand-in holds a shared mark on it
//   (platform/shared_mark.hpp), set on a placeholder before it appears at
//   its path and on a folder before anyone may look at it. Another floor
//   that finds a marked stand-in shares it instead of taking it for the
//   user's file, and the last holder alone removes it, so no floor's finish
//   takes away what another still counts as tolvar's.
// - Each is recorded on disk too, before it is made or shared: a tolvar that
//   ends without removing them (a kill, a crash) leaves a record whose lock
//   nobody holds, and a later start removes what it lists that no floor
//   holds, each file only while it is still the very placeholder made (same
//   file, still empty or "{}"), each folder only while empty. A user's own
//   file is never taken.
//
// The record of a process is ~/.tolvar/placeholders/<pid>-<time>.list,
// flock-held for as long as the process lives.

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>

#include "platform/fd.hpp"

namespace tolvar::host {

// A stand-in this floor holds: the file or folder it is, and the descriptor
// its mark is held through.
struct HeldStandIn {
  struct stat made {};
  platform::UniqueFd fd;
};

// Makes the placeholder file `path` holding `content`, marked and recorded
// before it appears there; nothing where `path` exists or the folder cannot
// hold it.
std::optional<HeldStandIn> make_recorded_placeholder(const std::filesystem::path& path, std::string_view content);
// Makes the folder `path`, recorded before and marked before anyone looks.
std::optional<HeldStandIn> make_recorded_folder(const std::filesystem::path& path);
// Shares the stand-in another floor holds at `path`, recorded as this
// process's too; nothing where `path` is no such stand-in now.
std::optional<HeldStandIn> share_held_placeholder(const std::filesystem::path& path);
std::optional<HeldStandIn> share_held_folder(const std::filesystem::path& path);

// Lets go of a stand-in: removes it where no other floor holds it and it is
// still the one held (a placeholder still untouched, a folder empty); left
// as it is otherwise. False only where a removal it should make failed.
bool let_go_of(const std::filesystem::path& path, HeldStandIn held, bool folder) noexcept;

// Removes what the records of ended processes list that no floor holds.
void remove_ended_placeholders();

// Whether `path` is, untouched, a placeholder file or a made folder that a
// floor holds or a record lists: this process's, another live tolvar's or
// an ended one's whose record is not yet cleared. Such a file is never the
// user's, in a snapshot or a restore.
bool is_recorded_placeholder(const std::filesystem::path& path);
bool is_recorded_made_folder(const std::filesystem::path& path);

// Whether the regular file `info` describes reads as a placeholder: empty, or "{}".
bool reads_as_placeholder(const std::filesystem::path& path, const struct stat& info);

}  // namespace tolvar::host
