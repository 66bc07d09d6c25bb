#include "agent/state/run_lock.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/state/errors.hpp"
#include "agent/state/fs_util.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/words.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"
#include "platform/interrupt_cleanup.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> trimmed_env(const char* name) {
  const auto value = env::get(name);
  if (!value) return std::nullopt;
  const std::string_view t = text::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string strip_all_ws(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!is_white_space(text::next_code_point(text, pos))) out.append(text, start, pos - start);
  }
  return out;
}

// Same file (device and inode) as the open descriptor?
enum class SamePath { Same, Other, Gone };
SamePath path_names_fd(const fs::path& path, int fd) {
  struct stat by_path {};
  struct stat by_fd {};
  if (::stat(path.c_str(), &by_path) != 0) return errno == ENOENT ? SamePath::Gone : SamePath::Other;
  if (::fstat(fd, &by_fd) != 0) return SamePath::Other;
  return by_path.st_dev == by_fd.st_dev && by_path.st_ino == by_fd.st_ino ? SamePath::Same : SamePath::Other;
}

// Whether the file at `path` was last written more than `secs` ago (or
// cannot be read for its time).
bool older_than(const fs::path& path, std::int64_t secs) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  const auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto now = std::chrono::system_clock::now();
  return now > written && std::chrono::duration_cast<std::chrono::seconds>(now - written).count() > secs;
}

// Whether an existing lock, whose flock we hold, may be taken over. A file
// with no readable record (left empty or cut when the disk was full) is
// taken over once it is a few seconds old: every owner holds the flock and
// writes its line at once, so only a creator in its first moments leaves
// the file empty, and a run must never stay refused over a line nobody
// could write.
bool judged_stale(const fs::path& path) {
  const auto text = read_text_or_none(path);
  if (!text) return true;
  const auto record = parse_lock_record(*text);
  if (!record) return older_than(path, kUnreadableLockGraceSecs);
  if (!record->boot.empty() && boot_id() != record->boot) return true;
  if (!record->host.empty() && record->host == current_host_name() && record->pid != 0)
    return !process_alive(record->pid);
  return lock_aged_out(record->ts, path);
}

// The time a record names, or "?" where it names none or one past what the
// clock holds (about the year 2262): the file is anyone's to write, and the
// conversion of such a time to the clock's nanoseconds would overflow.
std::string holder_since(std::uint64_t ts) {
  constexpr auto latest = std::chrono::duration_cast<std::chrono::seconds>(timefmt::Clock::duration::max()).count();
  if (ts == 0 || ts > static_cast<std::uint64_t>(latest)) return "?";
  return timefmt::utc_timestamp(timefmt::Clock::time_point(std::chrono::seconds(static_cast<std::int64_t>(ts))));
}

// The locked message, naming the holder the file records when it names one.
std::string locked_message_for(const fs::path& path) {
  std::string message = locked_message(path);
  const auto text = read_text_or_none(path);
  const auto record = text ? parse_lock_record(*text) : std::nullopt;
  if (!record) return message;
  const std::string since = holder_since(record->ts);
  message += "\n" + i18n::t_args("run.locked_holder", {std::to_string(record->pid),
                                                         record->host.empty() ? std::string("?") : record->host, since});
  return message;
}

void close_fd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

RunLock::RunLock(fs::path path, bool owned, int fd) noexcept : path_(std::move(path)), owned_(owned), fd_(fd) {}

RunLock::RunLock(RunLock&& other) noexcept
    : path_(std::move(other.path_)), owned_(std::exchange(other.owned_, false)), fd_(std::exchange(other.fd_, -1)) {}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    owned_ = std::exchange(other.owned_, false);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

RunLock::~RunLock() { release(); }

void RunLock::release() noexcept {
  if (owned_) {
    platform::forget_on_interrupt(path_);
    // Only a file that still names this process is ours to remove.
    if (lock_held_by_self(path_)) ::unlink(path_.c_str());
    owned_ = false;
  }
  close_fd(fd_);
}

fs::path run_lock_path(const fs::path& root) { return root / ".tolvar" / "run.lock"; }

std::string lock_line_for_self() {
  return fmt::format("pid={} host={} ts={} boot={}\n", static_cast<long>(::getpid()), current_host_name(), timefmt::unix_seconds_now(),
                     boot_id());
}

