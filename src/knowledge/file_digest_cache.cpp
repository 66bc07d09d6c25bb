/*
 * Keeps SHA-256 digests of files in a text table, so that a file whose stamp is unchanged need not
 * be read again. A lookup loads the table on first use, compares stamps, and on a mismatch hashes
 * the file and records a new row in memory. Nothing reaches the disk until `save`, which rewrites
 * the whole table. The methods take no lock, so threads sharing one table object must take turns.
 */
#include "knowledge/file_digest_cache.hpp"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_write.hpp"
#include "knowledge/file_stamp.hpp"
#include "platform/sha256.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;

template <typename Number>
bool parse_table_number(std::string_view text, Number& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Parsing stops at the first character that does not fit, so "12x" would pass as 12 without the
  // check that the whole field was used.
  return ec == std::errc() && end == text.data() + text.size();
}

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// One line per file: device, inode, size, modification and change time,
// digest and the path, tab separated; the path is last so that it may hold
// anything but a line feed. A line of any other shape is passed over.
constexpr int kTableFields = 6;

// Different spellings of a path share one row: "/srv/a/../b" becomes "/srv/b". Links are not
// resolved, so a link and its target have separate rows.
std::string table_key(const fs::path& file) {
  std::error_code ec;
  fs::path key = fs::absolute(file, ec);
  if (ec) key = file;
  return key.lexically_normal().string();
}

// Only a regular file is read: opening a pipe that happens to carry a
// document's name would wait for a writer.
std::optional<std::string> digest_unless_changed(const fs::path& file, const FileStamp& stamp, bool& stable) {
  stable = false;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::optional<std::string> digest = platform::sha256_file_hex(file);
  // The stamp is taken again after reading. If the file changed meanwhile, the digest may belong
  // to neither version, so it is returned but must not be recorded under `stamp`.
  stable = digest && file_stamp(file) == stamp;
  return digest;
}

}  // namespace

DigestTable::DigestTable(fs::path table) : table_(std::move(table)) {}

void DigestTable::load() {
  if (loaded_) return;
  // Set before the file is opened, so a missing table counts as empty and is not tried again.
  loaded_ = true;
  std::ifstream in(table_, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view fields[kTableFields];
    std::string_view rest = line;
    int found = 0;
    // Cuts exactly six fields off the front; whatever remains is the path, including any tabs in
    // it.
    for (; found < kTableFields; ++found) {
      const std::size_t tab = rest.find('\t');
      if (tab == std::string_view::npos) break;
      fields[found] = rest.substr(0, tab);
      rest.remove_prefix(tab + 1);
    }
    Row row;
    if (found != kTableFields || rest.empty() || !parse_table_number(fields[0], row.stamp.device) ||
        !parse_table_number(fields[1], row.stamp.inode) || !parse_table_number(fields[2], row.stamp.size) ||
        !parse_table_number(fields[3], row.stamp.modified_ns) ||
        !parse_table_number(fields[4], row.stamp.changed_ns) || !is_hex_digest(fields[5]))
      continue;
    row.digest = std::string(fields[5]);
    // If a path appears twice, the later line wins.
    rows_.insert_or_assign(std::string(rest), std::move(row));
  }
}

std::optional<std::string> DigestTable::digest(const fs::path& file) {
  const std::optional<FileStamp> stamp = file_stamp(file);
  if (!stamp) return std::nullopt;
  return digest(file, *stamp);
}

std::optional<std::string> DigestTable::digest(const fs::path& file, const FileStamp& stamp) {
  load();
  std::string name = table_key(file);
  bool stable = false;
  // A line feed in the path would break the one-line row, so such a file is hashed on every call
  // and never stored.
  if (name.find('\n') != std::string::npos) return digest_unless_changed(file, stamp, stable);
  if (const auto hit = rows_.find(name); hit != rows_.end() && hit->second.stamp == stamp) return hit->second.digest;
  std::optional<std::string> digest = digest_unless_changed(file, stamp, stable);
  // Replaces the row of an earlier version of the file, if there was one.
  if (digest && stable) {
    rows_.insert_or_assign(std::move(name), Row{stamp, *digest});
    changed_ = true;
  }
  return digest;
}

void DigestTable::save() {
  if (!changed_) return;
  std::string out;
  // Rows of files that have since been deleted are written back too; lines that `load` passed over
  // are not.
  for (const auto& [path, row] : rows_)
    out += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", row.stamp.device, row.stamp.inode, row.stamp.size,
                       row.stamp.modified_ns, row.stamp.changed_ns, row.digest, path);
  try {
    std::error_code ec;
    // An error here is ignored, since a directory that is really missing makes the write itself
    // fail.
    fs::create_directories(table_.parent_path(), ec);
    write_atomic(table_, out);
    // Cleared only after the write succeeded, so a later `save` tries again after a failure.
    changed_ = false;
  } catch (const std::exception&) {
    // Only the next process pays: it reads the files again.
  }
}

// Reads the table anew on every call, so for many files one `DigestTable` with a single `save` is
// cheaper.
std::optional<std::string> cached_file_digest(const fs::path& file, const fs::path& table) {
  DigestTable digests(table);
  std::optional<std::string> digest = digests.digest(file);
  digests.save();
  return digest;
}

}  // namespace tolvar::knowledge
