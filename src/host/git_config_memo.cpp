#include "host/git_config_memo.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_stamp.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

// A file's identity; a missing file is an identity too (one may appear).
struct ConfigFileIdentity {
  bool present = false;
  platform::FileStamp stamp;
  bool operator==(const ConfigFileIdentity&) const = default;
};

ConfigFileIdentity config_file_identity(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return ConfigFileIdentity{true, platform::file_stamp(st)};
}

std::string config_env(const char* name) {
  const char* value = ::getenv(name);
  return value ? std::string(value) : std::string();
}

// Variables that make git take its configuration (or its repository) from
// somewhere this memo does not look: with any of them set, nothing is kept.
constexpr std::array<const char*, 6> kUncachedWhenSet{"GIT_DIR",          "GIT_COMMON_DIR",       "GIT_CONFIG",
                                                      "GIT_CONFIG_COUNT", "GIT_CONFIG_PARAMETERS", "GIT_WORK_TREE"};
// Variables that choose which files are read: part of the memo's key.
constexpr std::array<const char*, 7> kKeyed{"HOME",           "XDG_CONFIG_HOME",     "GIT_CONFIG_GLOBAL",
                                            "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM", "GIT_CEILING_DIRECTORIES",
                                            "PATH"};

// The first line of a small pointer file (.git as a file, commondir), or nothing.
std::optional<std::string> pointer_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// The configuration files git reads for the repository whose work tree top
// is `top`, or nothing when the repository's layout is not one this knows.
std::optional<std::vector<fs::path>> memo_configuration_files(const fs::path& top) {
  // Not .git itself: git touches the folder on most calls. Where it points
  // is in the list, by the paths below.
  std::vector<fs::path> files;
  std::error_code ec;
  fs::path git_dir = top / ".git";
  if (fs::is_regular_file(git_dir, ec)) {
    const std::optional<std::string> pointer = pointer_line(git_dir);
    constexpr std::string_view kPrefix = "gitdir: ";
    if (!pointer || !pointer->starts_with(kPrefix)) return std::nullopt;
    const fs::path named(pointer->substr(kPrefix.size()));
    git_dir = named.is_absolute() ? named : top / named;
  } else if (!fs::is_directory(git_dir, ec)) {
    return std::nullopt;  // no repository found: git may find a bare one, so nothing is kept
  }
  fs::path common_dir = git_dir;
  files.push_back(git_dir / "commondir");
  if (const std::optional<std::string> common = pointer_line(git_dir / "commondir")) {
    const fs::path named(*common);
    common_dir = named.is_absolute() ? named : git_dir / named;
  }
  for (const fs::path& dir : {git_dir, common_dir}) {
    files.push_back(dir / "config");
    files.push_back(dir / "config.worktree");
  }
  const std::string global = config_env("GIT_CONFIG_GLOBAL");
  if (!global.empty()) {
    files.emplace_back(global);
  } else {
    const std::string home = config_env("HOME");
    const std::string xdg = config_env("XDG_CONFIG_HOME");
    if (!home.empty()) files.push_back(fs::path(home) / ".gitconfig");
    if (!xdg.empty()) files.push_back(fs::path(xdg) / "git" / "config");
    else if (!home.empty()) files.push_back(fs::path(home) / ".config" / "git" / "config");
  }
  const std::string system = config_env("GIT_CONFIG_SYSTEM");
  files.emplace_back(system.empty() ? fs::path("/etc/gitconfig") : fs::path(system));
  return files;
}

bool names_an_include(std::string_view listed) {
  // Keys as git prints them: "\0include.path\n" or "\0includeif.<condition>.path\n".
  for (std::size_t at = 0; (at = listed.find("include", at)) != std::string_view::npos; ++at) {
    if (at == 0 || listed[at - 1] == '\0') return true;
  }
  return false;
}

struct KeptListing {
  std::vector<fs::path> files;
  std::vector<ConfigFileIdentity> identities;
  std::string listing;
};

std::mutex& kept_listings_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, KeptListing>& kept_listings() {
  static std::map<std::string, KeptListing> kept;
  return kept;
}

// How far a file's recorded modification time may lag the clock: a file
// changed this recently could be rewritten with the same size, inode and
// time stamp, so its listing is not kept.
constexpr auto kTimestampGrain = std::chrono::milliseconds(100);

}  // namespace

std::optional<fs::path> work_tree_top(const fs::path& dir) {
  std::error_code ec;
  const fs::path start = fs::canonical(dir, ec);
  if (ec) return std::nullopt;
  for (fs::path at = start;; at = at.parent_path()) {
    if (fs::exists(at / ".git", ec)) return at;
    if (at == at.root_path() || at.parent_path() == at) return std::nullopt;
  }
}

std::string memo_git_config(const fs::path& dir, const std::function<std::string(const fs::path&)>& read) {
  for (const char* name : kUncachedWhenSet)
    if (::getenv(name)) return read(dir);
  const std::optional<fs::path> top = work_tree_top(dir);
  if (!top) return read(dir);
  const std::optional<std::vector<fs::path>> files = memo_configuration_files(*top);
  if (!files) return read(dir);

  std::error_code ec;
  std::string key = fs::canonical(dir, ec).string();
  for (const char* name : kKeyed) key += '\0' + config_env(name);

  std::vector<ConfigFileIdentity> identities;
  identities.reserve(files->size());
  for (const fs::path& file : *files) identities.push_back(config_file_identity(file));
  {
    std::lock_guard<std::mutex> lock(kept_listings_mutex());
    const auto found = kept_listings().find(key);
    if (found != kept_listings().end() && found->second.files == *files && found->second.identities == identities)
      return found->second.listing;
  }
  // Identities are taken before the read: a change during it shows next time.
  const auto read_started = std::chrono::system_clock::now();
  std::string listing = read(dir);
  const auto settled_before =
      std::chrono::duration_cast<std::chrono::nanoseconds>((read_started - kTimestampGrain).time_since_epoch()).count();
  bool settled = !names_an_include(listing);
  for (const ConfigFileIdentity& identity : identities)
    if (identity.present && identity.stamp.written_ns() >= settled_before) settled = false;
  std::lock_guard<std::mutex> lock(kept_listings_mutex());
  if (settled) kept_listings()[key] = KeptListing{*files, std::move(identities), listing};
  else kept_listings().erase(key);
  return listing;
}

}  // namespace tolvar::host
