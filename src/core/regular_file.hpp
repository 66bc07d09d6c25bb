#pragma once

// Reading a file whole without ever blocking on something that merely has a
// file's name: a FIFO, socket or device is opened without waiting, seen for
// what it is on the open descriptor and refused, so a walk over a tree that
// holds one always finishes.

#include <filesystem>
#include <cstddef>
#include <optional>
#include <string>

namespace tolvar::files {

enum class LinkPolicy {
  Follow,  // a symbolic link as the last component is followed
  Refuse,  // a symbolic link as the last component counts as not a regular file
};

enum class ReadOutcome {
  Read,        // a regular file, read to its end
  NotRegular,  // a FIFO, socket, device, directory, or a refused link
  Unreadable,  // missing, not permitted, or failing part-way
  TooLarge,    // a regular file longer than the bound asked for: nothing read
};

// What a scan of a project's files reads of one file at most. A project may
// hold anything (a 2 GiB sparse file, a database dump): past this a file is
// skipped as too large rather than read, so a scan's time and memory stay
// bounded by this, not by the files it meets.
inline constexpr std::size_t kScanFileLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

struct RegularFileRead {
  ReadOutcome outcome = ReadOutcome::Unreadable;
  std::string bytes;  // the content; what was read before a failure part-way
  int error = 0;      // the errno of the failure
};

// Opens `path` non-blocking and close-on-exec, checks on that descriptor
// that it is a regular file and reads it whole from the same descriptor;
// a file longer than `max_bytes` (by its size, or by what it gives while it
// grows) is `TooLarge`, its bytes dropped.
RegularFileRead read_regular_file(const std::filesystem::path& path, LinkPolicy links, std::size_t max_bytes = kNoLimit);
// The same for a path already held as text, so a caller that only joins
// names builds no path object (whose every name is split out and stored).
RegularFileRead read_regular_file_named(const char* path, LinkPolicy links, std::size_t max_bytes = kNoLimit);

// The whole text of a regular file (a link to one followed) when it is valid
// UTF-8; none when it is missing, unreadable, not a regular file or not text.
std::optional<std::string> read_regular_text(const std::filesystem::path& path);

}  // namespace tolvar::files
