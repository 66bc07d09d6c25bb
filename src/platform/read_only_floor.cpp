#include "platform/read_only_floor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fd.hpp"
#include "platform/floor_setup.hpp"
#include "platform/vforked_child.hpp"

namespace tolvar::platform {

namespace fs = std::filesystem;

namespace floor_detail {

namespace {

// Writes `text` to a file of /proc/self. 0 or the errno.
int write_proc_file(const char* path, const std::string& text) noexcept {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int error = n < 0 ? errno : (static_cast<std::size_t>(n) == text.size() ? 0 : EIO);
  ::close(fd);
  return error;
}

// A user namespace of our own in which our ids map onto themselves, with a
// mount namespace owned by it (entered here, or `entered` already by the
// clone that started us). Group changes are denied first: the kernel
// requires it before an unprivileged process may write its group map.
int enter_own_namespaces(const std::string& uid_map, const std::string& gid_map, int first_step, int* step,
                         bool entered = false) noexcept {
  *step = first_step;
  if (!entered && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return errno;
  *step = first_step + 1;
  if (const int error = write_proc_file("/proc/self/setgroups", "deny"); error != 0 && error != ENOENT) return error;
  *step = first_step + 2;
  if (const int error = write_proc_file("/proc/self/uid_map", uid_map); error != 0) return error;
  *step = first_step + 3;
  return write_proc_file("/proc/self/gid_map", gid_map);
}

// A detached copy of the mount tree at `path` (submounts included); -1 with
// errno set when refused.
int clone_tree(const char* path) noexcept {
  return ::open_tree(AT_FDCWD, path, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE | AT_SYMLINK_NOFOLLOW);
}

// Makes every mount of a tree read-only: the tree at `path`, or the detached
// one `fd` names.
int make_read_only(int fd, const char* path) noexcept {
  struct mount_attr attr {};
  attr.attr_set = MOUNT_ATTR_RDONLY;
  const unsigned flags = AT_RECURSIVE | (fd >= 0 ? AT_EMPTY_PATH : 0);
  return ::mount_setattr(fd >= 0 ? fd : AT_FDCWD, fd >= 0 ? "" : path, flags, &attr, sizeof attr) == 0 ? 0 : errno;
}

// Puts the detached tree `fd` over `path` and lets go of the descriptor.
int attach_tree(int fd, const char* path) noexcept {
  const int rc = ::move_mount(fd, "", AT_FDCWD, path, MOVE_MOUNT_F_EMPTY_PATH);
  const int error = rc == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Leaves the process, and everything it starts, with no capability in any
// namespace and no way to gain one on exec (set-uid and file capabilities
// are ignored).
// With `tolerate_unprivileged`, a bounding set that cannot be emptied (the
// process lacks CAP_SETPCAP, as one already on a floor does) is left: with
// no new privileges, an exec cannot raise anything up to it.
int drop_capabilities(bool tolerate_unprivileged = false) noexcept {
  for (int cap = 0; cap <= 63; ++cap) {
    if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) < 0) break;  // past the last capability the kernel knows
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) == 0) continue;
    if (tolerate_unprivileged && errno == EPERM) break;
    return errno;
  }
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return errno;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  struct __user_cap_header_struct header {};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
  if (::syscall(SYS_capset, &header, data) != 0) return errno;
  return 0;
}

#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

// Every right that changes the file system, as far as the kernel's ABI
// knows them; reading and running programs stay unhandled, so allowed.
std::uint64_t landlock_write_rights(int abi) noexcept {
  std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                         LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR |
                         LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                         LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return rights;
}

// The rights a rule on a file (not a folder) may carry.
constexpr std::uint64_t kLandlockFileRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;

// Grants `rights` beneath `path` in `ruleset`. 0, or the errno; a path that
// is gone is nothing to grant.
int grant_beneath(int ruleset, const char* path, std::uint64_t rights) noexcept {
  const int fd = ::open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  struct landlock_path_beneath_attr beneath {};
  beneath.allowed_access = S_ISDIR(info.st_mode) ? rights : (rights & kLandlockFileRights);
  beneath.parent_fd = fd;
  const long rc = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
  const int error = rc == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

int PreparedFloor::apply_landlock(int* step) const noexcept {
  *step = kStepLandlock;
  if (landlock_abi_ < 1) return ENOSYS;
  const std::uint64_t rights = landlock_write_rights(landlock_abi_);
  struct landlock_ruleset_attr attr {};
  attr.handled_access_fs = rights;
  const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return errno;
  int error = 0;
  for (const char* always : {"/dev", "/proc"})
    if (error == 0) error = grant_beneath(ruleset, always, rights);
  for (const Entry& entry : entries_)
    if (error == 0 && !entry.read_only && entry.source.empty()) error = grant_beneath(ruleset, entry.path.c_str(), rights);
  if (error == 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) error = errno;
  if (error == 0 && ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) error = errno;
  ::close(ruleset);
  if (error != 0) return error;
  // Root keeps no capability either (nothing else may give them up).
  if (::geteuid() == 0) {
    *step = kStepCapabilities;
    return drop_capabilities(true);
  }
  return 0;
}

void report_and_exit(int fd, int step, int error) noexcept {
  const ChildReport report{step, error};
  const ssize_t n = ::write(fd, &report, sizeof report);
  (void)n;
  ::_exit(127);
}

bool read_report(int fd, ChildReport& report) noexcept {
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&report);
  while (got < sizeof report) {
    const ssize_t n = read_some(fd, bytes + got, sizeof report - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof report;
}

PreparedFloor::PreparedFloor(const ReadOnlyFloor& floor)
    : read_only_elsewhere_(floor.read_only_elsewhere),
      landlock_(floor.landlock),
      own_pids_(floor.own_pids),
      landlock_abi_(floor.landlock ? landlock_abi() : 0) {
  const std::string uid = std::to_string(::geteuid());
  const std::string gid = std::to_string(::getegid());
  uid_map_ = uid + " " + uid + " 1\n";
  gid_map_ = gid + " " + gid + " 1\n";
  // Nobody is root on the floor: root outside is an ordinary user in the
  // nested namespaces, which an exec grants no capability, and a sandbox of
  // the base's own (Codex's bubblewrap) then sets up its namespaces as it
  // does for any user. Our own ids stay ours to the kernel (files made are
  // still root's); only the number the tree sees differs.
  nested_uid_map_ = (::geteuid() == 0 ? std::to_string(kFloorRootStandIn) : uid) + " " + uid + " 1\n";
  nested_gid_map_ = (::getegid() == 0 ? std::to_string(kFloorRootStandIn) : gid) + " " + gid + " 1\n";
  entries_.reserve(floor.paths.size());
  for (const FloorPath& p : floor.paths) entries_.push_back(Entry{p.path.string(), p.source.string(), p.read_only, {}});
  clones_.assign(entries_.size(), -1);
  if (landlock_) return;
  for (const FloorPath& p : floor.private_folders) private_.push_back(Entry{p.path.string(), p.source.string(), false, {}});
  private_clones_.assign(private_.size(), -1);
  const auto below = [](const fs::path& path, const fs::path& folder) {
    const auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end();
  };
  for (std::size_t i = 0; i < floor.paths.size(); ++i) {
    const fs::path& path = floor.paths[i].path;
    const FloorPath* folder = nullptr;
    for (const FloorPath& p : floor.private_folders)
      if (path != p.path && below(path, p.path)) folder = &p;
    if (folder == nullptr) continue;
    bool held = false;
    for (std::size_t j = 0; j < i && !held; ++j) held = below(path, floor.paths[j].path);
    if (held) continue;
    fs::path at = folder->path;
    for (const fs::path& part : path.lexically_relative(folder->path)) {
      at /= part;
      entries_[i].mount_point.push_back(at.string());
    }
  }
}

int PreparedFloor::make_mount_point(const Entry& entry, int fd) noexcept {
  const std::size_t count = entry.mount_point.size();
  for (std::size_t k = 0; k + 1 < count; ++k)
    if (::mkdir(entry.mount_point[k].c_str(), 0755) != 0 && errno != EEXIST) return errno;
  if (count == 0) return 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  const char* leaf = entry.mount_point[count - 1].c_str();
  if (S_ISDIR(info.st_mode)) return ::mkdir(leaf, 0755) == 0 || errno == EEXIST ? 0 : errno;
  const int made = ::open(leaf, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (made < 0) return errno == EEXIST ? 0 : errno;
  ::close(made);
  return 0;
}

unsigned long PreparedFloor::clone_flags() const noexcept {
  if (landlock_) return 0;
  return static_cast<unsigned long>(CLONE_NEWUSER | CLONE_NEWNS | (own_pids_ ? CLONE_NEWPID : 0));
}

int PreparedFloor::apply(int* step) const noexcept {
  if (landlock_) return apply_landlock(step);
  if (const int error = enter_own_namespaces(uid_map_, gid_map_, kStepUnshare, step, true); error != 0) return error;
  // The clone made us the init of a PID namespace of our own.
  *step = kStepPidNamespace;
  if (own_pids_ && ::getpid() != 1) return EINVAL;
  // Nothing we mount may reach the namespace we came from.
  *step = kStepPrivateRoot;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  // A source is copied before anything is bound, which could hide it.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].source.empty()) continue;
    *step = kStepClone;
    clones_[i] = clone_tree(entries_[i].source.c_str());
    if (clones_[i] < 0 && errno != ENOENT) return errno;
  }
  // A private folder must be there: without it the folder it hides would show.
  for (std::size_t i = 0; i < private_.size(); ++i) {
    *step = kStepClone;
    private_clones_[i] = clone_tree(private_[i].source.c_str());
    if (private_clones_[i] < 0) return errno;
  }
  // What is bound over a private folder is copied before the folder hides it.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].mount_point.empty() || clones_[i] >= 0) continue;
    *step = kStepClone;
    clones_[i] = clone_tree(entries_[i].path.c_str());
    if (clones_[i] < 0 && errno != ENOENT) return errno;
  }
  if (read_only_elsewhere_) {
    // The writable places are copied while they still are writable, then
    // everything turns read-only and the copies go back on top.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].read_only || clones_[i] >= 0) continue;
      *step = kStepClone;
      clones_[i] = clone_tree(entries_[i].path.c_str());
      if (clones_[i] < 0 && errno != ENOENT) return errno;
    }
    *step = kStepReadOnlyRoot;
    if (const int error = make_read_only(-1, "/"); error != 0) return error;
    // The process file system itself stays writable (its own mount only): the
    // nested namespaces below write their id maps there, and programs their
    // own settings under /proc/self.
    struct mount_attr writable {};
    writable.attr_clr = MOUNT_ATTR_RDONLY;
    if (::mount_setattr(AT_FDCWD, "/proc", 0, &writable, sizeof writable) != 0 && errno != ENOENT) return errno;
  }
  for (std::size_t i = 0; i < private_.size(); ++i) {
    *step = kStepAttach;
    if (const int error = attach_tree(private_clones_[i], private_[i].path.c_str()); error != 0) return error;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    int fd = clones_[i];
    // A source gone since the floor was chosen leaves the path as it is.
    if (fd < 0 && !entry.source.empty()) continue;
    if (fd < 0) {
      *step = kStepClone;
      fd = clone_tree(entry.path.c_str());
      // Gone since the floor was chosen: nothing there to protect.
      if (fd < 0 && errno == ENOENT) continue;
      if (fd < 0) return errno;
    }
    *step = kStepMountPoint;
    if (const int error = make_mount_point(entry, fd); error != 0) {
      ::close(fd);
      return error;
    }
    if (entry.read_only) {
      *step = kStepRemount;
      if (const int error = make_read_only(fd, nullptr); error != 0) {
        ::close(fd);
        return error;
      }
    }
    *step = kStepAttach;
    if (const int error = attach_tree(fd, entry.path.c_str()); error != 0) return error;
  }
  // The tree's own /proc, which shows only its PID namespace: a pid the tree
  // reads (`$$`, getpid) then names the same process under /proc, and the
  // processes outside (tolvar's own among them) are not there to read. Where
  // the kernel refuses a fresh one (a /proc partly masked, as in some
  // containers), the one inherited stays: /proc/self still reads right.
  if (own_pids_ && ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    // Kept as it was; nothing of the floor depends on it.
  }
  // The nested pair: every mount above becomes locked in it.
  if (const int error = enter_own_namespaces(nested_uid_map_, nested_gid_map_, kStepNestedUnshare, step); error != 0)
    return error;
  *step = kStepCapabilities;
  return drop_capabilities();
}

SignalsBlocked::SignalsBlocked() noexcept {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous_);
}

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace floor_detail

