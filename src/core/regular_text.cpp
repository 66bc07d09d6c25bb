// Apart from regular_file.cpp: the UTF-8 check brings the text helpers, which
// the static front's file reads must not pull in.
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::files {

std::optional<std::string> read_regular_text(const std::filesystem::path& path) {
  RegularFileRead read = read_regular_file(path, LinkPolicy::Follow);
  if (read.outcome != ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace tolvar::files
