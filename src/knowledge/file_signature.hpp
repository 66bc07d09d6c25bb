#pragma once

// The signature of the document files a stored keyword index was built
// from, kept beside it (`bm25.sig`): the index is trusted only while the
// signature of the files on disk is still the same text.
//
//   schema=v5
//   <key>\t<digest>        one line per readable file, sorted
//
// The key is the file's path relative to the first corpus root holding it
// ("/"-separated), the digest the first 8 bytes of the SHA-256 of its bytes
// in hexadecimal. Raising the schema number makes every stored signature
// stale, so every cached index is rebuilt once.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "knowledge/file_digest_cache.hpp"
#include "knowledge/file_stamp.hpp"

namespace tolvar::knowledge {

inline constexpr int kIndexSchemaVersion = 5;

// What was last seen of one file: its digest (16 hex digits) and its stamp.
struct FileDigest {
  std::string digest;
  FileStamp stamp;
};

// Full path -> last digest. A file whose stamp is unchanged is not read
// again.
using FileDigests = std::unordered_map<std::string, FileDigest>;

// The part of `path` below `root`, compared component by component (empty
// components, as of a trailing "/", are passed over); none when `root` is
// not a prefix of `path`. An empty result means the two are the same path.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path,
                                                const std::filesystem::path& root);

// The signature text of `files` (full paths, in the order listed) under the
// corpus `roots` (in their order), with `cache` consulted and updated, and,
// for a file `cache` does not know under its stamp, `table` (the digests
// remembered across processes) when given; `table` is not saved here.
// A file that cannot be read is left out. Throws `Error` only when no SHA-256
// is at hand.
std::string corpus_file_signature(const std::vector<std::filesystem::path>& files,
                                  const std::vector<std::filesystem::path>& roots, FileDigests& cache,
                                  DigestTable* table = nullptr);

// One digest cache shared by the index builds of a process, behind one lock:
// concurrent builds take turns, and a second signature over an unchanged
// corpus reads metadata only. It only grows. Should a computation end by an
// exception, the shared entries are no longer trusted: every later
// computation uses a fresh private cache instead. With `table` (a digest
// table file), what the process does not know yet is looked up there first,
// and the table is written back when a file had to be read, so the next
// process reads metadata only too.
class FileDigestCache {
 public:
  std::string signature(const std::vector<std::filesystem::path>& files,
                        const std::vector<std::filesystem::path>& roots,
                        const std::optional<std::filesystem::path>& table = std::nullopt);
  // Forgets every digest, as a process that starts now knows none.
  void clear();

 private:
  std::mutex mutex_;
  FileDigests entries_;
  bool abandoned_ = false;
};

}  // namespace tolvar::knowledge
