#include "host/placeholder_record.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/env.hpp"
#include "core/log.hpp"
#include "host/fault_hook.hpp"
#include "platform/fd.hpp"
#include "platform/files_below.hpp"
#include "platform/shared_mark.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordLogTarget = "tolvar_host::floor";
// A test's fault hook: the process ends right after the named step.
constexpr const char* kPlaceholderStopAfter = "TOLVAR_PLACEHOLDER_STOP_AFTER";

std::optional<fs::path> records_folder() {
  const std::optional<std::string> home = env::get("HOME");
  if (!home || home->empty() || !fs::path(*home).is_absolute()) return std::nullopt;
  return fs::path(*home) / ".tolvar" / "placeholders";
}

// This process's record, opened and locked on first use. A record that
// cannot be made leaves placeholders unrecorded (as before records).
class OwnRecord {
 public:
  void append(const std::string& line) {
    std::lock_guard guard(lock_);
    // A forked child shares the parent's lock: it keeps a record of its own.
    if (owner_ != ::getpid()) {
      fd_.reset();
      opened_ = false;
    }
    if (!opened_) open();
    if (!fd_) return;
    if (platform::write_all(fd_.get(), line)) log::debug(kRecordLogTarget, "cannot record a placeholder");
    ::fdatasync(fd_.get());
  }

 private:
  void open() {
    opened_ = true;
    owner_ = ::getpid();
    const std::optional<fs::path> folder = records_folder();
    if (!folder) return;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const fs::path file = *folder / (std::to_string(::getpid()) + "-" +
                                     std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) +
                                     ".list");
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    fd_ = std::move(fd);
  }

  std::mutex lock_;
  bool opened_ = false;
  pid_t owner_ = 0;
  platform::UniqueFd fd_;
};

OwnRecord& own_record() {
  static OwnRecord record;
  return record;
}

long long change_ns(const struct stat& info) {
  return static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
}

// `changed` is absent for a placeholder recorded as it was linked into place
// but not yet as made: its change time was not known yet.
bool is_untouched_placeholder(const fs::path& path, unsigned long long device, unsigned long long inode,
                              std::optional<long long> changed) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_dev != device || info.st_ino != inode || info.st_size > 2) return false;
  if (changed && change_ns(info) != *changed) return false;
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  char text[3] = {};
  const ssize_t n = fd ? ::read(fd.get(), text, 2) : -1;
  return n == 0 || (n == 2 && text[0] == '{' && text[1] == '}');
}

bool is_untouched_folder(const fs::path& path, unsigned long long device, unsigned long long inode) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == device && info.st_ino == inode;
}

// One line of a record: a folder about to be made (D), a folder made (F),
// a placeholder about to be linked into place (L) or made (I), with the
// file it is for F, L and I.
struct RecordLine {
  char kind = 0;
  unsigned long long device = 0, inode = 0;
  long long changed = 0;
  fs::path path;
};

std::vector<RecordLine> read_record(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  std::vector<RecordLine> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 3 || line[1] != ' ') continue;
    RecordLine entry;
    entry.kind = line[0];
    std::istringstream fields(line.substr(2));
    if (entry.kind == 'I') fields >> entry.device >> entry.inode >> entry.changed;
    else if (entry.kind == 'F' || entry.kind == 'L') fields >> entry.device >> entry.inode;
    else if (entry.kind != 'D') continue;
    std::string path;
    std::getline(fields >> std::ws, path);
    if (fields.fail() && path.empty()) continue;
    entry.path = path;
    // A placeholder recorded as made is known by its change time from then
    // on: its inode alone may name a later file once it is gone.
    if (entry.kind == 'I')
      std::erase_if(out, [&](const RecordLine& earlier) { return earlier.kind == 'L' && earlier.path == entry.path; });
    out.push_back(std::move(entry));
  }
  return out;
}

// Whether the record holds a placeholder file (kinds I and L) or a made
// folder (kind F) that is still, untouched, at `path`.
bool record_holds(const RecordLine& entry, bool folder, const fs::path& path) {
  if (entry.path != path) return false;
  switch (entry.kind) {
    case 'I':
      return !folder && is_untouched_placeholder(path, entry.device, entry.inode, entry.changed);
    case 'L':
      return !folder && is_untouched_placeholder(path, entry.device, entry.inode, std::nullopt);
    case 'F':
      return folder && is_untouched_folder(path, entry.device, entry.inode);
    default:
      return false;
  }
}

