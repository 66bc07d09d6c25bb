#pragma once

// The SHA-256 of files that rarely change (a local model's weights, the
// documents of the shipped corpus), remembered across processes: a digest is
// kept, with the file's stamp (device, inode, size, modification and change
// time), in a small table file, and is used again while the stamp stays the
// same. Reading hundreds of megabytes of weights, or every document of a
// corpus, on every run would otherwise cost more than the run's own
// retrieval.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "knowledge/file_stamp.hpp"

namespace tolvar::knowledge {

// One table file, read once when first asked and written back by `save` only when
// a digest was added or changed. A table that is missing, unreadable or
// damaged only means the files are read; one that cannot be written is not
// reported. Not shared between threads.
class DigestTable {
 public:
  explicit DigestTable(std::filesystem::path table);

  // The digest of `file` (64 hex digits): the remembered one while its stamp
  // holds, else read from the file, and remembered only when the file did
  // not change while it was read. Nothing when `file` cannot be read.
  std::optional<std::string> digest(const std::filesystem::path& file);
  // The same for a file whose stamp the caller has just taken.
  std::optional<std::string> digest(const std::filesystem::path& file, const FileStamp& stamp);

  void save();

 private:
  struct Row {
    FileStamp stamp;
    std::string digest;
  };
  void load();

  std::filesystem::path table_;
  std::map<std::string, Row> rows_;
  bool loaded_ = false;
  bool changed_ = false;
};

// The digest of `file` through the table at `table`, read and saved around
// this one call.
std::optional<std::string> cached_file_digest(const std::filesystem::path& file, const std::filesystem::path& table);

}  // namespace tolvar::knowledge
