#include "host/base_floor.hpp"

#include <atomic>
#include <system_error>

#include <sys/stat.h>

#include "core/env.hpp"
#include "core/log.hpp"
#include "host/floor_notices.hpp"
#include "i18n/catalog.hpp"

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

}  // namespace

BaseFloorStatus base_floor_status() {
  if (env::off_word_exact(kSwitch))
    return {false, std::string("switched off by ") + kSwitch + "=" + env::get(kSwitch).value_or("")};
  const platform::KernelFloorSupport& support = platform::kernel_floor_support();
  if (!support.available) return {false, support.reason()};
  return {true, {}};
}

platform::ReadOnlyFloor kernel_floor_for(const fs::path& root) {
  const fs::path base = resolved_root(root);
  platform::ReadOnlyFloor floor;
  // Pinned in place: a folder that is a mount point can be neither renamed
  // nor removed, while everything in it stays writable.
  if (base != base.root_path()) floor.paths.push_back({base, false});
  for (std::string_view folder : {".tolvar", ".claude", ".git"})
    if (exists_without_links(base, folder)) floor.paths.push_back({base / folder, false});
  for (std::string_view file : kGovernanceFiles)
    if (exists_without_links(base, file)) floor.paths.push_back({base / file, true});
  if (exists_without_links(base, kGitHooksFolder)) floor.paths.push_back({base / kGitHooksFolder, true});
  return floor;
}

platform::Child spawn_base(const platform::SpawnOptions& options, const fs::path& root) {
  const BaseFloorStatus status = base_floor_status();
  if (!status.kernel) {
    tell_floor_off(status.reason);
    return platform::Child::spawn(options);
  }
  try {
    return platform::Child::spawn(options, kernel_floor_for(root));
  } catch (const platform::SpawnError& e) {
    if (!e.floor_refused()) throw;
    log::debug(kFloorLogTarget, std::string("a base starts without its kernel floor: ") + e.what());
    tell_floor_off(e.message());
  }
  return platform::Child::spawn(options);
}

}  // namespace tolvar::host
