/*
 * Remembers, when a floor starts, what in HOME could start programs later, and undoes what it can
 * of the changes when finish() is called. HomeStarterPlaces copies whole files and notes one
 * identity text per folder entry; HomeStarterKeys keeps just the MCP server keys of a single state
 * file. Both constructors fill kept_, and finish() compares that with the disk, repairs, reports,
 * and drops the copy, so the destructor's own call has nothing left to do after an explicit one.
 * The objects must be built before the tree runs and finished after it has ended.
 */
#include "host/home_starters.hpp"

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/atomic_write.hpp"
#include "core/env.hpp"
#include "core/json/reader.hpp"
#include "core/log.hpp"
#include "governance/audit_log.hpp"
#include "host/floor_notices.hpp"
#include "i18n/catalog.hpp"
#include "platform/fd.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

using StateJson = ::tolvar::json::Value;

constexpr std::string_view kStarterKey = "mcpServers";

// A relative or empty CLAUDE_CONFIG_DIR is passed over and HOME is tried instead. Nothing is
// returned when neither is absolute; HomeStarterKeys then keeps nothing and its finish() answers
// Clean.
std::optional<fs::path> claude_state_file() {
  if (const std::optional<std::string> dir = env::get("CLAUDE_CONFIG_DIR"); dir && fs::path(*dir).is_absolute())
    return fs::path(*dir) / ".claude.json";
  const std::optional<std::string> home = env::get("HOME");
  if (!home || !fs::path(*home).is_absolute()) return std::nullopt;
  return fs::path(*home) / ".claude.json";
}

