/*
 * Stores the source index below the project root and loads it again, with the knowledge index's
 * own encoder and decoder. Saving goes in a fixed order: directories, encoding in memory, then the
 * write, and the first step that fails ends it with a message naming that step. Loading gives none
 * for a file that cannot be read and otherwise leaves the verdict to the decoder.
 */
#include "agent/adopt/source_index.hpp"

#include <exception>
#include <string_view>
#include <system_error>

#include "agent/adopt/safe_write.hpp"
#include "core/regular_file.hpp"
#include "knowledge/index_file.hpp"
#include "platform/files_below.hpp"

namespace tolvar::agent::adopt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStateDir = ".tolvar";
constexpr std::string_view kIndexDir = "project-source-index";
constexpr std::string_view kIndexFile = "source.bin";

}  // namespace

fs::path source_index_path(const fs::path& root) { return root / kStateDir / kIndexDir / kIndexFile; }

std::optional<knowledge::Bm25Index> load_source_index(const fs::path& root) {
  // Reading follows links, unlike saving, which refuses them.
  const files::RegularFileRead read = files::read_regular_file(source_index_path(root), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return knowledge::decode_bm25_index(read.bytes);
}

std::optional<std::string> save_source_index(const fs::path& root, const knowledge::Bm25Index& index) {
  const fs::path dir = fs::path(kStateDir) / kIndexDir;
  if (const auto ec = platform::create_dirs_below(root, dir))
    return "create index dir: " + dir.generic_string() + ": " + write_error_text(ec);

  std::string content;
  // Encoding is finished before the file is touched, so an index that cannot be encoded leaves an
  // earlier source.bin as it was.
  try {
    content = knowledge::encode_bm25_index(index);
  } catch (const std::exception& error) {
    return std::string("serialise index: ") + error.what();
  }
  // Parents are not created here because create_dirs_below has just made them.
  const auto ec = platform::write_file_below(root, dir / kIndexFile, content, platform::WriteBelow{.create_parents = false});
  if (ec) return "write index: " + std::string(kIndexFile) + ": " + write_error_text(ec);
  return std::nullopt;
}

}  // namespace tolvar::agent::adopt
