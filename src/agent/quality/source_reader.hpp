#pragma once

// Reading project source files as UTF-8 text without holding them whole: a
// file is read front to back through one reused buffer, checked to be
// well-formed UTF-8 to its last byte, and only the part a caller keeps is
// copied. A generated bundle of many megabytes thus costs one read, never a
// copy of its size. A symbolic link, FIFO, socket or device is refused
// without waiting on it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::quality {

class Utf8FileReader {
 public:
  // How much of a file is read and checked.
  enum class Check {
    WholeFile,  // to its last byte, whatever the caller keeps
    ReadPart,   // only what is read for the caller (for a file checked whole a moment before)
  };

  Utf8FileReader();

  // Hands the file's text to `take` in pieces that each end on a character
  // boundary, for as long as `take` returns true; with `WholeFile` the rest
  // is still read and checked. True when what was read is well-formed UTF-8.
  bool stream(const std::filesystem::path& file, const std::function<bool(std::string_view)>& take,
              Check check = Check::WholeFile);

  // The file's first `max_bytes` bytes, cut back to a character boundary;
  // none when the file cannot be read or is not well-formed UTF-8.
  std::optional<std::string> read_prefix(const std::filesystem::path& file, std::size_t max_bytes,
                                         Check check = Check::WholeFile);

 private:
  std::vector<char> buffer_;
};

}  // namespace tolvar::agent::quality
