#include "host/base_floor.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/env.hpp"
#include "core/log.hpp"
#include "governance/audit_log_seal.hpp"
#include "host/floor_notices.hpp"
#include "host/base_project_config.hpp"
#include "host/governance_watch.hpp"
#include "host/home_starters.hpp"
#include "host/placeholder_record.hpp"
#include "host/private_temp.hpp"
#include "host/session_repository.hpp"
#include "host/session_temp.hpp"
#include "host/user_git.hpp"
#include "i18n/catalog.hpp"
#include "platform/fd.hpp"
#include "platform/interrupt_cleanup.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFloorLogTarget = "tolvar_host::floor";
constexpr const char* kSwitch = "TOLVAR_KERNEL_FLOOR";

// Tells the user, once for the whole process, that bases run without the
// kernel floor and why.
void tell_floor_off(const std::string& reason) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  tell_floor_notice(i18n::t_args("base.kernel_floor_off", {reason}));
}

// The project root as the kernel resolves it, so no link in its own path
// decides where the binds land.
fs::path resolved_root(const fs::path& root) {
  std::error_code ec;
  fs::path resolved = fs::canonical(root, ec);
  if (!ec) return resolved;
  return fs::absolute(root, ec).lexically_normal();
}

// Whether `relative` exists below `root` with no symbolic link on the way,
// the last component included.
bool exists_without_links(const fs::path& root, std::string_view relative) {
  fs::path at = root;
  for (const fs::path& part : fs::path(relative)) {
    at /= part;
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
  }
  return true;
}


// A path outside the project as the kernel resolves it, when it exists.
std::optional<fs::path> existing_outside(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

fs::path env_folder(const char* name, const fs::path& fallback) {
  const std::optional<std::string> value = env::get(name);
  if (value && !value->empty() && fs::path(*value).is_absolute()) return *value;
  return fallback;
}

// Where the bases keep their state and the package managers their caches,
// below the user's home: what a base's tree may write outside the project.
std::vector<fs::path> writable_home_places(const fs::path& home) {
  const fs::path cache = env_folder("XDG_CACHE_HOME", home / ".cache");
  const fs::path data = env_folder("XDG_DATA_HOME", home / ".local" / "share");
  const fs::path state = env_folder("XDG_STATE_HOME", home / ".local" / "state");
  const fs::path config = env_folder("XDG_CONFIG_HOME", home / ".config");
  return {
      // The bases' own state, sessions and logs.
      env_folder("CLAUDE_CONFIG_DIR", home / ".claude"),
      home / ".claude.json",
      env_folder("CODEX_HOME", home / ".codex"),
      data / "opencode",
      state / "opencode",
      // OpenCode keeps the packages of its plugins beside its settings
      // (which stay read-only).
      config / "opencode",
      // The package managers and toolchains.
      cache,
      home / ".npm",
      home / ".yarn",
      home / ".pnpm-store",
      data / "pnpm",
      home / ".bun",
      home / ".cargo",
      home / ".rustup",
      home / "go",
      home / ".m2",
      home / ".gradle",
      home / ".deno",
  };
}

// The writable places of HOME a floor's tree needs before it starts: it
// cannot make them itself under a read-only HOME. The package managers'
// caches for every start, and the state folder of the base started (by the
// program's name).
void make_home_places(const std::string& program) {
  const std::optional<std::string> home_text = env::get("HOME");
  if (!home_text || !fs::path(*home_text).is_absolute()) return;
  const fs::path home = *home_text;
  std::error_code ec;
  if (!fs::is_directory(home, ec)) return;
  std::vector<fs::path> wanted = {env_folder("XDG_CACHE_HOME", home / ".cache"), home / ".npm"};
  const std::string name = fs::path(program).filename().string();
  if (name == "claude") wanted.push_back(env_folder("CLAUDE_CONFIG_DIR", home / ".claude"));
  if (name == "codex") wanted.push_back(env_folder("CODEX_HOME", home / ".codex"));
  if (name == "opencode") {
    wanted.push_back(env_folder("XDG_DATA_HOME", home / ".local" / "share") / "opencode");
    wanted.push_back(env_folder("XDG_STATE_HOME", home / ".local" / "state") / "opencode");
    wanted.push_back(env_folder("XDG_CONFIG_HOME", home / ".config") / "opencode");
  }
  for (const fs::path& place : wanted) {
    struct stat info {};
    if (::lstat(place.c_str(), &info) == 0) continue;  // a link or a file is left as it is
    fs::create_directories(place, ec);
    if (ec) log::debug(kFloorLogTarget, "cannot make " + place.string() + ": " + ec.message());
  }
}

// What a base's tree may read but never change outside the project: git's
// configuration of the user and the bases' own settings, which decide what
// runs and what is checked.
std::vector<fs::path> governing_home_files(const fs::path& home) {
  const fs::path config = env_folder("XDG_CONFIG_HOME", home / ".config");
  return {
      home / ".gitconfig",
      config / "git",
      env_folder("CLAUDE_CONFIG_DIR", home / ".claude") / "settings.json",
      env_folder("CODEX_HOME", home / ".codex") / "config.toml",
      config / "opencode" / "opencode.json",
      config / "opencode" / "opencode.jsonc",
  };
}


// The shell's start-up files and the user's keys: read-only with the rest of
// HOME, and listed so they stay so where HOME lies in a writable place (a
// home under the temporary folder). Only those that exist.
constexpr std::string_view kStartUpFiles[] = {".bashrc", ".bash_profile", ".bash_login", ".bash_logout", ".profile",
                                              ".zshrc",  ".zshenv",       ".zprofile",   ".zlogin",      ".ssh"};

std::vector<fs::path> read_only_home_places(const fs::path& home) {
  std::vector<fs::path> out = governing_home_files(home);
  for (const HomePlace& place : program_starting_home_places(home)) out.push_back(place.path);
  for (std::string_view file : kStartUpFiles) out.push_back(home / file);
  out.push_back(env_folder("XDG_CONFIG_HOME", home / ".config") / "fish" / "config.fish");
  return out;
}

// tolvar's own executables: the running one and the front or core beside it,
// which the bases' hooks call by absolute path.
std::vector<fs::path> own_programs() {
  std::error_code ec;
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) return {};
  return {self, self.parent_path() / "tolvar", self.parent_path() / "tolvar-core"};
}