std::optional<LockRecord> parse_lock_record(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  LockRecord record;
  std::optional<std::uint32_t> pid;
  for (const std::string_view token : split_ws(line)) {
    if (token.starts_with("pid=")) {
      const auto n = env::parse_u64(token.substr(4));
      pid = n && *n <= UINT32_MAX ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*n)) : std::nullopt;
    } else if (token.starts_with("host=")) {
      record.host = std::string(token.substr(5));
    } else if (token.starts_with("boot=")) {
      record.boot = std::string(token.substr(5));
    } else if (token.starts_with("ts=")) {
      record.ts = env::parse_u64(token.substr(3)).value_or(0);
    }
  }
  if (!pid) return std::nullopt;
  record.pid = *pid;
  return record;
}

std::string current_host_name() {
  if (auto v = trimmed_env("HOSTNAME")) return *v;
  if (auto v = trimmed_env("COMPUTERNAME")) return *v;
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  const std::string name(buf);
  if (!text::is_valid_utf8(name)) return {};
  return std::string(text::trim(name));
}

std::string boot_id() {
  const auto text = read_text_or_none("/proc/sys/kernel/random/boot_id");
  if (!text) return {};
  return strip_all_ws(*text);
}

bool lock_held_by_self(const fs::path& path) {
  const auto text = read_text_or_none(path);
  if (!text) return false;
  const auto record = parse_lock_record(*text);
  if (!record || record->pid != static_cast<std::uint32_t>(::getpid())) return false;
  if (!record->host.empty() && record->host != current_host_name()) return false;
  return record->boot.empty() || record->boot == boot_id();
}

bool lock_aged_out(std::uint64_t ts, const fs::path& path) {
  if (ts != 0) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return false;
    const std::uint64_t now = timefmt::unix_seconds_now();
    const std::uint64_t age = now > ts ? now - ts : 0;
    return age > kLockStaleSecs;
  }
  return older_than(path, static_cast<std::int64_t>(kLockStaleSecs));
}

bool process_alive(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

std::string locked_message(const fs::path& path) {
  const std::string p = path.string();
  return i18n::t_args("run.locked", {p, p});
}

RunLock acquire_run_lock(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root / ".tolvar", ec);
  const fs::path path = run_lock_path(root);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // A process judging this new file holds the flock only for a moment.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      const std::string line = lock_line_for_self();
      const ssize_t written = ::write(fd, line.data(), line.size());
      const bool owned = written == static_cast<ssize_t>(line.size()) && lock_held_by_self(path);
      if (!owned) {
        // A file that could not take its line (a full disk) would only stand
        // in the next run's way: it goes, and this run works unlocked.
        ::unlink(path.c_str());
        close_fd(fd);
      } else {
        // A signal that ends the program without unwinding takes the lock
        // with it all the same; either way the user is told the run stopped.
        platform::set_interrupt_note(i18n::t_args("run.interrupted", {shell_command(NextStep::Continue)}) + "\n");
        platform::remove_on_interrupt(path);
      }
      return RunLock(path, owned, fd);
    }
    if (errno != EEXIST) return RunLock(path, false, -1);

    if (lock_held_by_self(path)) {
      if (attempt == 0 && ::unlink(path.c_str()) == 0) continue;
      return RunLock(path, false, -1);
    }
    if (attempt == 1) throw AlreadyExistsError(locked_message_for(path));

    // Judge the file under its flock: a live owner holds it for the whole
    // run, and of two processes judging the same stale file only the first
    // finds the path still naming what it judged.
    int judge_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (judge_fd < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: try to create it
      if (!judged_stale(path) || ::unlink(path.c_str()) != 0) throw AlreadyExistsError(locked_message_for(path));
      continue;
    }
    if (::flock(judge_fd, LOCK_EX | LOCK_NB) != 0) {
      close_fd(judge_fd);
      throw AlreadyExistsError(locked_message_for(path));
    }
    switch (path_names_fd(path, judge_fd)) {
      case SamePath::Gone:
        close_fd(judge_fd);
        continue;
      case SamePath::Other:
        close_fd(judge_fd);
        throw AlreadyExistsError(locked_message_for(path));
      case SamePath::Same:
        break;
    }
    const bool stale = judged_stale(path);
    const bool removed = stale && ::unlink(path.c_str()) == 0;
    close_fd(judge_fd);
    if (!removed) throw AlreadyExistsError(locked_message_for(path));
  }
  // Not reached: the second attempt returns or throws.
  throw AlreadyExistsError(locked_message_for(path));
}

}  // namespace tolvar::agent::state
