#pragma once

// The files of one session repository on disk, shared by its making
// (session_repository.cpp) and its import (session_import.cpp):
//
//   <folder>/lock          flock-held by the owning process while it lives
//   <folder>/record.json   the project, the user's git dirs, HEAD and the
//                          index as they were; written last, so a folder
//                          without it was never a session
//   <folder>/start-refs    the user's refs at the start ("<object> <ref>")
//   <folder>/config        the configuration the session started with
//   <folder>/dotgit        a `.git` file naming the repository (GitFile reach)
//   <folder>/repo/         the session repository itself

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "host/session_repository.hpp"
#include "host/user_git.hpp"
#include "platform/fd.hpp"

namespace tolvar::host {

class SessionRecord {
 public:
  std::filesystem::path folder;
  std::filesystem::path root;
  UserGitDirs user;
  std::string id;
  std::string head;  // the user's HEAD file as it was
  // The user's index as it was, to tell whether the user changed it since.
  struct IndexMark {
    bool present = false;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t inode = 0;
    bool operator==(const IndexMark&) const = default;
  };
  IndexMark index;
  platform::UniqueFd lock;

  std::filesystem::path repo() const { return folder / "repo"; }
  std::filesystem::path start_refs() const { return folder / "start-refs"; }
  std::filesystem::path config_copy() const { return folder / "config"; }
  std::filesystem::path dotgit() const { return folder / "dotgit"; }
  std::filesystem::path record_file() const { return folder / "record.json"; }
  std::filesystem::path lock_file() const { return folder / "lock"; }
  // Where the floor shows the user's objects: a folder of the project's,
  // kept after the session (empty outside a floor), so a clone made during
  // the session that copied the alternate still finds a folder there.
  std::filesystem::path user_objects() const { return folder.parent_path() / "user-objects"; }
};

SessionRecord::IndexMark index_mark(const std::filesystem::path& index);

// The session repository's alternates: where the floor shows the user's
// objects (first), and where they are outside it, for tolvar's own git
// (second; under the floor's `.git` this names the session's own store,
// which git skips).
std::string session_alternates(const SessionRecord& record);

// "<object> <ref>" lines as a map.
std::map<std::string, std::string> parse_ref_lines(const std::string& text);

// Imports the session into the user's repository (see session_repository.hpp).
// With `turn` the session lives on: once its refs are in, the refs and HEAD
// of the session repository and the user's index become the record's
// starting point (written to its files), so the next import tells and
// moves only what came after.
ImportReport import_session(SessionRecord& record, bool turn = false);

// The record's fields as written to record.json.
bool write_record(const SessionRecord& record);

// Removes the session's folder: the record first, so a kill meanwhile leaves
// a folder the next start only removes; the lock last.
void remove_session_folder(const SessionRecord& record);

}  // namespace tolvar::host
