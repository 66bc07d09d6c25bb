#include "governance/audit_log.hpp"
#include "core/write_root.hpp"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/env.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"
#include "governance/audit_mask.hpp"
#include "core/regex.hpp"

namespace tolvar::governance {
namespace fs = std::filesystem;

namespace {

// How long a writer waits for a busy log lock before it appends without
// rotating. Holders keep it for one stat, a few renames and one write.
constexpr auto kLockWait = std::chrono::seconds(3);

class OwnedFd {
 public:
  explicit OwnedFd(int fd) noexcept : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd& operator=(OwnedFd&&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Takes an exclusive advisory lock on `lock_file`, polling with a short
// back-off until `kLockWait` has passed. Invalid when it could not be had;
// closing the descriptor releases the lock (also when the process dies).
OwnedFd take_log_lock(const fs::path& lock_file) {
  OwnedFd fd(open_retrying(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return OwnedFd(-1);
  const auto give_up = std::chrono::steady_clock::now() + kLockWait;
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) return OwnedFd(-1);
    if (std::chrono::steady_clock::now() >= give_up) return OwnedFd(-1);
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(5)) pause *= 2;
  }
}

// Generation 2 -> 3, 1 -> 2, the live file -> 1, then generation 4 dropped.
// Each step may fail on its own (a reader holding a file, a vanished file);
// the append goes on regardless.
void rotate(const fs::path& file) {
  std::error_code ec;
  if (fs::exists(rotated_path(file, 2), ec)) fs::rename(rotated_path(file, 2), rotated_path(file, 3), ec);
  if (fs::exists(rotated_path(file, 1), ec)) fs::rename(rotated_path(file, 1), rotated_path(file, 2), ec);
  fs::rename(file, rotated_path(file, 1), ec);
  fs::remove(rotated_path(file, 4), ec);
}

bool reached_threshold(const fs::path& file, std::uint64_t threshold) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= threshold;
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

template <class Record>
std::vector<Record> read_records(std::string_view text) {
  std::vector<Record> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    const std::string_view line = text::trim(text.substr(pos, end - pos));
    // Only the object form is a record line; anything else is skipped whole.
    if (!line.empty() && line.front() == '{') {
      try {
        out.push_back(json::read_document<Record>(line));
      } catch (const std::exception&) {
        // A damaged line (a cut-off concurrent append, a foreign shape) never stops the reading.
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

}  // namespace

fs::path tool_call_log_path(const fs::path& project_root) {
  return project_root / ".tolvar" / "audit" / "tool-calls.jsonl";
}

fs::path api_call_log_path(const fs::path& project_root) {
  return project_root / ".tolvar" / "audit" / "frontend-api-calls.jsonl";
}

fs::path rotated_path(const fs::path& file, unsigned generation) {
  fs::path out = file;
  out += "." + std::to_string(generation);
  return out;
}

fs::path rotation_lock_path(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".lock");
}

std::uint64_t audit_max_bytes() {
  const auto raw = env::get("TOLVAR_AUDIT_MAX_BYTES");
  if (!raw) return kDefaultAuditMaxBytes;
  const auto parsed = env::parse_u64(*raw);
  return parsed ? *parsed : kDefaultAuditMaxBytes;
}

std::string normalize_audit_decision(std::string_view decision) {
  std::string word = text::to_lower_ascii(text::trim(decision));
  if (word == "warn" || word == "block" || word == "audit") return word;
  return "allow";
}

std::error_code append_rotating_jsonl(const fs::path& file, std::string_view line) {
  std::error_code ec;
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) return ec;
  }
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');

  // The lock serialises the size test, the rotation and the write of every
  // appender, so no two processes rotate for the same crossing and no line
  // lands in a generation after it was rotated away. Without the lock (it
  // could not be created or stayed busy) the line still goes out as one
  // append-mode write, just without rotating.
  const OwnedFd lock = take_log_lock(rotation_lock_path(file));
  const std::uint64_t threshold = audit_max_bytes();
  if (lock.valid() && threshold > 0 && reached_threshold(file, threshold)) rotate(file);

  // Never through a link: a linked audit file or folder in a repository
  // must not carry the rows outside the project.
  const OwnedFd out(open_for_append(file, 0644));
  if (!out.valid()) return {errno, std::generic_category()};
  return write_all(out.get(), buffer);
}

std::optional<ToolCallRecord> append_tool_call_audit(const fs::path& project_root, std::string_view tool,
                                                     std::string_view file, std::string_view decision,
                                                     std::string_view clause, std::string_view reason,
                                                     std::string_view session_id) {
  if (tool.empty()) return std::nullopt;
  ToolCallRecord record;
  using namespace std::chrono;
  record.ts = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  record.ts_ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // The subject and the reason may carry a command line the base ran; a
  // credential in it must not end up in the trail in the clear. The session
  // id is copied from the base's payload unchecked, so it is masked too (a
  // real id is never changed by that). The tool is a tool name or an actor
  // path and the clause a rule id: neither carries a value.
  record.tool = std::string(tool);
  record.file = mask_audit_text(file);
  record.decision = normalize_audit_decision(decision);
  record.clause = std::string(clause);
  record.reason = mask_audit_text(reason);
  record.session_id = mask_audit_text(session_id);
  try {
    (void)append_rotating_jsonl(tool_call_log_path(project_root), json::write_compact(record));
  } catch (...) {
    // Auditing never fails its caller.
  }
  return record;
}

std::vector<ToolCallRecord> read_tool_call_records(std::string_view text) { return read_records<ToolCallRecord>(text); }

std::vector<ApiCallRecord> read_api_call_records(std::string_view text) { return read_records<ApiCallRecord>(text); }

std::optional<RotationLock> RotationLock::try_acquire(const fs::path& path, std::chrono::seconds stale_after) {
  const auto create = [&]() -> int {
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return 0;
    }
    return errno;
  };
  int err = create();
  if (err == 0) return RotationLock(path);
  if (err != EEXIST) return std::nullopt;
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (!ec) {
    const auto age = fs::file_time_type::clock::now() - written;
    if (age < stale_after) return std::nullopt;  // someone else holds it
  }
  fs::remove(path, ec);  // left behind by a process that died holding it
  if (create() == 0) return RotationLock(path);
  return std::nullopt;
}

RotationLock::~RotationLock() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

const Regex& api_url_regex() {
  static const Regex pattern(R"((?x)
      (?:fetch|axios|ky|http|useSWR|useSWRInfinite|useQuery|useMutation|api|httpClient|client|request|fetcher|service)
      (?:\.\w+)?
      \s* \( \s*
      ["'`]
      (?P<url>/[^'"`?\#\s$]+)
  )",
                             "api url regex is well-formed");
  return pattern;
}

}  // namespace tolvar::governance
