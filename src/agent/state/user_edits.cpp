#include "agent/state/user_edits.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/state/fs_util.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/hashes.hpp"
#include "core/json/codec.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

// Larger files are not documents anyone edits by hand; they are left alone.
constexpr std::uintmax_t kLargestGuardedDocument = 16u << 20;

fs::path output_dir(const fs::path& root) { return root / "output"; }

// The guarded documents now in `output/` with their contents, by file name.
// A link, a directory or anything that cannot be read is not a document here.
std::map<std::string, std::string> read_guarded_documents(const fs::path& root) {
  std::map<std::string, std::string> documents;
  std::error_code ec;
  fs::directory_iterator it(output_dir(root), ec);
  if (ec) return documents;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!is_guarded_document(name)) continue;
    std::error_code size_ec;
    const auto size = fs::file_size(it->path(), size_ec);
    if (size_ec || size > kLargestGuardedDocument) continue;
    auto read = files::read_regular_file(it->path(), files::LinkPolicy::Refuse);
    if (read.outcome != files::ReadOutcome::Read) continue;
    documents.emplace(name, std::move(read.bytes));
  }
  return documents;
}

// `<stem>.user-<stamp><ext>` beside the document, with "-2", "-3", … after
// the stamp when that name is taken.
fs::path free_copy_path(const fs::path& document, std::string_view stamp) {
  const std::string stem = document.stem().string();
  const std::string ext = document.extension().string();
  for (int n = 1;; ++n) {
    const std::string suffix = n == 1 ? std::string() : fmt::format("-{}", n);
    fs::path candidate = document.parent_path() / fmt::format("{}.user-{}{}{}", stem, stamp, suffix, ext);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

}  // namespace

fs::path written_documents_path(const fs::path& root) { return root / ".tolvar" / "written-documents.json"; }

std::map<std::string, std::string> read_written_documents(const fs::path& root) {
  const auto text = read_text_or_none(written_documents_path(root));
  if (!text) return {};
  try {
    return json::read_document<std::map<std::string, std::string>>(*text);
  } catch (const json::JsonError&) {
    return {};
  }
}

std::string document_hash(std::string_view content) { return fmt::format("{:016x}", hashes::siphash13(content)); }

bool is_guarded_document(std::string_view name) {
  // Reports tolvar rebuilds from its own checks are nobody's hand edits: a
  // run stopped between writing one and recording it must not have its
  // next block keep a "user" copy of it.
  for (const std::string_view report : {"-quality-gate.md", "-review-report.md", "-pr-body.md"}) {
    if (name.ends_with(report)) return false;
  }
  return name.size() > 3 && name.ends_with(".md") && name.find(".user-") == std::string_view::npos &&
         name.front() != '.';
}

UserEditGuard::UserEditGuard(fs::path root, timefmt::Clock::time_point now) : root_(std::move(root)) {
  const auto recorded = read_written_documents(root_);
  const std::string stamp = timefmt::file_stamp(std::chrono::floor<std::chrono::seconds>(now));
  for (auto& [name, content] : read_guarded_documents(root_)) {
    const std::string hash = document_hash(content);
    before_.emplace(name, hash);
    const auto known = recorded.find(name);
    if (known != recorded.end() && known->second == hash) continue;
    const fs::path document = output_dir(root_) / name;
    const fs::path copy = free_copy_path(document, stamp);
    try {
      write_atomic(copy, content);
    } catch (const std::exception& error) {
      throw Error(fmt::format("could not keep your version of {} before it is written again", document.string()),
                  {error.what()});
    }
    held_.push_back(Held{name, std::move(content), copy});
  }
}

std::vector<KeptUserCopy> UserEditGuard::finish() {
  if (finished_) return {};
  finished_ = true;
  const auto after = read_guarded_documents(root_);

  std::vector<KeptUserCopy> kept;
  for (const Held& held : held_) {
    const auto now = after.find(held.name);
    if (now != after.end() && now->second == held.content) {
      std::error_code ignored;
      fs::remove(held.copy, ignored);
      continue;
    }
    kept.push_back(KeptUserCopy{output_dir(root_) / held.name, held.copy});
  }

  // What the block wrote is tolvar's; a document it left alone keeps the
  // record it had (or none), so a hand edit of it is still seen next time.
  auto recorded = read_written_documents(root_);
  const auto previous = recorded;
  for (const auto& [name, content] : after) {
    const std::string hash = document_hash(content);
    const auto before = before_.find(name);
    if (before == before_.end() || before->second != hash) recorded[name] = hash;
  }
  std::erase_if(recorded, [&](const auto& entry) { return !after.contains(entry.first); });
  if (recorded != previous) {
    try {
      std::error_code ec;
      fs::create_directories(root_ / ".tolvar", ec);
      write_atomic(written_documents_path(root_), json::write_pretty(recorded));
    } catch (const std::exception&) {
      // Without the record the next block keeps copies it might not need.
    }
  }
  return kept;
}

}  // namespace tolvar::agent::state
