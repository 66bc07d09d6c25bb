#include "agent/quality/verify_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/foreign_code_dirs.hpp"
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
  void start_file() { tail_.clear(); }
  void feed(std::string_view chunk) {
    tail_.append(chunk);
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (!found_[i] && tail_.find(names_[i]) != std::string::npos) found_[i] = true;
    if (tail_.size() >= longest_) tail_.erase(0, tail_.size() - (longest_ > 0 ? longest_ - 1 : 0));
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

// Feeds the file's bytes (to `scan` too, when given); false when it cannot be
// read or no longer has the size it was listed with (it changed under the
// reading).
bool digest_tree_file(TwoDigests& digest, const fs::path& path, std::uintmax_t size, MentionScan* scan) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (!fd) return false;
  std::array<char, 1 << 16> buffer{};
  std::uintmax_t read_total = 0;
  if (scan != nullptr) scan->start_file();
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    read_total += static_cast<std::uintmax_t>(n);
    if (read_total > size) return false;
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    digest.update(chunk);
    if (scan != nullptr) scan->feed(chunk);
  }
  return read_total == size;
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

// A deployment descriptor the app's key leaves out, and the names whose
// mention in a keyed file puts it back. A folder stands for all below it.
struct Descriptor {
  std::string_view path;
  bool folder = false;
  std::array<std::string_view, 2> names;
};

constexpr std::array<Descriptor, 8> kDescriptors = {{
    {"Dockerfile", false, {"Dockerfile", {}}},
    {".dockerignore", false, {"dockerignore", {}}},
    {"docker-compose.yml", false, {"compose", {}}},
    {"docker-compose.yaml", false, {"compose", {}}},
    {"compose.yml", false, {"compose", {}}},
    {"compose.yaml", false, {"compose", {}}},
    {".env.example", false, {"env.example", "dotenv-safe"}},
    {".github", true, {".github", {}}},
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

std::optional<std::string> app_inputs_key(const fs::path& root) {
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
      if (!digest_entry(digest, root, entry, &scan)) return std::nullopt;
    }
    // A descriptor another file names may be read by what that file starts:
    // it is keyed after the rest, framed as any entry is.
    for (const auto& [entry, descriptor] : held) {
      const bool named = std::any_of(descriptor->names.begin(), descriptor->names.end(),
                                     [&](std::string_view name) { return !name.empty() && scan.found(name); });
      if (named && !digest_entry(digest, root, *entry)) return std::nullopt;
    }
    return std::move(digest.finish().full);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace tolvar::agent::quality