// Whether any record, of a live tolvar or an ended one, holds `path`.
bool any_record_holds(bool folder, const fs::path& path) {
  const std::optional<fs::path> records = records_folder();
  if (!records) return false;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(*records, ec)) {
    if (entry.path().extension() != ".list") continue;
    const platform::UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) continue;
    for (const RecordLine& line : read_record(fd.get()))
      if (record_holds(line, folder, path)) return true;
  }
  return false;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// `path` opened as the stand-in it may be (a folder, or a file that reads
// as a placeholder): nothing where it is something else, or a link.
platform::UniqueFd open_stand_in(const fs::path& path, bool folder, struct stat& opened) {
  platform::UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0)));
  struct stat there {};
  if (!fd || ::fstat(fd.get(), &opened) != 0 || ::lstat(path.c_str(), &there) != 0 || !same_file(opened, there))
    return {};
  if (folder ? !S_ISDIR(opened.st_mode) : !reads_as_placeholder(path, opened)) return {};
  return fd;
}

// Whether a floor holds the stand-in at `path` now.
bool held_now(const fs::path& path, bool folder) {
  struct stat opened {};
  const platform::UniqueFd fd = open_stand_in(path, folder, opened);
  return fd && platform::others_hold_shared_mark(fd.get());
}

// Removes an ended record's placeholder file, or its folder while empty,
// unless a floor holds it now.
void remove_unheld(const fs::path& path, bool folder) {
  const platform::FolderTurn turn(path.parent_path());
  if (held_now(path, folder)) return;
  if (folder) {
    ::rmdir(path.c_str());
    return;
  }
  if (::unlink(path.c_str()) == 0)
    log::info(kRecordLogTarget, "removed the placeholder " + path.string() + " left by an ended tolvar");
}

void clean_record(const fs::path& file) {
  const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // its owner lives
  std::vector<fs::path> folders;
  for (const RecordLine& entry : read_record(fd.get())) {
    if (entry.kind == 'D') folders.push_back(entry.path);
    else if (record_holds(entry, false, entry.path)) remove_unheld(entry.path, false);
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) remove_unheld(*it, true);  // only while empty
  ::unlink(file.c_str());
}

std::string made_line(const struct stat& made, const fs::path& path) {
  return "I " + std::to_string(static_cast<unsigned long long>(made.st_dev)) + " " +
         std::to_string(static_cast<unsigned long long>(made.st_ino)) + " " + std::to_string(change_ns(made)) + " " +
         path.string() + "\n";
}

void record_folder_to_make(const fs::path& path) { own_record().append("D " + path.string() + "\n"); }

void record_folder_made(const fs::path& path, const struct stat& made) {
  own_record().append("F " + std::to_string(static_cast<unsigned long long>(made.st_dev)) + " " +
                      std::to_string(static_cast<unsigned long long>(made.st_ino)) + " " + path.string() + "\n");
}

// Where the file system makes no unnamed files: made in place, marked, then
// recorded, which leaves a kill in between an unrecorded placeholder. The
// caller has the folder's turn.
std::optional<HeldStandIn> make_named_placeholder(const fs::path& path, std::string_view content) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (platform::write_all(fd.get(), content) || !platform::hold_shared_mark(fd.get()) ||
      ::fstat(fd.get(), &info) != 0) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  own_record().append(made_line(info, path));
  return HeldStandIn{info, std::move(fd)};
}

// The folder `path`, made and marked; nothing where it cannot be (and then
// it is not left there).
std::optional<HeldStandIn> make_marked_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return std::nullopt;
  HeldStandIn held;
  held.fd = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!held.fd || ::fstat(held.fd.get(), &held.made) != 0 || !platform::hold_shared_mark(held.fd.get())) {
    ::rmdir(path.c_str());
    return std::nullopt;
  }
  return held;
}

// Shares the stand-in another floor holds at `path`, recorded as this
// process's too, as if made here.
std::optional<HeldStandIn> share_held(const fs::path& path, bool folder) {
  const platform::FolderTurn turn(path.parent_path());
  HeldStandIn held;
  held.fd = open_stand_in(path, folder, held.made);
  if (!held.fd || !platform::others_hold_shared_mark(held.fd.get()) || !platform::hold_shared_mark(held.fd.get()))
    return std::nullopt;
  if (folder) {
    record_folder_to_make(path);
    record_folder_made(path, held.made);
  } else {
    own_record().append(made_line(held.made, path));
  }
  return held;
}

}  // namespace

