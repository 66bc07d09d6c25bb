/*
 * Builds a text that changes when a set of document files changes, while rereading as few files as
 * possible. A file's digest is looked for in an in-memory map, then in an optional on-disk table,
 * and comes from the file's bytes only after those; a stamp taken first decides whether a
 * remembered digest still holds. Each digest is paired with a root-relative key, and the sorted
 * pairs form the text. FileDigestCache runs this under one lock and saves the table afterwards.
 */
#include "knowledge/file_signature.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <sys/stat.h>

#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "platform/sha256.hpp"

namespace tolvar::knowledge {

namespace fs = std::filesystem;

namespace {

// Eight bytes print as 16 hex digits, so both ways of getting a digest cut the 64-digit SHA-256
// text to its first 16.
constexpr std::size_t kDigestBytes = 8;

std::optional<std::string> digest_of(const fs::path& path) {
  const files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return platform::to_hex(platform::sha256(read.bytes)).substr(0, 2 * kDigestBytes);
}

// The digest of `path`, from the cache while its stamp is unchanged, else
// from the table, else read.
std::optional<std::string> cached_digest(const fs::path& path, FileDigests& cache, DigestTable* table) {
  // The stamp is taken before the file is read. If the file changes during the read, the entry
  // carries the older stamp, and the next lookup misses and reads again.
  const std::optional<FileStamp> stamp = file_stamp(path);
  const std::string full = path.string();
  if (stamp) {
    const auto found = cache.find(full);
    if (found != cache.end() && found->second.stamp == *stamp) return found->second.digest;
  }
  std::optional<std::string> digest;
  if (table && stamp) {
    digest = table->digest(path, *stamp);
    // The table hands out the full-length digest; without this cut the signature would depend on
    // whether a table was given. The `min` keeps `resize` from padding a shorter text with NUL
    // characters.
    if (digest) digest->resize(std::min(digest->size(), 2 * kDigestBytes));
  } else {
    digest = digest_of(path);
  }
  if (digest && stamp) cache.insert_or_assign(full, FileDigest{*digest, *stamp});
  return digest;
}

// The first matching root wins, so the order of `roots` matters: /c/a/b.md under /c gives a/b.md.
// A file below none of them is keyed by its bare file name.
std::string key_of(const fs::path& path, const std::vector<fs::path>& roots) {
  fs::path key = path.filename().empty() ? path : path.filename();
  for (const fs::path& root : roots) {
    if (auto rest = path_below(path, root)) {
      key = std::move(*rest);
      break;
    }
  }
  std::string text = text::decode_utf8_lossy(key.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

// Whole components are compared, so /c/docs is not a prefix of /c/docs2/x.
std::optional<fs::path> path_below(const fs::path& path, const fs::path& root) {
  auto at = path.begin();
  for (const fs::path& part : root) {
    if (part.empty()) continue;
    while (at != path.end() && at->empty()) ++at;
    if (at == path.end() || *at != part) return std::nullopt;
    ++at;
  }
  fs::path rest;
  for (; at != path.end(); ++at)
    if (!at->empty()) rest /= *at;
  return rest;
}

std::string corpus_file_signature(const std::vector<fs::path>& files, const std::vector<fs::path>& roots,
                                  FileDigests& cache, DigestTable* table) {
  std::vector<std::pair<std::string, std::string>> lines;
  lines.reserve(files.size());
  for (const fs::path& file : files) {
    std::optional<std::string> digest = cached_digest(file, cache, table);
    if (digest) lines.emplace_back(key_of(file, roots), std::move(*digest));
  }
  // Sorting makes the text independent of the order in which the files were listed.
  std::sort(lines.begin(), lines.end());

  std::string out = fmt::format("schema=v{}\n", kIndexSchemaVersion);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i].first;
    out += '\t';
    out += lines[i].second;
  }
  return out;
}

// Also lifts `abandoned_`: the map is empty again, so nothing doubtful is left in it.
void FileDigestCache::clear() {
  const std::lock_guard lock(mutex_);
  entries_.clear();
  abandoned_ = false;
}

std::string FileDigestCache::signature(const std::vector<fs::path>& files, const std::vector<fs::path>& roots,
                                       const std::optional<fs::path>& table) {
  const std::lock_guard lock(mutex_);
  std::optional<DigestTable> remembered;
  if (table) remembered.emplace(*table);
  DigestTable* across = remembered ? &*remembered : nullptr;
  if (abandoned_) {
    FileDigests fresh;
    return corpus_file_signature(files, roots, fresh, across);
  }
  try {
    std::string out = corpus_file_signature(files, roots, entries_, across);
    if (across) across->save();
    return out;
  } catch (...) {
    abandoned_ = true;
    throw;
  }
}

}  // namespace tolvar::knowledge
