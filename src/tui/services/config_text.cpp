/*
 * Reads a file, following links to it, and gives nothing unless the read succeeded and the bytes
 * are valid UTF-8.
 */
#include "tui/services/config_text.hpp"

#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::tui {

std::optional<std::string> read_config_text(const std::filesystem::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace tolvar::tui