void add_outside(platform::ReadOnlyFloor& floor, const fs::path& path, bool read_only) {
  const std::optional<fs::path> resolved = existing_outside(path);
  if (!resolved) return;
  for (const platform::FloorPath& listed : floor.paths)
    if (listed.path == *resolved && listed.read_only == read_only) return;
  floor.paths.push_back({*resolved, read_only});
}

}  // namespace

// What a floor makes to stand in for absent governance files, in a named
// namespace: FloorPlaceholders, which the header names, holds them.
namespace floor_placeholders {

// A governance folder that was absent when a floor was set up, made by
// tolvar so a placeholder can stand in it, or shared where another floor
// (in another tolvar) made it and still holds it; removed again by the last
// floor that holds it, if it is still empty.
class MadeFolder {
 public:
  static std::shared_ptr<MadeFolder> make(const fs::path& path) { return held(path, make_recorded_folder(path)); }
  static std::shared_ptr<MadeFolder> share(const fs::path& path) { return held(path, share_held_folder(path)); }
  ~MadeFolder() { (void)let_go_of(path_, std::move(held_), true); }
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;

  // Whether the folder at `path` is still the one made here.
  bool is_at(const fs::path& path) const {
    struct stat info {};
    return path == path_ && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_dev == held_.made.st_dev && info.st_ino == held_.made.st_ino;
  }

 private:
  static std::shared_ptr<MadeFolder> held(const fs::path& path, std::optional<HeldStandIn> held) {
    if (!held) return nullptr;
    return std::shared_ptr<MadeFolder>(new MadeFolder(path, std::move(*held)));
  }
  MadeFolder(fs::path path, HeldStandIn held) : path_(std::move(path)), held_(std::move(held)) {}
  fs::path path_;
  HeldStandIn held_;
};

// A governance file that was absent when a floor was set up, made by tolvar
// as an empty read-only mount point, so the tree cannot create the file in
// its place, or shared where another floor (in another tolvar) made it and
// still holds it. It reads as "nothing set" ("{}" for JSON, nothing for
// TOML); the last floor that holds it removes it, unless something else has
// taken its place meanwhile.
class Placeholder {
 public:
  static std::shared_ptr<Placeholder> make(const fs::path& path, std::shared_ptr<MadeFolder> folder) {
    return held(path, make_recorded_placeholder(path, path.extension() == ".json" ? "{}" : ""), std::move(folder));
  }
  static std::shared_ptr<Placeholder> share(const fs::path& path, std::shared_ptr<MadeFolder> folder) {
    return held(path, share_held_placeholder(path), std::move(folder));
  }
  // A backstop: the last holder removes it through remove().
  ~Placeholder() { (void)remove(); }
  Placeholder(const Placeholder&) = delete;
  Placeholder& operator=(const Placeholder&) = delete;

