#include "governance/audit_log.hpp"

#include <chrono>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/env.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"
#include "governance/audit_log_seal.hpp"
#include "governance/audit_mask.hpp"
#include "core/regex.hpp"

namespace tolvar::governance {
namespace fs = std::filesystem;

namespace {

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

std::error_code last_error() { return {errno, std::generic_category()}; }

// The log opened for appending. A link in its place is replaced by a file of
// its own: the trail never writes through a link to wherever it points.
OwnedFd open_for_append(const fs::path& file) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW;  // read: its last byte
  OwnedFd fd(open_retrying(file.c_str(), kFlags, 0644));
  if (fd.valid() || errno != ELOOP) return fd;
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return OwnedFd(-1);
  return OwnedFd(open_retrying(file.c_str(), kFlags, 0644));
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

// Whether the file's last byte is something other than a line feed: a row
// cut off by an earlier failed write, which the next row must not continue.
bool ends_mid_line(int fd, off_t size) {
  if (size <= 0) return false;
  char last = '\n';
  ssize_t n;
  do {
    n = ::pread(fd, &last, 1, size - 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 && last != '\n';
}

// Room for `length` more bytes after `size`, reserved before anything is
// written, so a full disk or a file-size limit refuses the row whole instead
// of taking part of it. A file system that cannot reserve is written to as it is.
std::error_code reserve(int fd, off_t size, std::size_t length) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(size) + length > static_cast<std::uint64_t>(limit.rlim_cur))
    return std::make_error_code(std::errc::file_too_large);
  int rc;
  do {
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, size, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return {};
  return last_error();
}

// One write of the whole row. Should the kernel still take only part of it,
// the rest follows; a row cut off even so is set apart by the next one.
std::error_code write_row(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Appends `row` (its line feed included) to the open log, preceded by a line
// feed when the log ends in the middle of a line.
std::error_code append_row(int fd, std::string_view row) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  std::string bytes;
  if (ends_mid_line(fd, st.st_size)) bytes.push_back('\n');
  bytes.append(row);
  if (std::error_code ec = reserve(fd, st.st_size, bytes.size())) return ec;
  return write_row(fd, bytes);
}

// Whether the file at `path` is no longer the one `fd` wrote to and that
// one was removed, not rotated: something put a new file in its place (the
// governance watch restoring rows) after this row was written to the old one.
bool replaced_since(int fd, const fs::path& path) {
  struct stat written {}, live {};
  if (::fstat(fd, &written) != 0 || ::lstat(path.c_str(), &live) != 0) return false;
  return (written.st_ino != live.st_ino || written.st_dev != live.st_dev) && written.st_nlink == 0;
}

bool holds_line(const fs::path& path, std::string_view row) {
  const OwnedFd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
  if (!fd.valid()) return false;
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  return text.find(row) != std::string::npos;
}

// A non-blank line that is not UTF-8 or not a record.
template <class Record>
LogRead<Record> read_records(std::string_view text) {
  LogRead<Record> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    const std::string_view line = text::trim(text.substr(pos, end - pos));
    if (!line.empty()) {
      bool read = false;
      // Each line is judged alone: bytes that are not UTF-8, a cut-off row or
      // a foreign shape make that line damaged and never stop the reading.
      if (line.front() == '{' && text::is_valid_utf8(line)) {
        try {
          out.records.push_back(json::read_document<Record>(line));
          read = true;
        } catch (const std::exception&) {
        }
      }
      if (!read) ++out.damaged;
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
  std::string row;
  row.reserve(line.size() + 1);
  row.append(line);
  row.push_back('\n');

  // Nothing here waits on anyone. Rows never interleave: each is one
  // append-mode write. Only a rotation takes the lock, a file that exists
  // while it lasts; a writer that finds it taken appends without rotating,
  // and the size is tested again under the lock, so one crossing rotates once.
  const std::uint64_t threshold = audit_max_bytes();
  if (threshold > 0 && reached_threshold(file, threshold)) {
    if (const std::optional<RotationLock> lock = RotationLock::try_acquire(rotation_lock_path(file))) {
      if (reached_threshold(file, threshold)) rotate(file);
    }
  }

  const OwnedFd out = open_for_append(file);
  if (!out.valid()) return last_error();
  if (std::error_code written = append_row(out.get(), row)) return written;
  // A row that went into a file replaced meanwhile is written again to the
  // one in its place, unless the replacement already holds it.
  if (replaced_since(out.get(), file) && !holds_line(file, row)) {
    const OwnedFd again = open_for_append(file);
    if (!again.valid()) return last_error();
    return append_row(again.get(), row);
  }
  return {};
}

namespace {

std::optional<ToolCallRecord> tool_call_record(std::string_view tool, std::string_view file,
                                               std::string_view decision, std::string_view clause,
                                               std::string_view reason, std::string_view session_id) {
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
  return record;
}

}  // namespace

namespace {

// Builds the row and hands it to `append` (sealed or plain); never throws.
template <class Append>
std::optional<ToolCallRecord> append_record(const fs::path& project_root, Append append, std::string_view tool,
                                            std::string_view file, std::string_view decision,
                                            std::string_view clause, std::string_view reason,
                                            std::string_view session_id) {
  std::optional<ToolCallRecord> record = tool_call_record(tool, file, decision, clause, reason, session_id);
  if (!record) return record;
  try {
    (void)append(tool_call_log_path(project_root), json::write_compact(*record));
  } catch (...) {
    // Auditing never fails its caller.
  }
  return record;
}

}  // namespace

std::optional<ToolCallRecord> append_tool_call_audit(const fs::path& project_root, std::string_view tool,
                                                     std::string_view file, std::string_view decision,
                                                     std::string_view clause, std::string_view reason,
                                                     std::string_view session_id) {
  return append_record(project_root, append_sealed_jsonl, tool, file, decision, clause, reason, session_id);
}

std::optional<ToolCallRecord> append_hook_audit(const fs::path& project_root, std::string_view tool,
                                                std::string_view file, std::string_view decision,
                                                std::string_view clause, std::string_view reason,
                                                std::string_view session_id) {
  return append_record(project_root, append_rotating_jsonl, tool, file, decision, clause, reason, session_id);
}

LogRead<ToolCallRecord> read_tool_call_log(std::string_view bytes) { return read_records<ToolCallRecord>(bytes); }

LogRead<ApiCallRecord> read_api_call_log(std::string_view bytes) { return read_records<ApiCallRecord>(bytes); }

std::vector<ToolCallRecord> read_tool_call_records(std::string_view text) {
  return std::move(read_tool_call_log(text).records);
}

std::vector<ApiCallRecord> read_api_call_records(std::string_view text) {
  return std::move(read_api_call_log(text).records);
}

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
