/*
 * Takes a snapshot of the project's base configuration when the first run begins and compares it
 * with the files found when the last run ends. The BaseProjectConfig objects alive at the same
 * time for one root share a single Kept, found through a registry behind a mutex. The comparison
 * is made in Kept's destructor, so it starts when the last holder lets go: collect walks the files
 * again, and what is new or changed is copied under HOME, removed and, where earlier bytes were
 * kept, written back.
 */
#include "host/base_project_config.hpp"

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_write.hpp"
#include "core/env.hpp"
#include "core/log.hpp"
#include "governance/audit_log.hpp"
#include "host/floor_notices.hpp"
#include "i18n/catalog.hpp"
#include "platform/fd.hpp"
#include "platform/sha256.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

// What a base reads from the project at its start.
constexpr std::string_view kConfigPaths[] = {"opencode.json", "opencode.jsonc", ".opencode", ".codex"};
// OpenCode's own package plumbing for its plugins' dependencies: written by
// the base as it starts, and not what it runs.
constexpr std::string_view kPlumbing[] = {"node_modules", "package.json", "package-lock.json", "bun.lock",
                                          "bun.lockb", ".gitignore"};
// In bytes, 1 MiB for each file. A larger file is still listed by collect, but without its bytes,
// so it cannot be compared or written back.
constexpr std::size_t kKeptLimit = 1 << 20;

// Gives nothing for a link, a folder, a device, an oversized file or a failed read; an empty
// regular file gives an empty string, which is not the same answer.
std::optional<std::string> read_regular(const fs::path& path) {
  // O_NOFOLLOW makes the open fail where the last part of the path is a link, and O_NONBLOCK keeps
  // a FIFO without a writer from blocking it. The type and size are then asked of the open
  // descriptor, so they belong to the very file that is read.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kKeptLimit)
    return std::nullopt;
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = platform::read_some(fd.get(), block, sizeof block);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Any part of the path may match, but only under .opencode: .opencode/node_modules/a/index.js is
// plumbing, .codex/package.json is not.
bool is_plumbing(const fs::path& relative) {
  if (relative.empty() || *relative.begin() != ".opencode") return false;
  for (const fs::path& part : relative)
    for (std::string_view name : kPlumbing)
      if (part == name) return true;
  return false;
}

// Every file of the configuration: its bytes, or nothing where it is too big
// or no regular file (a link: never followed, never put back).
std::map<std::string, std::optional<std::string>> collect(const fs::path& root) {
  std::map<std::string, std::optional<std::string>> out;
  for (std::string_view top : kConfigPaths) {
    const fs::path path = root / top;
    struct stat info {};
    // lstat, so that a link in the place of a folder is listed as a single entry without bytes
    // instead of being walked.
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      out[std::string(top)] = read_regular(path);
      continue;
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
      const fs::path relative = it->path().lexically_relative(root);
      if (is_plumbing(relative)) {
        // Without this the walk would go down into all of node_modules, only to skip each file
        // there.
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      // A real folder is no entry of its own, its files are. A link to a folder falls through and
      // is listed without bytes.
      if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
      out[relative.string()] = read_regular(it->path());
    }
  }
  return out;
}

std::string stamp() {
  using namespace std::chrono;
  return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

bool holds_any(const fs::path& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory(ec)) return true;
  return false;
}

// Folders of the configuration left empty once what the run made is gone.
void remove_empty_folders(const fs::path& root, const std::set<std::string>& folders_before) {
  for (std::string_view top : {".opencode", ".codex"}) {
    const fs::path folder = root / top;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) found.push_back(it->path());
    found.push_back(folder);
    // rmdir fails on a folder that still holds something, so files left in place keep their
    // folder; the result is ignored for that reason.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
      if (!folders_before.contains(it->lexically_relative(root).string())) ::rmdir(it->c_str());
  }
}

// The paths are relative to the root and written as remove_empty_folders writes them, since the
// two are compared as strings.
std::set<std::string> folders_of(const fs::path& root) {
  std::set<std::string> out;
  for (std::string_view top : {".opencode", ".codex"}) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root / top, ec))) continue;
    out.insert(std::string(top));
    for (fs::recursive_directory_iterator it(root / top, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) out.insert(it->path().lexically_relative(root).string());
  }
  return out;
}

}  // namespace

std::optional<fs::path> BaseProjectConfig::held_folder(const fs::path& project_root) {
  const std::optional<std::string> home = env::get("HOME");
  if (!home || !fs::path(*home).is_absolute()) return std::nullopt;
  std::error_code ec;
  // Resolves links first, so that a project reached by two spellings gets one held folder. The
  // hash of the whole path keeps apart projects with the same name: /a/app and /b/app both give
  // "app-", followed by different 12 digits.
  fs::path resolved = fs::weakly_canonical(project_root, ec);
  if (ec) resolved = project_root;
  return fs::path(*home) / ".tolvar" / "held-base-config" /
         (resolved.filename().string() + "-" + platform::sha256_hex(resolved.string()).substr(0, 12));
}

