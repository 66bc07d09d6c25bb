#pragma once

// Small file helpers shared by the records of this subsystem.

#include <filesystem>
#include <optional>
#include <string>

namespace tolvar::agent::state {

struct TextRead {
  enum class Status { Ok, Missing, Failed } status = Status::Missing;
  std::string text;   // Ok: the whole file
  std::string error;  // Failed: why, one line
};

// Reads a whole file as UTF-8 text. A file that does not exist is Missing;
// anything else that stops the read (no access, a directory, invalid UTF-8)
// is Failed with the system's message.
TextRead read_text_file(const std::filesystem::path& path);

// The text of the file, or nothing on any failure.
std::optional<std::string> read_text_or_none(const std::filesystem::path& path);

}  // namespace tolvar::agent::state
