#include "agent/quality/verify_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/foreign_code_dirs.hpp"
#include "platform/file_stamp.hpp"
#include "platform/fd.hpp"
#include "platform/sha256.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

enum class TreeEntryKind : char { File = 'f', Executable = 'x', Link = 'l', Other = 'o' };

struct TreeEntry {
  std::string relative;  // generic form, '/' between parts
  TreeEntryKind kind = TreeEntryKind::Other;
  std::uintmax_t size = 0;
};

// A folder whose content the steps or tolvar write, never what they read.
// `vendor/` is the exception the shared list does not make: checked in, it is
// the build's input.
bool left_out_of_key(const fs::path& dir, std::string_view name) {
  return name != "vendor" && files::is_foreign_code_dir(dir, name);
}

// Every entry below `root`, or nothing when a folder cannot be listed or a
// bound is passed.
std::optional<std::vector<TreeEntry>> list_tree_entries(const fs::path& root) {
  std::vector<TreeEntry> entries;
  std::uintmax_t bytes = 0;
  std::vector<fs::path> pending{fs::path()};
  while (!pending.empty()) {
    const fs::path relative = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(root / relative, ec);
    if (ec) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      const fs::directory_entry& item = *it;
      const fs::path name = item.path().filename();
      const fs::file_status status = item.symlink_status(ec);
      if (ec) return std::nullopt;
      if (fs::is_directory(status)) {
        if (!left_out_of_key(item.path(), name.native())) pending.push_back(relative / name);
        continue;
      }
      TreeEntry entry;
      entry.relative = (relative / name).generic_string();
      if (fs::is_symlink(status)) {
        entry.kind = TreeEntryKind::Link;
      } else if (fs::is_regular_file(status)) {
        const bool exec = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
        entry.kind = exec ? TreeEntryKind::Executable : TreeEntryKind::File;
        entry.size = item.file_size(ec);
        if (ec) return std::nullopt;
        bytes += entry.size;
      }
      entries.push_back(std::move(entry));
      if (entries.size() > kTreeKeyMaxEntries || bytes > kTreeKeyMaxBytes) return std::nullopt;
    }
    if (ec) return std::nullopt;
  }
  std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.relative < b.relative; });
  return entries;
}

// What a package manager's install writes at the root of a project.
constexpr std::array<std::string_view, 12> kLockFileNames = {
    "package-lock.json", "npm-shrinkwrap.json", "yarn.lock", "pnpm-lock.yaml", "bun.lock", "bun.lockb",
    "deno.lock",         "Cargo.lock",          "poetry.lock", "uv.lock",      "Pipfile.lock", "go.sum"};

bool is_lock_file(std::string_view relative) {
  return std::find(kLockFileNames.begin(), kLockFileNames.end(), relative) != kLockFileNames.end();
}

// Both digests at once; the lock files go into the full one alone.
class TwoDigests {
 public:
  void lock_only(bool value) { lock_only_ = value; }
  TwoDigests& update(std::string_view bytes) {
    full_.update(bytes);
    if (!lock_only_) without_locks_.update(bytes);
    return *this;
  }
  TreeKeys finish() {
    return TreeKeys{"sha256:" + platform::to_hex(full_.finish()), "sha256:" + platform::to_hex(without_locks_.finish())};
  }

 private:
  platform::Sha256 full_;
  platform::Sha256 without_locks_;
  bool lock_only_ = false;
};

// The names a key looks for in the files it reads, each a chunk at a time:
// a name split between two chunks is still found.
class MentionScan {
 public:
  explicit MentionScan(std::vector<std::string_view> names) : names_(std::move(names)), found_(names_.size(), false) {
    for (std::string_view name : names_) longest_ = std::max(longest_, name.size());
  }
  void feed(std::string_view chunk) {
    tail_.append(chunk);
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (!found_[i] && tail_.find(names_[i]) != std::string::npos) found_[i] = true;
    if (tail_.size() >= longest_) tail_.erase(0, tail_.size() - (longest_ > 0 ? longest_ - 1 : 0));
  }
  std::vector<bool> found_all() const { return found_; }
  // Marks what another reading of the same names found.
  void merge(const std::vector<bool>& found) {
    for (std::size_t i = 0; i < found_.size() && i < found.size(); ++i) found_[i] = found_[i] || found[i];
  }
  bool found(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return found_[i];
    return false;
  }

