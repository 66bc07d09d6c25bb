/*
 * Passes on the bytes of a regular file unchanged, and rejects text that is not valid UTF-8 as a
 * whole instead of repairing it.
 */
#include "agent/team/project_text.hpp"

#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::team {

std::optional<std::string> read_project_text(const std::filesystem::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace tolvar::agent::team