// One snapshot, taken in the constructor and settled in the destructor. It cannot be copied, as a
// second copy would settle the same files again.
struct BaseProjectConfig::Kept {
  explicit Kept(fs::path root) : root_(std::move(root)), files_(collect(root_)), folders_(folders_of(root_)) {}
  ~Kept();
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;

  // Must stay the first member: members are initialised in the order of declaration, and the two
  // below are collected from it.
  fs::path root_;
  // Every file of the configuration by its path relative to the root, with
  // its bytes (too big to keep, or a link: nothing, and left as it is).
  std::map<std::string, std::optional<std::string>> files_;
  // The configuration's folders that were there, which stay.
  std::set<std::string> folders_;
};

namespace {

struct KeptRegistry {
  std::mutex lock;
  // Weak, so that the registry does not keep a snapshot alive past its last run. An expired entry
  // stays in the map until the next run of that root replaces it.
  std::map<fs::path, std::weak_ptr<BaseProjectConfig::Kept>> by_root;
};
KeptRegistry& kept_registry() {
  static KeptRegistry registry;
  return registry;
}

}  // namespace

BaseProjectConfig::BaseProjectConfig(const fs::path& project_root) {
  KeptRegistry& registry = kept_registry();
  {
    // Held while the snapshot is taken too, so that two runs starting together cannot each collect
    // their own.
    std::lock_guard guard(registry.lock);
    if (auto shared = registry.by_root[project_root].lock()) {
      kept_ = std::move(shared);
      return;
    }
    kept_ = std::make_shared<Kept>(project_root);
    registry.by_root[project_root] = kept_;
  }
  if (const std::optional<fs::path> held = held_folder(project_root); held && holds_any(*held))
    tell_floor_notice(i18n::t_args("base.config_still_held", {held->string()}));
}

BaseProjectConfig::~BaseProjectConfig() {
  // Declared outside the locked block, so that Kept's destructor, with its file work and notices,
  // runs after the mutex is released. If other runs still hold the snapshot, only the count goes
  // down.
  std::shared_ptr<Kept> last;
  {
    std::lock_guard guard(kept_registry().lock);
    last = std::move(kept_);
  }
  // The last run of the project keeps aside what they all wrote.
}

BaseProjectConfig::Kept::~Kept() {
  // An exception leaving a destructor would end the process, so a failure is logged instead.
  try {
    const std::map<std::string, std::optional<std::string>> now = collect(root_);
    const std::optional<fs::path> held = held_folder(root_);
    // Taken once, so that all files of this comparison land in the same folder.
    const std::string when = stamp();
    bool changed = false;
    for (const auto& [relative, after] : now) {
      const auto before = files_.find(relative);
      const bool was = before != files_.end();
      // A file replaced by a link has bytes before and none after, so it counts as changed and is
      // put back.
      if (was && (!before->second || before->second == after)) continue;  // as it was, or nothing kept to put back
      const fs::path path = root_ / relative;
      std::error_code ec;
      if (held) {
        const fs::path aside = *held / when / relative;
        fs::create_directories(aside.parent_path(), ec);
        // No bytes means a link or a file over the limit; copy_symlinks copies the link itself and
        // not what it points to.
        if (after) write_atomic(aside, *after);
        else fs::copy(path, aside, fs::copy_options::copy_symlinks, ec);
      }
      // Needed for a new file, which has nothing to be put back. With opencode.json "{}" before
      // and "[]" now, "[]" goes aside and "{}" is written again; a new .codex/a is only moved out.
      fs::remove(path, ec);
      if (was) write_atomic(path, *before->second);
      changed = true;
      const std::string where = held ? (*held / when).string() : std::string("-");
      tell_floor_notice(i18n::t_args("base.config_held", {relative, where}));
      governance::append_tool_call_audit(root_, "tolvar/floor", relative, "block", "QK-SEC-001",
                                         "floor: the base's configuration " + relative +
                                             " was written by the base; kept aside in " + where +
                                             " until the user moves it back",
                                         "");
    }
    // A file the run removed is no plant: it stays removed.
    if (changed) remove_empty_folders(root_, folders_);
  } catch (const std::exception& e) {
    log::error("tolvar_host::floor", std::string("cannot keep the base's configuration aside: ") + e.what());
  }
}

}  // namespace tolvar::host