 private:
  std::vector<std::string_view> names_;
  std::vector<bool> found_;
  std::size_t longest_ = 0;
  std::string tail_;
};

// A deployment descriptor the app's key leaves out, and the names whose
// mention in a keyed file puts it back. A folder stands for all below it.
struct Descriptor {
  std::string_view path;
  bool folder = false;
  std::array<std::string_view, 2> names;
};

// `docker` alone names them all (`docker build .` reads the Dockerfile unnamed),
// and `actionlint` reads `.github/workflows` unasked.
constexpr std::array<Descriptor, 8> kDescriptors = {{
    {"Dockerfile", false, {"Dockerfile", "docker"}},
    {".dockerignore", false, {"docker", {}}},
    {"docker-compose.yml", false, {"compose", "docker"}},
    {"docker-compose.yaml", false, {"compose", "docker"}},
    {"compose.yml", false, {"compose", "docker"}},
    {"compose.yaml", false, {"compose", "docker"}},
    {".env.example", false, {"env.example", "dotenv-safe"}},
    {".github", true, {".github", "actionlint"}},
}};

const Descriptor* descriptor_of(std::string_view relative) {
  for (const Descriptor& descriptor : kDescriptors) {
    if (relative == descriptor.path) return &descriptor;
    if (descriptor.folder && relative.size() > descriptor.path.size() && relative.starts_with(descriptor.path) &&
        relative[descriptor.path.size()] == '/')
      return &descriptor;
  }
  return nullptr;
}

std::vector<std::string_view> descriptor_names() {
  std::vector<std::string_view> names;
  for (const Descriptor& descriptor : kDescriptors)
    for (std::string_view name : descriptor.names)
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

// A file of the tree as its status shows it.
struct StampedPath {
  std::string path;
  platform::FileStamp stamp;
  bool operator==(const StampedPath&) const = default;
};

struct StampedPathHash {
  std::size_t operator()(const StampedPath& s) const noexcept {
    return std::hash<std::string>{}(s.path) ^ (std::hash<std::int64_t>{}(s.stamp.modified_ns) * 31) ^
           (std::hash<ino_t>{}(s.stamp.inode) * 131);
  }
};

// What a file's reading gave: its digest and which descriptor names it holds.
struct FileReading {
  platform::Sha256Digest digest{};
  std::vector<bool> names;
};

// The readings of files whose status has not changed since, so the keys a
// build takes over and over (before and after each check and proof) read only
// what changed. A file changed within the last seconds is never kept: a write
// in the same clock tick as the reading could leave its times as they were.
class ReadingCache {
 public:
  std::optional<FileReading> find(const StampedPath& stamp) {
    std::lock_guard guard(lock_);
    const auto it = readings_.find(stamp);
    if (it == readings_.end()) return std::nullopt;
    return it->second;
  }
  void keep(StampedPath stamp, const FileReading& reading) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (stamp.stamp.written_ns() > platform::nanoseconds_of(now) - kSettledNs) return;
    std::lock_guard guard(lock_);
    if (readings_.size() >= kTreeKeyMaxEntries * 2) readings_.clear();
    readings_.insert_or_assign(std::move(stamp), reading);
  }

 private:
  static constexpr std::int64_t kSettledNs = 2'000'000'000;
  std::mutex lock_;
  std::unordered_map<StampedPath, FileReading, StampedPathHash> readings_;
};

ReadingCache& reading_cache() {
  static ReadingCache cache;
  return cache;
}

// Reads the file whole: its digest and the descriptor names in it; none when
// it cannot be read or no longer has the size it was listed with (it changed
// under the reading).
std::optional<FileReading> read_tree_file(int fd, std::uintmax_t size) {
  MentionScan scan(descriptor_names());
  platform::Sha256 digest;
  std::array<char, 1 << 16> buffer{};
  std::uintmax_t read_total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    read_total += static_cast<std::uintmax_t>(n);
    if (read_total > size) return std::nullopt;
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    digest.update(chunk);
    scan.feed(chunk);
  }
  if (read_total != size) return std::nullopt;
  return FileReading{digest.finish(), scan.found_all()};
}