bool reads_as_placeholder(const fs::path& path, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_size > 2) return false;
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0 || !same_file(opened, info)) return false;
  char text[3] = {};
  const ssize_t n = ::pread(fd.get(), text, 3, 0);
  return n == 0 || (n == 2 && text[0] == '{' && text[1] == '}');
}

void remove_ended_placeholders() {
  const std::optional<fs::path> folder = records_folder();
  if (!folder) return;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(*folder, ec))
    if (entry.path().extension() == ".list") files.push_back(entry.path());
  for (const fs::path& file : files) clean_record(file);
}

bool is_recorded_placeholder(const fs::path& path) { return held_now(path, false) || any_record_holds(false, path); }

bool is_recorded_made_folder(const fs::path& path) { return held_now(path, true) || any_record_holds(true, path); }

std::optional<HeldStandIn> make_recorded_placeholder(const fs::path& path, std::string_view content) {
  const platform::FolderTurn turn(path.parent_path());
  // Made unnamed in its folder, marked, and linked into place once recorded
  // by its inode, so a kill at any point leaves nothing at `path` or a file a
  // record names, and no floor ever sees it there unmarked. (Its change time
  // moves with the link; it is recorded after.)
  platform::UniqueFd fd(::open(path.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  if (!fd && (errno == EOPNOTSUPP || errno == EISDIR)) return make_named_placeholder(path, content);
  if (!fd) return std::nullopt;
  struct stat info {};
  if (platform::write_all(fd.get(), content) || !platform::hold_shared_mark(fd.get()) ||
      ::fstat(fd.get(), &info) != 0)
    return std::nullopt;
  own_record().append("L " + std::to_string(static_cast<unsigned long long>(info.st_dev)) + " " +
                      std::to_string(static_cast<unsigned long long>(info.st_ino)) + " " + path.string() + "\n");
  const std::string unnamed = "/proc/self/fd/" + std::to_string(fd.get());
  if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return std::nullopt;
  stop_here_if_asked(kPlaceholderStopAfter, "linked");
  if (::fstat(fd.get(), &info) != 0) return std::nullopt;
  own_record().append(made_line(info, path));
  return HeldStandIn{info, std::move(fd)};
}

std::optional<HeldStandIn> make_recorded_folder(const fs::path& path) {
  const platform::FolderTurn turn(path.parent_path());
  // Made under a name of its own, marked, and renamed into place, so no
  // floor ever sees it there unmarked.
  const fs::path making = path.parent_path() / (path.filename().string() + ".tolvar-making-" +
                                                std::to_string(::getpid()));
  record_folder_to_make(path);
  record_folder_to_make(making);
  std::optional<HeldStandIn> held = make_marked_folder(making);
  if (!held) return std::nullopt;
  record_folder_made(path, held->made);
  if (::renameat2(AT_FDCWD, making.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return held;
  const bool cannot_rename_so = errno == EINVAL;
  ::rmdir(making.c_str());
  if (!cannot_rename_so) return std::nullopt;
  // A file system that cannot rename without replacing: made in place and
  // marked at once after.
  held = make_marked_folder(path);
  if (held) record_folder_made(path, held->made);
  return held;
}

std::optional<HeldStandIn> share_held_placeholder(const fs::path& path) { return share_held(path, false); }

std::optional<HeldStandIn> share_held_folder(const fs::path& path) { return share_held(path, true); }

bool let_go_of(const fs::path& path, HeldStandIn held, bool folder) noexcept {
  const platform::FolderTurn turn(path.parent_path());
  // Another floor holds it: it is that floor's to remove, once it is the last.
  if (platform::others_hold_shared_mark(held.fd.get())) return true;
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || !same_file(now, held.made)) return true;  // no longer the one held
  if (folder) {
    ::rmdir(path.c_str());  // refused, as it should be, once anything else lies in it
    return true;
  }
  if (!S_ISREG(now.st_mode) || now.st_size != held.made.st_size) return true;  // no longer tolvar's
  // The mark goes with `held`, after the removal.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  log::error(kRecordLogTarget, "cannot remove the placeholder " + path.string() + ": " + std::strerror(errno));
  return false;
}

}  // namespace tolvar::host