using namespace floor_detail;

namespace {

// The stack of the probe's child: the floor's set-up and a few checks.
constexpr std::size_t kProbeStack = 64u << 10;

// A scratch folder of the probe, removed with its content.
class ProbeFolder {
 public:
  ProbeFolder() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    std::string pattern = ((ec ? fs::path("/tmp") : base) / "tolvar-floor-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error_ = errno;
      return;
    }
    path_ = pattern;
  }
  ~ProbeFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ProbeFolder(const ProbeFolder&) = delete;
  ProbeFolder& operator=(const ProbeFolder&) = delete;

  const fs::path& path() const noexcept { return path_; }
  int error() const noexcept { return error_; }

 private:
  fs::path path_;
  int error_ = 0;
};

KernelFloorSupport refused_floor(int step, int error) {
  KernelFloorSupport support;
  support.failed_step = floor_step_text(step);
  support.error = error;
  return support;
}

// Sets up a write floor over a scratch folder in a throw-away child and
// checks what a base would meet: a read-only file in a writable folder, the
// rest of the file system read-only, and no capability left.
KernelFloorSupport probe_kernel_floor() {
  ProbeFolder folder;
  if (folder.path().empty()) return refused_floor(kStepScratch, folder.error());
  const fs::path pinned = folder.path() / "pinned";
  const fs::path file = pinned / "file";
  const fs::path outside = folder.path() / "outside";
  const fs::path made = pinned / "made";
  std::error_code ec;
  fs::create_directory(pinned, ec);
  if (ec) return refused_floor(kStepScratch, ec.value());
  for (const fs::path& path : {file, outside}) {
    const UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out) return refused_floor(kStepScratch, errno);
  }
  ReadOnlyFloor floor{{FloorPath{pinned, false}, FloorPath{file, true}}};
  floor.read_only_elsewhere = true;
  const PreparedFloor prepared(floor);
  const std::string file_text = file.string();
  const std::string outside_text = outside.string();
  const std::string made_text = made.string();
  Pipe report = make_pipe();

  // The child runs on our memory, into the namespaces a floored start gets;
  // it keeps every signal blocked and never returns.
  auto check = [&]() noexcept {
    const int out = report.write.get();
    int step = 0;
    if (const int error = prepared.apply(&step); error != 0) report_and_exit(out, step, error);
    for (const char* refused : {file_text.c_str(), outside_text.c_str()}) {
      const int fd = ::open(refused, O_WRONLY | O_CLOEXEC);
      if (fd >= 0) report_and_exit(out, kStepVerify, 0);
      if (errno != EROFS) report_and_exit(out, kStepVerify, errno);
    }
    const int fd = ::open(made_text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) report_and_exit(out, kStepVerify, errno);
    if (::prctl(PR_CAPBSET_READ, CAP_SYS_ADMIN, 0, 0, 0) != 0) report_and_exit(out, kStepCapabilities, 0);
    ::_exit(0);
  };
  pid_t pid;
  int clone_error = 0;
  {
    const SignalsBlocked blocked;
    ChildStack<kProbeStack> stack;
    pid = start_vforked(prepared.clone_flags(), stack, check);
    clone_error = errno;  // only read on a refusal: a child that ran has written it
  }
  if (pid < 0) return refused_floor(kStepUnshare, clone_error);
  report.write.reset();
  ChildReport answer;
  const bool failed = read_report(report.read.get(), answer);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (failed) return refused_floor(answer.step, answer.error);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return refused_floor(kStepVerify, ECHILD);
  KernelFloorSupport support;
  support.available = true;
  return support;
}

}  // namespace