// Feeds the file's digest (and to `scan`, when given, the descriptor names it
// holds), from the cache when its status is unchanged; false when it cannot be
// read whole.
bool digest_tree_file(TwoDigests& digest, const fs::path& path, std::uintmax_t size, MentionScan* scan) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) != size)
    return false;
  StampedPath stamp{path.native(), platform::file_stamp(info)};
  std::optional<FileReading> reading = reading_cache().find(stamp);
  if (!reading) {
    reading = read_tree_file(fd.get(), size);
    if (!reading) return false;
    reading_cache().keep(std::move(stamp), *reading);
  }
  digest.update(std::string_view(reinterpret_cast<const char*>(reading->digest.data()), reading->digest.size()));
  if (scan != nullptr) scan->merge(reading->names);
  return true;
}

// One entry into the digest. Each entry is framed by its path, kind and
// length, so no two trees give the same stream of bytes.
bool digest_entry(TwoDigests& digest, const fs::path& root, const TreeEntry& entry, MentionScan* scan = nullptr) {
  digest.update(entry.relative).update(std::string_view("\0", 1));
  digest.update(std::string_view(reinterpret_cast<const char*>(&entry.kind), 1));
  const fs::path path = root / entry.relative;
  switch (entry.kind) {
    case TreeEntryKind::File:
    case TreeEntryKind::Executable:
      digest.update(fmt::format("{}\n", entry.size));
      return digest_tree_file(digest, path, entry.size, scan);
    case TreeEntryKind::Link: {
      std::error_code ec;
      const fs::path target = fs::read_symlink(path, ec);
      if (ec) return false;
      const std::string text = target.native();
      digest.update(fmt::format("{}\n", text.size())).update(text);
      return true;
    }
    case TreeEntryKind::Other: digest.update(std::string_view("\n")); return true;
  }
  return true;
}


}  // namespace

std::optional<TreeKeys> tree_state_keys(const fs::path& root) {
  const std::optional<std::vector<TreeEntry>> entries = list_tree_entries(root);
  if (!entries) return std::nullopt;
  try {
    TwoDigests digest;
    for (const TreeEntry& entry : *entries) {
      digest.lock_only(is_lock_file(entry.relative));
      if (!digest_entry(digest, root, entry)) return std::nullopt;
    }
    return digest.finish();
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<std::string> tree_state_key(const fs::path& root) {
  std::optional<TreeKeys> keys = tree_state_keys(root);
  if (!keys) return std::nullopt;
  return std::move(keys->full);
}

namespace {

// The tree's keys with each deployment descriptor left out unless another
// keyed file names it.
std::optional<TreeKeys> keys_without_unnamed_descriptors(const fs::path& root) {
  const std::optional<std::vector<TreeEntry>> entries = list_tree_entries(root);
  if (!entries) return std::nullopt;
  try {
    TwoDigests digest;
    MentionScan scan(descriptor_names());
    std::vector<std::pair<const TreeEntry*, const Descriptor*>> held;
    for (const TreeEntry& entry : *entries) {
      if (const Descriptor* descriptor = descriptor_of(entry.relative)) {
        held.emplace_back(&entry, descriptor);
        continue;
      }
      digest.lock_only(is_lock_file(entry.relative));
      if (!digest_entry(digest, root, entry, &scan)) return std::nullopt;
    }
    digest.lock_only(false);
    // A descriptor another file names may be read by what that file starts:
    // it is keyed after the rest, framed as any entry is.
    for (const auto& [entry, descriptor] : held) {
      const bool named = std::any_of(descriptor->names.begin(), descriptor->names.end(),
                                     [&](std::string_view name) { return !name.empty() && scan.found(name); });
      if (named && !digest_entry(digest, root, *entry)) return std::nullopt;
    }
    return digest.finish();
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> app_inputs_key(const fs::path& root) {
  std::optional<TreeKeys> keys = keys_without_unnamed_descriptors(root);
  if (!keys) return std::nullopt;
  return std::move(keys->full);
}

std::optional<TreeKeys> step_inputs_keys(const fs::path& root) { return keys_without_unnamed_descriptors(root); }

}  // namespace tolvar::agent::quality
