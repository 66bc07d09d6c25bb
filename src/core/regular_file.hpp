#pragma once

// Reading a file whole without ever blocking on something that merely has a
// file's name: a FIFO, socket or device is opened without waiting, seen for
// what it is on the open descriptor and refused, so a walk over a tree that
// holds one always finishes.

#include <filesystem>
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
};

struct RegularFileRead {
  ReadOutcome outcome = ReadOutcome::Unreadable;
  std::string bytes;  // the content; what was read before a failure part-way
  int error = 0;      // the errno of the failure
};

// Opens `path` non-blocking and close-on-exec, checks on that descriptor
// that it is a regular file and reads it whole from the same descriptor.
RegularFileRead read_regular_file(const std::filesystem::path& path, LinkPolicy links);

// The whole text of a regular file (a link to one followed) when it is valid
// UTF-8; none when it is missing, unreadable, not a regular file or not text.
std::optional<std::string> read_regular_text(const std::filesystem::path& path);

}  // namespace tolvar::files