std::string KernelFloorSupport::reason() const {
  if (available) return {};
  if (error == 0) return "the kernel left the floor open (" + failed_step + ")";
  const char* name = ::strerrorname_np(error);
  return "the kernel refused " + failed_step + ": " + std::strerror(error) + " (" + (name ? name : "?") + ")";
}

std::string floor_refusal_text(int step, int error) {
  KernelFloorSupport refusal;
  refusal.failed_step = floor_step_text(step);
  refusal.error = error;
  return refusal.reason();
}

int landlock_abi() {
  static const int abi = [] {
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version < 0 ? 0 : static_cast<int>(version);
  }();
  return abi;
}

const KernelFloorSupport& kernel_floor_support() {
  static const KernelFloorSupport support = probe_kernel_floor();
  return support;
}

std::string floor_step_text(int step) {
  switch (step) {
    case kStepUnshare:
      return "clone(CLONE_NEWUSER|CLONE_NEWNS|CLONE_NEWPID)";
    case kStepSetgroups:
      return "writing /proc/self/setgroups";
    case kStepUidMap:
      return "writing /proc/self/uid_map";
    case kStepGidMap:
      return "writing /proc/self/gid_map";
    case kStepPrivateRoot:
      return "mount(/, MS_REC|MS_PRIVATE)";
    case kStepBind:
      return "mount(MS_BIND)";
    case kStepRemount:
      return "mount_setattr(MOUNT_ATTR_RDONLY)";
    case kStepNestedUnshare:
      return "the nested unshare(CLONE_NEWUSER|CLONE_NEWNS)";
    case kStepNestedSetgroups:
      return "writing the nested /proc/self/setgroups";
    case kStepNestedUidMap:
      return "writing the nested /proc/self/uid_map";
    case kStepNestedGidMap:
      return "writing the nested /proc/self/gid_map";
    case kStepClone:
      return "open_tree(OPEN_TREE_CLONE|AT_RECURSIVE)";
    case kStepReadOnlyRoot:
      return "mount_setattr(/, MOUNT_ATTR_RDONLY)";
    case kStepAttach:
      return "move_mount";
    case kStepCapabilities:
      return "dropping the capabilities";
    case kStepVerify:
      return "a write to a read-only bind";
    case kStepLandlock:
      return "the Landlock ruleset";
    case kStepPidNamespace:
      return "clone(CLONE_NEWPID)";
    case kStepMountPoint:
      return "a mount point in a private folder";
    case kStepProcessGroup:
      return "setpgid";
    case kStepChdir:
      return "chdir";
    case kStepStreams:
      return "connecting the standard streams";
    case kStepExec:
      return "exec";
    case kStepScratch:
      return "a scratch folder for the probe";
    case kStepFork:
      return "fork";
    case kStepKeeper:
      return "starting the program under its keeper";
    default:
      return "step " + std::to_string(step);
  }
}

}  // namespace tolvar::platform
