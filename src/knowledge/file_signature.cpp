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

constexpr std::size_t kDigestBytes = 8;

struct Metadata {
  std::int64_t mtime_ns;
  std::uint64_t size;
};

// The file's modification time and size, links followed.
std::optional<Metadata> read_metadata(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Metadata{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                  static_cast<std::uint64_t>(info.st_size)};
}

std::optional<std::string> digest_of(const fs::path& path) {
  const files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return platform::to_hex(platform::sha256(read.bytes)).substr(0, 2 * kDigestBytes);
}

// The digest of `path`, from the cache while its time and size are unchanged.
std::optional<std::string> cached_digest(const fs::path& path, FileDigests& cache) {
  const std::optional<Metadata> meta = read_metadata(path);
  const std::string full = path.string();
  if (meta) {
    const auto found = cache.find(full);
    if (found != cache.end() && found->second.mtime_ns == meta->mtime_ns && found->second.size == meta->size)
      return found->second.digest;
  }
  std::optional<std::string> digest = digest_of(path);
  if (digest && meta) cache.insert_or_assign(full, FileDigest{*digest, meta->mtime_ns, meta->size});
  return digest;
}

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
                                  FileDigests& cache) {
  std::vector<std::pair<std::string, std::string>> lines;
  lines.reserve(files.size());
  for (const fs::path& file : files) {
    std::optional<std::string> digest = cached_digest(file, cache);
    if (digest) lines.emplace_back(key_of(file, roots), std::move(*digest));
  }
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

std::string FileDigestCache::signature(const std::vector<fs::path>& files, const std::vector<fs::path>& roots) {
  const std::lock_guard lock(mutex_);
  if (abandoned_) {
    FileDigests fresh;
    return corpus_file_signature(files, roots, fresh);
  }
  try {
    return corpus_file_signature(files, roots, entries_);
  } catch (...) {
    abandoned_ = true;
    throw;
  }
}

}  // namespace tolvar::knowledge
