#include "knowledge/index_build.hpp"

#include <algorithm>
#include <system_error>

#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "knowledge/chunking.hpp"
#include "knowledge/postings.hpp"

namespace tolvar::knowledge {
namespace fs = std::filesystem;

// First form: no cache, every call builds afresh from the Markdown files.
Bm25Index build_bm25_index(const fs::path& /*project_root*/, const std::vector<fs::path>& corpus_roots) {
  std::vector<Chunk> chunks;
  for (std::size_t r = 0; r < corpus_roots.size(); ++r) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(corpus_roots[r], ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".md") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      auto read = files::read_regular_file(file, files::LinkPolicy::Follow);
      if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) continue;
      std::vector<Chunk> cut = chunk_knowledge_file(file.lexically_relative(corpus_roots[r]).generic_string(), read.bytes);
      for (Chunk& chunk : cut) {
        chunk.meta.is_learned = r != 0;
        chunks.push_back(std::move(chunk));
      }
    }
  }
  return build_postings(std::move(chunks));
}

void invalidate_bm25_index(const fs::path& project_root) {
  std::error_code ec;
  fs::remove(project_root / ".tolvar" / "kb-index" / "bm25.sig", ec);
}

}  // namespace tolvar::knowledge