  // Whether the file at `path` is still this placeholder, unchanged.
  bool is_at(const fs::path& path) const {
    struct stat info {};
    return path == path_ && ::lstat(path.c_str(), &info) == 0 && info.st_dev == held_.made.st_dev &&
           info.st_ino == held_.made.st_ino && info.st_size == held_.made.st_size && S_ISREG(info.st_mode);
  }

  // Lets go of it, once: removed where no other floor holds it, unless
  // something else has taken its place (that is left as it is: it is no
  // longer tolvar's). Incomplete when a removal failed.
  FloorRelease remove() noexcept {
    if (removed_) return FloorRelease::Clean;
    removed_ = true;
    platform::forget_on_interrupt(path_);
    return let_go_of(path_, std::move(held_), false) ? FloorRelease::Clean : FloorRelease::Incomplete;
  }

 private:
  static std::shared_ptr<Placeholder> held(const fs::path& path, std::optional<HeldStandIn> held,
                                           std::shared_ptr<MadeFolder> folder) {
    if (!held) return nullptr;
    // A signal that ends tolvar removes it as the end of the run would.
    platform::remove_on_interrupt(path, held->fd.get());
    return std::shared_ptr<Placeholder>(new Placeholder(path, std::move(*held), std::move(folder)));
  }
  Placeholder(fs::path path, HeldStandIn held, std::shared_ptr<MadeFolder> folder)
      : path_(std::move(path)), held_(std::move(held)), folder_(std::move(folder)) {}
  fs::path path_;
  HeldStandIn held_;
  bool removed_ = false;
  // Outlives the file: the folder goes after what tolvar put in it.
  std::shared_ptr<MadeFolder> folder_;
};

// The placeholders and the folders made for them, by path: one per path,
// shared by every floor.
struct PlaceholderRegistry {
  std::mutex lock;
  std::map<fs::path, std::weak_ptr<Placeholder>> by_path;
  std::map<fs::path, std::weak_ptr<MadeFolder>> folders;
};
PlaceholderRegistry& placeholder_registry() {
  static PlaceholderRegistry registry;
  return registry;
}

}  // namespace floor_placeholders

using floor_placeholders::MadeFolder;
using floor_placeholders::Placeholder;
using floor_placeholders::PlaceholderRegistry;
using floor_placeholders::placeholder_registry;

// The placeholders one floor holds, and the folders made for them; shared
// with every other floor that needs the same ones. Every holder lets go of
// them under the registry's lock, so the one that finds itself the last
// holder is the one that removes them and hears how that went.
class FloorPlaceholders {
 public:
  FloorPlaceholders() = default;
  // A backstop for a holder that never finished.
  ~FloorPlaceholders() { (void)finish(); }
  FloorPlaceholders(const FloorPlaceholders&) = delete;
  FloorPlaceholders& operator=(const FloorPlaceholders&) = delete;

  // Lets go of them, once: removes those no other floor holds (the folders
  // made for them go after them, where nothing else has come into them).
  FloorRelease finish() noexcept {
    PlaceholderRegistry& registry = placeholder_registry();
    const std::lock_guard guard(registry.lock);
    FloorRelease release = FloorRelease::Clean;
    for (const std::shared_ptr<Placeholder>& file : files)
      if (file.use_count() == 1) release = worse(release, file->remove());
    files.clear();
    folders.clear();
    return release;
  }

  std::vector<std::shared_ptr<MadeFolder>> folders;  // dropped after the files
  std::vector<std::shared_ptr<Placeholder>> files;
};

