#include "host/session_temp.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempLogTarget = "tolvar_host::floor";
constexpr std::string_view kTempLockSuffix = ".lock";
constexpr std::string_view kTempPrefixes[] = {"tolvar-base-", "tolvar-tool-"};

std::string_view temp_prefix_of(TempOwner owner) { return owner == TempOwner::Base ? kTempPrefixes[0] : kTempPrefixes[1]; }

fs::path temp_lock_path(const fs::path& folder) { return folder.string() + std::string(kTempLockSuffix); }

// The lock of `folder`, held: made under a name of its own and renamed into
// place once held, so no sweep ever finds it unheld while its folder lives.
platform::UniqueFd hold_temp_lock(const fs::path& folder) {
  std::string pattern = folder.string() + ".making-XXXXXX";
  platform::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return {};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::rename(pattern.c_str(), temp_lock_path(folder).c_str()) != 0) {
    ::unlink(pattern.c_str());
    return {};
  }
  return fd;
}

bool is_session_temp_lock(std::string_view name) {
  if (!name.ends_with(kTempLockSuffix)) return false;
  for (std::string_view prefix : kTempPrefixes)
    if (name.starts_with(prefix) && name.size() > prefix.size() + kTempLockSuffix.size()) return true;
  return false;
}

}  // namespace

void remove_ended_session_temps(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path lock = it->path();
    if (!is_session_temp_lock(lock.filename().native())) continue;
    platform::UniqueFd fd(::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its tolvar lives
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0 || held.st_uid != ::getuid() || !S_ISREG(held.st_mode)) continue;
    if (::lstat(lock.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) continue;
    // The lock first: with it gone, no other sweep takes the folder for
    // one of its own, and mkdtemp cannot hand the name out while the
    // folder stands.
    if (::unlink(lock.c_str()) != 0) continue;
    const fs::path folder = lock.string().substr(0, lock.string().size() - kTempLockSuffix.size());
    std::error_code removed;
    fs::remove_all(folder, removed);  // a link in its place is removed, never followed
    log::debug(kTempLogTarget, "removed the temporary folder an ended tolvar left: " + folder.string());
  }
}

std::shared_ptr<SessionTemp> SessionTemp::make(TempOwner owner) {
  std::error_code ec;
  const fs::path shared = fs::temp_directory_path(ec);
  const fs::path parent = ec ? fs::path("/tmp") : shared;
  // What a killed tolvar left is taken up once per process and folder,
  // before the first folder of this one's own there.
  static std::mutex sweeping;
  static std::set<fs::path> swept;
  if (const std::lock_guard guard(sweeping); swept.insert(parent).second) remove_ended_session_temps(parent);
  std::string pattern = (parent / (std::string(temp_prefix_of(owner)) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    log::debug(kTempLogTarget, std::string("no temporary folder of the tree's own: ") + std::strerror(errno));
    return nullptr;
  }
  // Without its lock it is still the tree's own; only a sweep after a kill
  // would leave it.
  platform::UniqueFd lock = hold_temp_lock(pattern);
  if (!lock) log::debug(kTempLogTarget, "no lock beside the temporary folder " + pattern + ": " + std::strerror(errno));
  return std::shared_ptr<SessionTemp>(new SessionTemp(pattern, std::move(lock)));
}

SessionTemp::SessionTemp(fs::path path, platform::UniqueFd lock) noexcept
    : path_(std::move(path)), lock_(std::move(lock)) {}

SessionTemp::~SessionTemp() {
  // A link put in its place is removed, never followed; the lock goes
  // after the folder, so no sweep sees the folder unheld.
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) log::debug(kTempLogTarget, "cannot remove the temporary folder " + path_.string() + ": " + ec.message());
  if (lock_) ::unlink(temp_lock_path(path_).c_str());
}

platform::SpawnOptions with_session_temp(platform::SpawnOptions options, const std::shared_ptr<SessionTemp>& temp) {
  if (temp) options.env.emplace_back("TMPDIR", temp->path().string());
  return options;
}

}  // namespace tolvar::host
