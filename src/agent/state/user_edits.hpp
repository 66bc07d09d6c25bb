#pragma once

// Hand edits of the documents under `output/` survive the blocks that write
// those documents again. Tolvar records what it left in each document
// (`.tolvar/written-documents.json`: file name → content hash). Before a
// block runs, every document whose content differs from that record (or
// that tolvar never recorded) is copied beside itself as
// `<stem>.user-<stamp><ext>`; after the block, the copies of the documents
// it left as they were go away again, the others stay, and what the block
// wrote is recorded. The user's version of a document is thus never lost,
// whether the block finished, failed or was killed half-way.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/time.hpp"

namespace tolvar::agent::state {

std::filesystem::path written_documents_path(const std::filesystem::path& root);

// The recorded hashes by file name; empty when missing or unreadable.
std::map<std::string, std::string> read_written_documents(const std::filesystem::path& root);

// The hash recorded for a document's content (16 hex digits).
std::string document_hash(std::string_view content);

// Whether `name` is one of the guarded documents: a Markdown file directly
// in `output/` that is not itself a kept copy.
bool is_guarded_document(std::string_view name);

struct KeptUserCopy {
  std::filesystem::path document;  // the document the block wrote again
  std::filesystem::path copy;      // the user's version, beside it
};

class UserEditGuard {
 public:
  // Takes the copies. Throws `Error` naming the document when a copy cannot
  // be written: the block must not run then.
  UserEditGuard(std::filesystem::path root, timefmt::Clock::time_point now);
  UserEditGuard(const UserEditGuard&) = delete;
  UserEditGuard& operator=(const UserEditGuard&) = delete;
  // A guard never finished keeps every copy it took.
  ~UserEditGuard() = default;

  // After the block: drops the copies of documents it left unchanged,
  // records the documents it wrote, and returns the copies kept (in file-name
  // order). Never throws; a record that cannot be written is skipped (the
  // next block then keeps copies it did not need to).
  std::vector<KeptUserCopy> finish();

 private:
  struct Held {
    std::string name;     // file name in output/
    std::string content;  // the user's version
    std::filesystem::path copy;
  };
  std::filesystem::path root_;
  std::map<std::string, std::string> before_;  // every guarded document's hash before the block
  std::vector<Held> held_;
  bool finished_ = false;
};

}  // namespace tolvar::agent::state