std::optional<std::string> read_text(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link is refused even when it points to a regular
  // file. O_NOFOLLOW in the open below repeats this for a link put there between the check and the
  // open.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  std::string bytes;
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  char block[65536];
  for (;;) {
    const ssize_t n = platform::read_some(fd.get(), block, sizeof block);
    // A failed read gives up the bytes already gathered: a half-read file would otherwise be kept
    // or compared as if it were the whole content.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

// The program-starting keys of the state: {"top": <mcpServers or null>,
// "projects": {<path>: <mcpServers>}}; null where the text is no object.
StateJson starter_keys(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  const std::optional<StateJson> state = ::tolvar::json::parse_value(*text);
  if (!state || !state->is_object()) return nullptr;
  StateJson keys = StateJson::object();
  // A missing key becomes null, so an object without servers gives {"top":null,"projects":{}}
  // while an absent or broken file gives plain null. The two stay distinct when dumped and
  // compared.
  keys["top"] = state->contains(kStarterKey) ? (*state)[std::string(kStarterKey)] : StateJson(nullptr);
  StateJson projects = StateJson::object();
  if (const auto it = state->find("projects"); it != state->end() && it->is_object())
    for (const auto& [path, project] : it->items())
      if (project.is_object() && project.contains(kStarterKey)) projects[path] = project[std::string(kStarterKey)];
  keys["projects"] = std::move(projects);
  return keys;
}

// An unset, empty or relative variable yields the fallback, so a place never depends on the
// current directory through the variable.
fs::path home_env_folder(const char* name, const fs::path& fallback) {
  const std::optional<std::string> value = env::get(name);
  if (value && !value->empty() && fs::path(*value).is_absolute()) return *value;
  return fallback;
}

// A folder entry as far as a later change shows: its kind, size, inode and
// change time.
std::string identity_of(const fs::path& path) {
  // lstat describes a link itself, not its target. A 1024-byte program with mode 0755 gives a text
  // that begins "33261:1024:", 33261 being octal 100755. The change time moves on a write as well
  // as on a chmod, so an overwrite of equal size shows too. A failed lstat gives an empty text.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return std::to_string(info.st_mode) + ":" + std::to_string(info.st_size) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
}

// 1,048,576 bytes; a file of exactly this size is still kept.
constexpr std::size_t kKeptFileLimit = 1 << 20;

void record_home_restoration(const fs::path& root, const fs::path& path, const std::string& what) {
  tell_floor_notice(i18n::t_args("base.floor_restored", {path.string()}));
  governance::append_tool_call_audit(root, "tolvar/floor", path.string(), "block", "QK-SEC-001",
                                     "floor: " + path.string() + " " + what, "");
}

}  // namespace

std::vector<HomePlace> program_starting_home_places(const fs::path& home) {
  const fs::path config = home_env_folder("XDG_CONFIG_HOME", home / ".config");
  std::vector<HomePlace> places = {
      {home_env_folder("CLAUDE_CONFIG_DIR", home / ".claude") / "settings.json"},
      {home_env_folder("CLAUDE_CONFIG_DIR", home / ".claude") / "settings.local.json"},
      {home_env_folder("CODEX_HOME", home / ".codex") / "config.toml"},
      {home_env_folder("CODEX_HOME", home / ".codex") / "hooks.json"},
      {config / "opencode" / "config.json"},
      {home / ".cargo" / "env"},
      {home / ".cargo" / "bin", true},
      {home / ".bun" / "bin", true},
      {home / "go" / "bin", true},
      {home / ".deno" / "bin", true},
      {config / "opencode" / "plugin", true},
      {config / "opencode" / "plugins", true},
      {home / ".local" / "bin", true},
  };
  // OpenCode reads one of the two; a placeholder beside the user's .jsonc would shadow it.
  std::error_code ec;
  if (!fs::exists(config / "opencode" / "opencode.jsonc", ec)) places.push_back({config / "opencode" / "opencode.json"});
  return places;
}

HomeStarterPlaces::HomeStarterPlaces(fs::path project_root) : project_root_(std::move(project_root)) {
  const std::optional<std::string> home = env::get("HOME");
  // Without an absolute HOME kept_ stays empty and finish() returns Clean.
  if (!home || !fs::path(*home).is_absolute()) return;
  // The list is worked out here once. finish() walks kept_ instead, so a later change of the
  // environment cannot point it at other paths.
  for (const HomePlace& place : program_starting_home_places(*home)) {
    Kept kept;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(place.path, ec);
    kept.exists = !ec && fs::exists(status);
    if (kept.exists && place.folder && fs::is_directory(status)) {
      for (fs::directory_iterator it(place.path, ec), end; !ec && it != end; it.increment(ec))
        kept.entries[it->path().filename().string()] = identity_of(it->path());
    } else if (kept.exists && !place.folder) {
      const std::optional<std::string> bytes = read_text(place.path);
      // The place is left out of kept_ altogether. Recorded as existing with empty bytes, it would
      // look changed to finish() and be overwritten with an empty file.
      if (!bytes || bytes->size() > kKeptFileLimit) continue;  // nothing to put back from
      kept.bytes = *bytes;
    }
    kept_.emplace_back(place, std::move(kept));
  }
}

FloorRelease HomeStarterPlaces::finish() noexcept {
  FloorRelease release = FloorRelease::Clean;
  const auto not_removed = [&](const fs::path& path, const std::error_code& ec) {
    log::error("tolvar_host::floor", "cannot remove " + path.string() + ": " + ec.message());
    release = FloorRelease::Incomplete;
  };
  for (const auto& [place, kept] : kept_) {
    // One try per place: an exception while repairing one is logged and makes the result
    // Incomplete, and the loop goes on to the next place.
    try {
      std::error_code ec;
      const fs::file_status status = fs::symlink_status(place.path, ec);
      const bool exists = !ec && fs::exists(status);
      if (!place.folder) {
        if (!exists && !kept.exists) continue;
        // A file that cannot be read, or that a link has replaced, fails this test even if the
        // content matches, and is put back like a changed one.
        if (exists && kept.exists && fs::is_regular_file(status) && read_text(place.path) == kept.bytes) continue;
        // Removing first clears away a link or other entry before the copy is written. When the
        // tree deleted the file this does nothing and the write below recreates it. An error
        // matters here only if there is no copy to write.
        fs::remove(place.path, ec);
        if (ec && !kept.exists) {
          not_removed(place.path, ec);
          continue;
        }
        if (kept.exists) write_atomic(place.path, kept.bytes);
        record_home_restoration(project_root_, place.path,
                                kept.exists ? "was changed by the base; put back from tolvar's copy"
                                            : "was created by the base; removed");
        release = worse(release, FloorRelease::PutBack);
        continue;
      }
      if (!exists) continue;  // a folder of the user's the tree removed holds nothing that runs
      if (!kept.exists || !fs::is_directory(status)) {
        fs::remove_all(place.path, ec);
        if (ec) {
          not_removed(place.path, ec);
          continue;
        }
        record_home_restoration(project_root_, place.path, "was created by the base; removed");
        release = worse(release, FloorRelease::PutBack);
        continue;
      }
      // The paths are gathered before anything is deleted, because removing entries while a
      // directory_iterator is open leaves it unspecified what the iterator still returns.
      std::vector<fs::path> present;
      for (fs::directory_iterator it(place.path, ec), end; !ec && it != end; it.increment(ec))
        present.push_back(it->path());
      for (const fs::path& entry : present) {
        // Three outcomes by name: with "a" kept and "a" and "b" present, "b" is unknown and
        // removed, while "a" is left alone if its identity is equal and only reported if it
        // differs.
        const auto was = kept.entries.find(entry.filename().string());
        if (was == kept.entries.end()) {
          std::error_code gone;
          fs::remove_all(entry, gone);
          if (gone) {
            not_removed(entry, gone);
            continue;
          }
          record_home_restoration(project_root_, entry, "was created by the base; removed");
          release = worse(release, FloorRelease::PutBack);
        } else if (was->second != identity_of(entry)) {
          // No copy of a program is kept: say so, never that it was put back.
          tell_floor_notice(i18n::t_args("base.floor_not_restored", {entry.string()}));
          governance::append_tool_call_audit(project_root_, "tolvar/floor", entry.string(), "block", "QK-SEC-001",
                                             "floor: " + entry.string() +
                                                 " was changed by the base; not put back (no copy kept)",
                                             "");
          release = FloorRelease::Incomplete;
        }
      }
    } catch (const std::exception& e) {
      log::error("tolvar_host::floor", "cannot put back " + place.path.string() + ": " + e.what());
      release = FloorRelease::Incomplete;
    }
  }
  // Without this the destructor would compare again and remove whatever was added to these folders
  // since the first call.
  kept_.clear();
  return release;
}

HomeStarterKeys::HomeStarterKeys(fs::path project_root) : project_root_(std::move(project_root)) {
  const std::optional<fs::path> file = claude_state_file();
  if (!file) return;
  file_ = *file;
  kept_ = starter_keys(read_text(file_)).dump();
}

FloorRelease HomeStarterKeys::finish() noexcept {
  if (!kept_) return FloorRelease::Clean;
  // Once: what the tree did is looked at when it has ended, never again.
  const std::string kept_text = std::move(*kept_);
  // Moving the string out leaves the optional engaged, so it needs the reset. Done before the try,
  // it also keeps a failed attempt from being repeated by the destructor.
  kept_.reset();
  try {
    // Read once: the comparison and the edit below work on the same text.
    const std::optional<std::string> text = read_text(file_);
    const StateJson now = starter_keys(text);
    // Only the starter keys are compared, so a file in which just other state changed is not
    // rewritten.
    if (now.dump() == kept_text) return FloorRelease::Clean;
    const StateJson kept = StateJson::parse(kept_text);
    std::optional<StateJson> state = text ? ::tolvar::json::parse_value(*text) : std::nullopt;
    // A file the tree made, or turned into no object, holds nothing of the
    // user's that starts programs: only its keys go.
    if (!state || !state->is_object()) {
      if (!now.is_object()) return FloorRelease::Clean;
      state = StateJson::object();
    }
    const auto put = [](StateJson& object, const StateJson& value) {
      if (value.is_null()) object.erase(std::string(kStarterKey));
      else object[std::string(kStarterKey)] = value;
    };
    put(*state, kept.is_object() ? kept["top"] : StateJson(nullptr));
    // Walks the projects present now. If "/a" was kept with servers S1 and the file now has "/a"
    // with S2 and "/b" with S3, "/a" gets S1 back and "/b" loses the key but keeps its other
    // members.
    if (auto it = state->find("projects"); it != state->end() && it->is_object()) {
      for (auto& [path, project] : it->items()) {
        if (!project.is_object()) continue;
        // starter_keys() sets "projects" in every object it returns, so is_object() is enough to
        // look it up; the path itself may be absent and is checked first.
        const StateJson* was = kept.is_object() && kept["projects"].contains(path) ? &kept["projects"][path] : nullptr;
        put(project, was ? *was : StateJson(nullptr));
      }
    }
    struct stat info {};
    // The mode is taken before the write and applied again after it. The mask drops the file type:
    // octal 100600 becomes 0600.
    const bool had_mode = ::stat(file_.c_str(), &info) == 0;
    write_atomic(file_, state->dump(2));
    if (had_mode) ::chmod(file_.c_str(), info.st_mode & 07777);
    const std::string shown = file_.filename().string() + " (" + std::string(kStarterKey) + ")";
    tell_floor_notice(i18n::t_args("base.floor_restored", {"~/" + shown}));
    governance::append_tool_call_audit(project_root_, "tolvar/floor", "~/" + shown, "block", "QK-SEC-001",
                                       "floor: the MCP servers of " + file_.string() +
                                           " were changed by the base; put back from tolvar's copy",
                                       "");
    return FloorRelease::PutBack;
  } catch (const std::exception& e) {
    log::error("tolvar_host::floor", std::string("cannot put back the MCP servers of the base's state: ") + e.what());
    return FloorRelease::Incomplete;
  }
}

}  // namespace tolvar::host
