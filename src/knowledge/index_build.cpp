#include "knowledge/index_build.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "knowledge/chunking.hpp"
#include "knowledge/corpus_walk.hpp"
#include "knowledge/file_signature.hpp"
#include "knowledge/index_binary.hpp"
#include "knowledge/postings.hpp"
#include "platform/files_below.hpp"
#include "platform/parallel_for.hpp"

namespace tolvar::knowledge {

namespace fs = std::filesystem;

namespace {

// Plain characters, not paths: a run the UI was closed over may still look
// for the stored index while the program's statics are destroyed at exit.
constexpr const char* kIndexDir = ".tolvar/kb-index";
constexpr const char* kIndexFile = ".tolvar/kb-index/bm25.bin";
constexpr const char* kSignatureFile = ".tolvar/kb-index/bm25.sig";

// The one digest cache of the process: a later build over an unchanged
// corpus reads metadata only.
FileDigestCache& digest_cache() {
  // Never destroyed: a run the UI was closed over may still read it while
  // the program's statics go at exit.
  static FileDigestCache& cache = *new FileDigestCache;
  return cache;
}

// What identifies one stored `bm25.bin`: a rewrite, a truncation or a
// removal changes it.
struct StoredFileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const StoredFileStamp&) const = default;
};

std::optional<StoredFileStamp> stamp_of(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return StoredFileStamp{info.st_dev, info.st_ino, info.st_size,
                         std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The index last decoded or built in this process, with the project, corpus
// signature and stored file it answers to. One run retrieves over the same
// corpus in every phase, and decoding the stored file is most of a
// retrieval's cost; any change to the stored file makes it decode again.
class RememberedIndex {
 public:
  std::shared_ptr<const SearchIndex> find(const fs::path& project_root, const std::string& signature,
                                          const std::optional<StoredFileStamp>& stamp) {
    if (!stamp) return nullptr;
    const std::lock_guard lock(mutex_);
    if (!index_ || project_root_ != project_root || signature_ != signature || stamp_ != *stamp) return nullptr;
    return index_;
  }
  void keep(const fs::path& project_root, const std::string& signature, const std::optional<StoredFileStamp>& stamp,
            std::shared_ptr<const SearchIndex> index) {
    if (!stamp) return;
    const std::lock_guard lock(mutex_);
    project_root_ = project_root;
    signature_ = signature;
    stamp_ = *stamp;
    index_ = std::move(index);
  }
  void forget() {
    const std::lock_guard lock(mutex_);
    index_.reset();
  }

 private:
  std::mutex mutex_;
  fs::path project_root_;
  std::string signature_;
  StoredFileStamp stamp_;
  std::shared_ptr<const SearchIndex> index_;
};

RememberedIndex& remembered_index() {
  // Never destroyed, for the same reason as the digest cache above.
  static RememberedIndex& remembered = *new RememberedIndex;
  return remembered;
}

// The Markdown files under the roots that are directories (links followed),
// in one shared list under one cap, sorted component by component.
std::vector<fs::path> gather_corpus_files(const std::vector<fs::path>& roots) {
  std::vector<fs::path> files;
  for (const fs::path& root : roots) {
    std::error_code ec;
    if (fs::is_directory(root, ec)) collect_corpus_files(root, files, 0);
  }
  // path::compare compares element by element, each by its bytes.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
  return files;
}

// The signature of the files; none only when no digest can be computed at
// all, in which case nothing stored can be trusted or stored.
std::optional<std::string> take_signature(const std::vector<fs::path>& files, const std::vector<fs::path>& roots) {
  try {
    return digest_cache().signature(files, roots);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

// The stored index, when `bm25.sig` holds exactly `signature` and `bm25.bin`
// decodes whole.
std::optional<Bm25Index> load_stored_index(const fs::path& project_root, const std::string& signature) {
  const std::optional<std::string> stored = read_utf8_file(project_root / kSignatureFile);
  if (!stored || *stored != signature) return std::nullopt;
  const files::RegularFileRead read = files::read_regular_file(project_root / kIndexFile, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return decode_bm25_binary(read.bytes);
}

// The first root, in list order, holding `file`; the first root when none does.
std::size_t root_of(const fs::path& file, const std::vector<fs::path>& roots) {
  for (std::size_t i = 0; i < roots.size(); ++i)
    if (path_below(file, roots[i])) return i;
  return 0;
}

// The file's path below its root as "/"-separated text; its bare name when it
// does not lie below the root.
std::string relative_text(const fs::path& file, const fs::path& root) {
  const std::optional<fs::path> rest = path_below(file, root);
  std::string text = text::decode_utf8_lossy(rest ? rest->string() : file.filename().string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

bool same_path(const fs::path& a, const fs::path& b) {
  const std::optional<fs::path> rest = path_below(a, b);
  return rest && rest->empty();
}

// The chunks of one corpus file; none when it is not readable UTF-8 text.
std::vector<Chunk> chunk_corpus_file(const fs::path& file, const std::vector<fs::path>& roots) {
  const std::optional<std::string> content = read_utf8_file(file);
  if (!content) return {};
  const fs::path& root = roots[root_of(file, roots)];
  std::vector<Chunk> chunks = chunk_knowledge_file(relative_text(file, root), *content);
  if (!same_path(root, roots.front()))
    for (Chunk& chunk : chunks) chunk.meta.is_learned = true;
  return chunks;
}

// Once the postings hold them, a chunk's own tokens serve nothing but its
// length, which is kept: they are most of the index's size, and so most of
// what a process decodes before its first query.
Bm25Index without_chunk_tokens(Bm25Index index) {
  for (Chunk& chunk : index.chunks) {
    chunk.bigram_len = document_length(chunk);
    chunk.tokens = {};
  }
  return index;
}

// Files are read and cut in parallel; their chunks join in file order, so the
// index is the same whatever the number of threads.
Bm25Index build_from_files(const std::vector<fs::path>& files, const std::vector<fs::path>& roots) {
  std::vector<std::vector<Chunk>> per_file(files.size());
  if (!roots.empty()) {
    platform::parallel_for(files.size(), platform::worker_count(files.size()),
                           [&](std::size_t i) { per_file[i] = chunk_corpus_file(files[i], roots); });
  }
  std::size_t total = 0;
  for (const auto& chunks : per_file) total += chunks.size();
  std::vector<Chunk> all;
  all.reserve(total);
  for (auto& chunks : per_file)
    for (Chunk& chunk : chunks) all.push_back(std::move(chunk));
  return without_chunk_tokens(build_postings(std::move(all)));
}

// `bm25.bin`, then, only when that write succeeded, `bm25.sig`. Both plain
// whole-file writes; a stop between the two leaves the older signature, whose
// `bm25.bin` then no longer decodes or no longer matches. Failures are passed
// over: the caller still has its index.
void store_index(const fs::path& project_root, const Bm25Index& index, const std::string& signature) {
  (void)platform::create_dirs_below(project_root, kIndexDir);
  if (platform::write_file_below(project_root, kIndexFile, encode_bm25_binary(index))) return;
  (void)platform::write_file_below(project_root, kSignatureFile, signature);
}

std::shared_ptr<const SearchIndex> ready_to_search(Bm25Index index) {
  auto ready = std::make_shared<SearchIndex>();
  ready->lookup = build_term_lookup(index.term_map);
  ready->index = std::move(index);
  return ready;
}

}  // namespace

std::shared_ptr<const SearchIndex> shared_bm25_index(const fs::path& project_root,
                                                     const std::vector<fs::path>& corpus_roots) {
  const std::vector<fs::path> files = gather_corpus_files(corpus_roots);
  const std::optional<std::string> signature = take_signature(files, corpus_roots);
  if (signature) {
    // Stamped before the read: a rewrite during the read cannot be
    // remembered under the older file's stamp.
    const std::optional<StoredFileStamp> stamp = stamp_of(project_root / kIndexFile);
    if (std::shared_ptr<const SearchIndex> known = remembered_index().find(project_root, *signature, stamp))
      if (read_utf8_file(project_root / kSignatureFile) == signature) return known;
    if (std::optional<Bm25Index> stored = load_stored_index(project_root, *signature)) {
      std::shared_ptr<const SearchIndex> ready = ready_to_search(std::move(*stored));
      remembered_index().keep(project_root, *signature, stamp, ready);
      return ready;
    }
  }

  std::shared_ptr<const SearchIndex> ready = ready_to_search(build_from_files(files, corpus_roots));
  if (signature) {
    store_index(project_root, ready->index, *signature);
    remembered_index().keep(project_root, *signature, stamp_of(project_root / kIndexFile), ready);
  }
  return ready;
}

Bm25Index build_bm25_index(const fs::path& project_root, const std::vector<fs::path>& corpus_roots) {
  return shared_bm25_index(project_root, corpus_roots)->index;
}

void invalidate_bm25_index(const fs::path& project_root) {
  remembered_index().forget();
  (void)platform::remove_file_below(project_root, kSignatureFile);
}

}  // namespace tolvar::knowledge
