#include "host/placeholder_record.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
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
#include "platform/fd.hpp"
#include "platform/files_below.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordLogTarget = "tolvar_host::floor";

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

bool is_untouched_placeholder(const fs::path& path, unsigned long long device, unsigned long long inode,
                              long long changed) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_dev != device || info.st_ino != inode || change_ns(info) != changed || info.st_size > 2) return false;
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  char text[3] = {};
  const ssize_t n = fd ? ::read(fd.get(), text, 2) : -1;
  return n == 0 || (n == 2 && text[0] == '{' && text[1] == '}');
}

void clean_record(const fs::path& file) {
  const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // its owner lives
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  std::vector<fs::path> folders;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("D ")) {
      folders.emplace_back(line.substr(2));
    } else if (line.starts_with("I ")) {
      std::istringstream fields(line.substr(2));
      unsigned long long device = 0, inode = 0;
      long long changed = 0;
      std::string path;
      fields >> device >> inode >> changed;
      std::getline(fields >> std::ws, path);
      if (fields.fail() && path.empty()) continue;
      if (is_untouched_placeholder(path, device, inode, changed)) {
        ::unlink(path.c_str());
        log::info(kRecordLogTarget, "removed the placeholder " + path + " left by an ended tolvar");
      }
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());  // only while empty
  ::unlink(file.c_str());
}

}  // namespace

void record_folder_to_make(const fs::path& path) { own_record().append("D " + path.string() + "\n"); }

void record_placeholder_made(const fs::path& path, const struct stat& made) {
  own_record().append("I " + std::to_string(static_cast<unsigned long long>(made.st_dev)) + " " +
                      std::to_string(static_cast<unsigned long long>(made.st_ino)) + " " +
                      std::to_string(change_ns(made)) + " " + path.string() + "\n");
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

}  // namespace tolvar::host