namespace {

// The folder of a placeholder: nothing where it exists as a folder, the one
// made (or shared) where it was absent; false where it cannot hold one (a
// link, a file, a folder that cannot be made).
bool folder_for_placeholder(PlaceholderRegistry& registry, const fs::path& base, const fs::path& relative_folder,
                            std::shared_ptr<MadeFolder>& folder) {
  if (relative_folder.empty()) return true;
  const fs::path path = base / relative_folder;
  if (std::shared_ptr<MadeFolder> made = registry.folders[path].lock()) {
    folder = std::move(made);
    return exists_without_links(base, relative_folder.string());
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return false;
    // Another floor's, made for its placeholders: held here too.
    if ((folder = MadeFolder::share(path))) registry.folders[path] = folder;
    return true;
  }
  if (errno != ENOENT) return false;
  folder = MadeFolder::make(path);
  if (!folder) return false;
  registry.folders[path] = folder;
  return true;
}

// The placeholders of the program-starting places of HOME that are absent
// in a folder that exists (program_starting_home_places).
void hold_home_placeholders(PlaceholderRegistry& registry, FloorPlaceholders& held) {
  const std::optional<std::string> home = env::get("HOME");
  if (!home || !fs::path(*home).is_absolute()) return;
  for (const HomePlace& place : program_starting_home_places(*home)) {
    const std::optional<fs::path> folder = existing_outside(place.path.parent_path());
    if (!folder || !fs::is_directory(*folder)) continue;
    const fs::path path = *folder / place.path.filename();
    if (place.folder) {
      if (auto existing = registry.folders[path].lock(); existing && existing->is_at(path)) {
        held.folders.push_back(std::move(existing));
        continue;
      }
    } else if (auto existing = registry.by_path[path].lock(); existing && existing->is_at(path)) {
      held.files.push_back(std::move(existing));
      continue;
    }
    struct stat info {};
    const bool there = ::lstat(path.c_str(), &info) == 0;
    if (!there && errno != ENOENT) continue;
    if (place.folder) {
      if (std::shared_ptr<MadeFolder> made = there ? MadeFolder::share(path) : MadeFolder::make(path)) {
        registry.folders[path] = made;
        held.folders.push_back(std::move(made));
      }
    } else if (std::shared_ptr<Placeholder> made =
                   there ? Placeholder::share(path, nullptr) : Placeholder::make(path, nullptr)) {
      registry.by_path[path] = made;
      held.files.push_back(std::move(made));
    }
  }
}

// Makes (or shares) the placeholders for the governance files of `root` that
// are absent, and the governance folders they need; what holds the result
// keeps them until it finishes.
std::unique_ptr<FloorPlaceholders> hold_placeholders(const fs::path& root) {
  const fs::path base = resolved_root(root);
  remove_ended_placeholders();
  auto placeholders = std::make_unique<FloorPlaceholders>();
  auto* held = &placeholders->files;
  PlaceholderRegistry& registry = placeholder_registry();
  std::lock_guard guard(registry.lock);
  hold_home_placeholders(registry, *placeholders);
  for (std::string_view file : kGovernanceFiles) {
    const fs::path relative(file);
    const fs::path path = base / relative;
    if (auto existing = registry.by_path[path].lock(); existing && existing->is_at(path)) {
      held->push_back(std::move(existing));
      continue;
    }
    // Present: the user's file, or another floor's placeholder, shared.
    struct stat info {};
    const bool there = ::lstat(path.c_str(), &info) == 0;
    if (there ? !reads_as_placeholder(path, info) : errno != ENOENT) continue;
    std::shared_ptr<MadeFolder> folder;
    if (!folder_for_placeholder(registry, base, relative.parent_path(), folder)) continue;
    if (std::shared_ptr<Placeholder> made =
            there ? Placeholder::share(path, std::move(folder)) : Placeholder::make(path, std::move(folder))) {
      registry.by_path[path] = made;
      held->push_back(std::move(made));
    }
  }
  return placeholders;
}

// The folder of phase snapshots, made empty where tolvar keeps its state
// but has none yet: the tree on the floor could otherwise make it and fill
// it with snapshots of its own for a later rollback.
void make_history_folder(const fs::path& root) {
  const fs::path base = resolved_root(root);
  if (!exists_without_links(base, ".tolvar")) return;
  if (::mkdir((base / kHistoryFolder).c_str(), 0755) != 0 && errno != EEXIST)
    log::debug(kFloorLogTarget, std::string("cannot make the history folder: ") + std::strerror(errno));
}

// tolvar's audit key and the chain's heads, shown to the tree as an empty
// read-only folder: what the tree writes to the audit goes in unsealed, and
// no row it adds can pass for tolvar's (audit_log_seal.hpp). The key is made
// first where it is absent, as only what exists can be hidden.
void hide_audit_seal(platform::ReadOnlyFloor& floor) {
  const std::optional<fs::path> folder = governance::audit_seal_folder();
  if (!folder || !governance::ensure_audit_seal_key()) return;
  const fs::path stand_in = folder->parent_path() / "audit-seal-shown";
  if (::mkdir(stand_in.c_str(), 0700) != 0 && errno != EEXIST) return;
  struct stat info {};
  if (::lstat(stand_in.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  floor.paths.push_back({*folder, true, stand_in});
}

// The user's git dirs read-only, but the project's own `.git` folder,
// which is listed on its own (read-only, or the session repository's place).
void protect_user_git(platform::ReadOnlyFloor& floor, const fs::path& base) {
  const std::optional<UserGitDirs> user = find_user_git(base);
  if (!user) return;
  for (const fs::path& dir : {user->common_dir, user->git_dir}) {
    if (user->reach == UserGitDirs::Reach::Folder && dir == base / ".git") continue;
    const bool listed = std::any_of(floor.paths.begin(), floor.paths.end(), [&](const platform::FloorPath& p) {
      return p.read_only && p.source.empty() && (dir == p.path || dir.string().starts_with(p.path.string() + "/"));
    });
    if (!listed) floor.paths.push_back({dir, true});
  }
}

// What a floor needs kept until its tree has ended. Once it has, the
// session's work comes into the user's repository and the user is told
// what came in and what was kept aside.
struct FloorHeld final : platform::HeldUntilReaped {
  FloorHeld() = default;
  // A backstop for a tree that was never reaped through its `Child`.
  ~FloorHeld() override {
    if (!released) release_after_reap();
  }
  // Once the tree has ended (platform::Child::keep_until_reaped):
  // everything is finished here, in order, and a release that left
  // something as the tree made it is logged beside what each holder said.
  void release_after_reap() noexcept override {
    released = true;
    if (session)
      for (const std::string& line : import_report_lines(session->finish())) tell_floor_notice(line);
    project_config.reset();
    FloorRelease release = FloorRelease::Clean;
    if (home_places) release = worse(release, home_places->finish());
    if (home_keys) release = worse(release, home_keys->finish());
    temp.reset();
    session.reset();
    if (placeholders) release = worse(release, placeholders->finish());
    if (release == FloorRelease::Incomplete)
      log::error(kFloorLogTarget, "the floor of an ended base could not put back everything its tree changed");
  }
  bool released = false;
  std::unique_ptr<FloorPlaceholders> placeholders;
  std::unique_ptr<SessionRepository> session;
  std::shared_ptr<SessionTemp> temp;  // goes after the session's import
  // Declared last: what starts programs in HOME is put back first.
  std::unique_ptr<HomeStarterKeys> home_keys;
  std::unique_ptr<HomeStarterPlaces> home_places;  // Landlock's, which cannot hold them read-only
  // What the run wrote to the bases' project configuration, kept aside first.
  std::unique_ptr<BaseProjectConfig> project_config;
};

// The base's start with the session repository's environment.
platform::SpawnOptions with_session(const platform::SpawnOptions& options, const SessionRepository* session,
                                    bool landlock) {
  platform::SpawnOptions changed = options;
  if (session != nullptr)
    for (auto& pair : session->base_environment(landlock)) changed.env.push_back(std::move(pair));
  return changed;
}

}  // namespace

bool is_floor_placeholder(const fs::path& path) {
  std::error_code ec;
  const fs::path folder = fs::canonical(path.parent_path(), ec);
  if (ec) return false;
  const fs::path resolved = folder / path.filename();
  PlaceholderRegistry& registry = placeholder_registry();
  std::lock_guard guard(registry.lock);
  const auto it = registry.by_path.find(resolved);
  if (it != registry.by_path.end())
    if (const std::shared_ptr<Placeholder> placeholder = it->second.lock(); placeholder && placeholder->is_at(resolved))
      return true;
  return is_recorded_placeholder(resolved);
}

bool is_floor_made_folder(const fs::path& path) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  PlaceholderRegistry& registry = placeholder_registry();
  std::lock_guard guard(registry.lock);
  const auto it = registry.folders.find(resolved);
  if (it != registry.folders.end())
    if (const std::shared_ptr<MadeFolder> folder = it->second.lock(); folder && folder->is_at(resolved)) return true;
  return is_recorded_made_folder(resolved);
}

BaseFloorStatus base_floor_status() {
  if (env::off_word_exact(kSwitch))
    return {false, std::string("switched off by ") + kSwitch + "=" + env::get(kSwitch).value_or("")};
  const platform::KernelFloorSupport& support = platform::kernel_floor_support();
  if (!support.available) return {false, support.reason(), platform::landlock_abi() >= 1};
  return {true, {}};
}

platform::ReadOnlyFloor kernel_floor_for(const fs::path& root, GitAccess git, const SessionRepository* session) {
  const fs::path base = resolved_root(root);
  platform::ReadOnlyFloor floor;
  floor.read_only_elsewhere = true;
  // Outside the project: the places every program expects to write.
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (!ec) add_outside(floor, temp, false);
  for (const char* place : {"/tmp", "/var/tmp", "/dev"}) add_outside(floor, place, false);
  if (const std::optional<std::string> runtime = env::get("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
    add_outside(floor, *runtime, false);
  const std::optional<std::string> home = env::get("HOME");
  if (home && fs::path(*home).is_absolute())
    for (const fs::path& place : writable_home_places(*home)) add_outside(floor, place, false);
  // Pinned in place: a folder that is a mount point can be neither renamed
  // nor removed, while everything in it stays writable.
  if (base != base.root_path()) floor.paths.push_back({base, false});
  for (std::string_view folder : {".tolvar", ".claude"})
    if (exists_without_links(base, folder)) floor.paths.push_back({base / folder, false});
  if (git == GitAccess::Tolvar && exists_without_links(base, ".git")) floor.paths.push_back({base / ".git", false});
  for (std::string_view file : kGovernanceFiles)
    if (exists_without_links(base, file)) floor.paths.push_back({base / file, true});
  if (git == GitAccess::Tolvar) {
    if (exists_without_links(base, kGitHooksFolder)) floor.paths.push_back({base / kGitHooksFolder, true});
  } else if (git == GitAccess::History && session != nullptr) {
    // The session's git works on a repository of tolvar's own, shown where
    // the project's git dir is; the user's is read-only below (at the end).
    session->show_on(floor, false);
  } else if (exists_without_links(base, ".git")) {
    floor.paths.push_back({base / ".git", true});
  }
  // What rollback restores from: the phase snapshots and the checkpoints.
  // Only tolvar's own git writes them, on a floor of its own.
  if (git != GitAccess::Tolvar)
    for (std::string_view store : {kHistoryFolder, kCheckpointStore})
      if (exists_without_links(base, store)) floor.paths.push_back({base / store, true});
  // The user's git dirs wherever they are (a worktree's or a submodule's
  // under the temporary folder, GIT_DIR elsewhere): read-only to everything
  // but tolvar's own git.
  if (git != GitAccess::Tolvar) protect_user_git(floor, base);
  // Last, so no writable place listed above lies over them. A governance
  // file reached through a link (`.claude -> cfg/claude`, `rules.toml ->
  // ../cfg/rules.toml`) is bound where it really lies: that is the file the
  // tree's writes would change. Not under /dev, /proc or /sys, whose files
  // the tree needs as they are.
  for (std::string_view file : kGovernanceFiles) {
    if (exists_without_links(base, file)) continue;
    const std::optional<fs::path> target = existing_outside(base / file);
    if (!target) continue;
    const fs::path top = target->has_relative_path() ? *target->relative_path().begin() : fs::path();
    if (top == "dev" || top == "proc" || top == "sys") continue;
    add_outside(floor, *target, true);
  }
  if (home && fs::path(*home).is_absolute())
    for (const fs::path& file : read_only_home_places(*home)) add_outside(floor, file, true);
  for (const fs::path& program : own_programs()) add_outside(floor, program, true);
  hide_audit_seal(floor);
  return floor;
}

namespace {

// Where a floor stands: the kernel's namespaces, Landlock, or none (the
// governance watch alone).
enum class FloorMode : std::uint8_t { Kernel, Landlock, None };

// The one table of fallbacks: what a mode gives way to when the kernel
// refuses it at a start, and whether the governance watch must stand in
// for the read-only governance files (only the namespaces bind them
// read-only; Landlock cannot take a file out of a writable project).
struct FloorModeRow {
  FloorMode mode;
  FloorMode on_refusal;
  bool watch_needed;
};
constexpr FloorModeRow kFloorModes[] = {
    {FloorMode::Kernel, FloorMode::Landlock, false},
    {FloorMode::Landlock, FloorMode::None, true},
    {FloorMode::None, FloorMode::None, true},
};

const FloorModeRow& row_of(FloorMode mode) {
  for (const FloorModeRow& row : kFloorModes)
    if (row.mode == mode) return row;
  return kFloorModes[std::size(kFloorModes) - 1];
}

bool landlock_offered() { return platform::landlock_abi() >= 1; }

// The one decision of the floor for the next start: the kernel floor where
// it is in force; else Landlock where the kernel offers it (not where the
// floor is switched off); else none. Whenever it is not the kernel's, the
// user is told once per process, with the reason.
FloorMode decide_floor() {
  const BaseFloorStatus status = base_floor_status();
  if (status.kernel) return FloorMode::Kernel;
  tell_floor_off(status.reason);
  return status.landlock ? FloorMode::Landlock : FloorMode::None;
}

// The mode a start falls back to once the kernel refused `mode`, told to
// the user; Landlock only where the kernel offers it.
FloorMode fall_back(FloorMode mode, const platform::SpawnError& refused) {
  log::debug(kFloorLogTarget, std::string("a start refused its floor: ") + refused.what());
  if (mode == FloorMode::Kernel) tell_floor_off(refused.message());
  FloorMode next = row_of(mode).on_refusal;
  if (next == FloorMode::Landlock && !landlock_offered()) next = row_of(next).on_refusal;
  return next;
}

// The floor of a mode, with the session's repository shown on it where
// there is one; nothing for none.
std::optional<platform::ReadOnlyFloor> floor_of(FloorMode mode, const fs::path& root, GitAccess git,
                                                const SessionRepository* session = nullptr) {
  switch (mode) {
    case FloorMode::Kernel:
      return kernel_floor_for(root, git, session);
    case FloorMode::Landlock: {
      platform::ReadOnlyFloor floor = kernel_floor_for(root, git);
      floor.landlock = true;
      if (session != nullptr) session->show_on(floor, true);
      return floor;
    }
    case FloorMode::None:
      break;
  }
  return std::nullopt;
}

// The tree's own temporary folder on its floor, for a base and a project's
// tool alike: only the namespaces can show a folder in another's place, so
// there /tmp and /var/tmp are the tree's own; Landlock grants no write to
// them, only to the tree's TMPDIR. `options` is the start as the tree will
// have it (its TMPDIR at `temp`).
void put_temp_on_floor(FloorMode mode, platform::ReadOnlyFloor& floor, const std::shared_ptr<SessionTemp>& temp,
                       const platform::SpawnOptions& options) {
  if (!temp) return;
  if (mode == FloorMode::Kernel) show_private_temp(floor, temp->path(), options);
  if (mode == FloorMode::Landlock) grant_session_temp_only(floor, temp->path(), options);
}

}  // namespace

void put_on_project_floor_only(platform::SpawnOptions& options, const fs::path& root, GitAccess git) {
  // What the tool's tree starts ends with it, on a floor or not.
  options.contained = true;
  if (std::optional<platform::ReadOnlyFloor> floor = floor_of(decide_floor(), root, git)) {
    floor->own_pids = false;  // a tool's pids are read from outside
    options.floor = std::move(*floor);
  }
}

ProjectToolWatch put_on_project_floor(platform::SpawnOptions& options, const fs::path& root) {
  const FloorMode mode = decide_floor();
  options.contained = true;
  if (mode != FloorMode::None) make_home_places(options.program);
  ProjectToolWatch held = row_of(mode).watch_needed ? ProjectToolWatch(root) : ProjectToolWatch();
  if (mode == FloorMode::Kernel) {
    // Made before the floor is listed: it lists only what exists.
    held.placeholders_ = hold_placeholders(root);
    make_history_folder(root);
  }
  if (mode != FloorMode::None) held.home_keys_ = std::make_unique<HomeStarterKeys>(resolved_root(root));
  if (mode == FloorMode::Landlock) held.home_places_ = std::make_unique<HomeStarterPlaces>(resolved_root(root));
  // The tool runs code the base wrote (a test script, an npm script, a dev
  // server): its temporary folders are its own, as a base's are.
  held.temp_ = SessionTemp::make(TempOwner::ProjectTool);
  options = with_session_temp(std::move(options), held.temp_);
  if (std::optional<platform::ReadOnlyFloor> floor = floor_of(mode, root, GitAccess::None)) {
    // The project's programs write pid files the project and the user read
    // from outside: their pids stay the machine's (the keeper is their
    // subreaper). A base's tree gets a PID namespace of its own.
    floor->own_pids = false;
    put_temp_on_floor(mode, *floor, held.temp_, options);
    options.floor = std::move(*floor);
  }
  return held;
}

ProjectToolWatch::ProjectToolWatch() noexcept = default;
ProjectToolWatch::ProjectToolWatch(const fs::path& root) : watch_(std::make_unique<WatchedCall>(root)) {}
ProjectToolWatch::ProjectToolWatch(ProjectToolWatch&&) noexcept = default;
ProjectToolWatch& ProjectToolWatch::operator=(ProjectToolWatch&& other) noexcept {
  if (this == &other) return *this;
  (void)finish();
  watch_ = std::move(other.watch_);
  placeholders_ = std::move(other.placeholders_);
  home_keys_ = std::move(other.home_keys_);
  home_places_ = std::move(other.home_places_);
  temp_ = std::move(other.temp_);
  return *this;
}
ProjectToolWatch::~ProjectToolWatch() { (void)finish(); }

FloorRelease ProjectToolWatch::finish() noexcept {
  // What starts programs in HOME first, then the governance watch or the
  // placeholders (never both: placeholders stand only on the kernel floor,
  // which needs no watch).
  FloorRelease release = FloorRelease::Clean;
  if (home_places_) release = worse(release, home_places_->finish());
  if (home_keys_) release = worse(release, home_keys_->finish());
  if (watch_) release = worse(release, watch_->finish());
  if (placeholders_) release = worse(release, placeholders_->finish());
  home_places_.reset();
  home_keys_.reset();
  watch_.reset();
  placeholders_.reset();
  // Last: the tree has ended, and what it left there goes with the folder.
  temp_.reset();
  return release;
}

platform::Child spawn_base(const platform::SpawnOptions& options, const fs::path& root, GitAccess git) {
  // From here on the base may write the audit: every row of tolvar's after
  // this is sealed, and the chain starts before any row of the base's.
  if (exists_without_links(resolved_root(root), ".tolvar")) governance::begin_audit_chain(resolved_root(root));
  // Every start takes up what an ended tolvar left (a kill, a signal): its
  // sessions' commits come in, its placeholders go. One that opens a
  // session of its own does the former as the session opens.
  if (git != GitAccess::History)
    for (const ImportReport& report : import_ended_sessions(resolved_root(root)))
      for (const std::string& line : import_report_lines(report)) tell_floor_notice(line);
  remove_ended_placeholders();
  for (FloorMode mode = decide_floor();;) {
    if (mode == FloorMode::None) {
      // No floor, but what the base's tree starts still ends with the base,
      // its temporary folder is its own, and what it wrote to the bases'
      // project configuration is kept aside once it has ended.
      auto held = std::make_unique<FloorHeld>();
      held->project_config = std::make_unique<BaseProjectConfig>(resolved_root(root));
      held->temp = SessionTemp::make(TempOwner::Base);
      platform::SpawnOptions contained = with_session_temp(options, held->temp);
      contained.contained = true;
      platform::Child child = platform::Child::spawn(contained);
      child.keep_until_reaped(std::move(held));
      return child;
    }
    try {
      make_home_places(options.program);
      // What the kernel floor binds is made first: its floor lists only
      // what exists.
      auto held = std::make_unique<FloorHeld>();
      if (mode == FloorMode::Kernel) {
        held->placeholders = hold_placeholders(root);
        make_history_folder(root);
      }
      held->project_config = std::make_unique<BaseProjectConfig>(resolved_root(root));
      held->home_keys = std::make_unique<HomeStarterKeys>(resolved_root(root));
      if (mode == FloorMode::Landlock) held->home_places = std::make_unique<HomeStarterPlaces>(resolved_root(root));
      if (git == GitAccess::History) held->session = SessionRepository::open(resolved_root(root));
      held->temp = SessionTemp::make(TempOwner::Base);
      std::optional<platform::ReadOnlyFloor> floor = floor_of(mode, root, git, held->session.get());
      const platform::SpawnOptions started =
          with_session_temp(with_session(options, held->session.get(), mode == FloorMode::Landlock), held->temp);
      put_temp_on_floor(mode, *floor, held->temp, started);
      platform::Child child = platform::Child::spawn(started, *floor);
      child.keep_until_reaped(std::move(held));
      return child;
    } catch (const platform::SpawnError& e) {
      if (!e.floor_refused()) throw;
      mode = fall_back(mode, e);
    }
  }
}

}  // namespace tolvar::host
