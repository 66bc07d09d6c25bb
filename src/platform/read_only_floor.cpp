#include "platform/read_only_floor.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fd.hpp"
#include "platform/floor_setup.hpp"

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
// mount namespace owned by it. Group changes are denied first: the kernel
// requires it before an unprivileged process may write its group map.
int enter_own_namespaces(const std::string& uid_map, const std::string& gid_map, int first_step,
                         int* step) noexcept {
  *step = first_step;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return errno;
  *step = first_step + 1;
  if (const int error = write_proc_file("/proc/self/setgroups", "deny"); error != 0 && error != ENOENT) return error;
  *step = first_step + 2;
  if (const int error = write_proc_file("/proc/self/uid_map", uid_map); error != 0) return error;
  *step = first_step + 3;
  return write_proc_file("/proc/self/gid_map", gid_map);
}

// The locked flags of the mount holding `path`, as a remount must repeat them.
unsigned long locked_mount_flags(const fs::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return 0;
  unsigned long flags = 0;
  if (info.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (info.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  else if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  else flags |= MS_STRICTATIME;
  return flags;
}

}  // namespace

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

PreparedFloor::PreparedFloor(const ReadOnlyFloor& floor) {
  const std::string uid = std::to_string(::geteuid());
  const std::string gid = std::to_string(::getegid());
  uid_map_ = uid + " " + uid + " 1\n";
  gid_map_ = gid + " " + gid + " 1\n";
  entries_.reserve(floor.paths.size());
  for (const FloorPath& p : floor.paths)
    entries_.push_back(Entry{p.path.string(), p.read_only ? locked_mount_flags(p.path) : 0ul, p.read_only});
}

int PreparedFloor::apply(int* step) const noexcept {
  if (const int error = enter_own_namespaces(uid_map_, gid_map_, kStepUnshare, step); error != 0) return error;
  // Nothing we mount may reach the namespace we came from.
  *step = kStepPrivateRoot;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  for (const Entry& entry : entries_) {
    *step = kStepBind;
    if (::mount(entry.path.c_str(), entry.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      // Gone since the floor was chosen: nothing there to protect.
      if (errno == ENOENT) continue;
      return errno;
    }
    if (!entry.read_only) continue;
    *step = kStepRemount;
    if (::mount(nullptr, entry.path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | entry.remount_flags,
                nullptr) != 0)
      return errno;
  }
  // The nested pair: every mount above becomes locked in it.
  return enter_own_namespaces(uid_map_, gid_map_, kStepNestedUnshare, step);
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

// Sets up a floor over a scratch file in a throw-away child and checks that a
// write to the file is refused as on a read-only file system.
KernelFloorSupport probe_kernel_floor() {
  ProbeFolder folder;
  if (folder.path().empty()) return refused_floor(kStepScratch, folder.error());
  const fs::path pinned = folder.path() / "pinned";
  const fs::path file = pinned / "file";
  std::error_code ec;
  fs::create_directory(pinned, ec);
  if (ec) return refused_floor(kStepScratch, ec.value());
  {
    const UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out) return refused_floor(kStepScratch, errno);
  }
  const PreparedFloor prepared(ReadOnlyFloor{{FloorPath{pinned, false}, FloorPath{file, true}}});
  const std::string file_text = file.string();
  Pipe report = make_pipe();

  pid_t pid;
  {
    const SignalsBlocked blocked;
    pid = ::fork();
    if (pid == 0) {
      // The child keeps every signal blocked and never returns.
      int step = 0;
      if (const int error = prepared.apply(&step); error != 0) report_and_exit(report.write.get(), step, error);
      const int fd = ::open(file_text.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) report_and_exit(report.write.get(), kStepVerify, 0);
      if (errno != EROFS) report_and_exit(report.write.get(), kStepVerify, errno);
      ::_exit(0);
    }
  }
  if (pid < 0) return refused_floor(kStepFork, errno);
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
  if (error == 0) return "the kernel left a read-only bind writable (" + failed_step + ")";
  const char* name = ::strerrorname_np(error);
  return "the kernel refused " + failed_step + ": " + std::strerror(error) + " (" + (name ? name : "?") + ")";
}

std::string floor_refusal_text(int step, int error) {
  KernelFloorSupport refusal;
  refusal.failed_step = floor_step_text(step);
  refusal.error = error;
  return refusal.reason();
}

const KernelFloorSupport& kernel_floor_support() {
  static const KernelFloorSupport support = probe_kernel_floor();
  return support;
}

std::string floor_step_text(int step) {
  switch (step) {
    case kStepUnshare:
      return "unshare(CLONE_NEWUSER|CLONE_NEWNS)";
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
      return "mount(MS_BIND|MS_REMOUNT|MS_RDONLY)";
    case kStepNestedUnshare:
      return "the nested unshare(CLONE_NEWUSER|CLONE_NEWNS)";
    case kStepNestedSetgroups:
      return "writing the nested /proc/self/setgroups";
    case kStepNestedUidMap:
      return "writing the nested /proc/self/uid_map";
    case kStepNestedGidMap:
      return "writing the nested /proc/self/gid_map";
    case kStepVerify:
      return "a write to a read-only bind";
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
    default:
      return "step " + std::to_string(step);
  }
}

}  // namespace tolvar::platform
