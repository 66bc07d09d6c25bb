#pragma once

// The audit logs under `.tolvar/audit`: the tool-call log that every governance
// decision appends one line to (rotated by size, safe to append to from many
// processes at once), and the frontend API-call log, which is only read.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar {
class Regex;
}

namespace tolvar::governance {

// One line of `tool-calls.jsonl`. Written compact, keys in this order, the
// optional texts left out when empty.
struct ToolCallRecord {
  std::int64_t ts = 0;     // seconds since the epoch (UTC)
  std::int64_t ts_ms = 0;  // milliseconds since the epoch, read an instant after `ts`
  std::string tool;        // the tool or actor, never empty when written
  std::string file;
  std::string decision;  // "allow", "warn", "block" or "audit"
  std::string clause;
  std::string reason;
  std::string session_id;

  static constexpr std::string_view json_name = "ToolCallRecord";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("ts", &ToolCallRecord::ts, json::kRequired),
                           field("ts_ms", &ToolCallRecord::ts_ms),
                           field("tool", &ToolCallRecord::tool, json::kRequired),
                           field("file", &ToolCallRecord::file, json::kOmitEmpty),
                           field("decision", &ToolCallRecord::decision, json::kRequired),
                           field("clause", &ToolCallRecord::clause, json::kOmitEmpty),
                           field("reason", &ToolCallRecord::reason, json::kOmitEmpty),
                           field("session_id", &ToolCallRecord::session_id, json::kOmitEmpty));
  }
};

// One line of `frontend-api-calls.jsonl` (written by other tools).
struct ApiCallRecord {
  std::int64_t ts = 0;
  std::int64_t ts_ms = 0;
  std::string tool;
  std::string file;
  std::vector<std::string> urls;
  std::string session_id;

  static constexpr std::string_view json_name = "ApiCallRecord";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("ts", &ApiCallRecord::ts, json::kRequired), field("ts_ms", &ApiCallRecord::ts_ms),
                           field("tool", &ApiCallRecord::tool, json::kRequired),
                           field("file", &ApiCallRecord::file, json::kRequired),
                           field("urls", &ApiCallRecord::urls, json::kRequired),
                           field("session_id", &ApiCallRecord::session_id));
  }
};

inline constexpr std::uint64_t kDefaultAuditMaxBytes = 5242880;

// `<root>/.tolvar/audit/tool-calls.jsonl` and the API log beside it.
std::filesystem::path tool_call_log_path(const std::filesystem::path& project_root);
std::filesystem::path api_call_log_path(const std::filesystem::path& project_root);

// Generation `n` of a log ("<name>.<n>", same directory) and its lock file (".<name>.lock").
std::filesystem::path rotated_path(const std::filesystem::path& file, unsigned generation);
std::filesystem::path rotation_lock_path(const std::filesystem::path& file);

// The rotation threshold from TOLVAR_AUDIT_MAX_BYTES, read at each call:
// 0 turns rotation off; unset or unparsable gives the 5 MiB default.
std::uint64_t audit_max_bytes();

// The decision word as stored: trimmed, ASCII lower-cased, and "allow" for
// anything but "warn", "block" and "audit".
std::string normalize_audit_decision(std::string_view decision);

// Appends one tool-call row and returns it (with the masked texts as
// written); nothing when `tool` is empty. Write failures are dropped.
std::optional<ToolCallRecord> append_tool_call_audit(const std::filesystem::path& project_root, std::string_view tool,
                                                     std::string_view file, std::string_view decision,
                                                     std::string_view clause, std::string_view reason,
                                                     std::string_view session_id);

// The same row as tolvar's hook writes it: plain, never sealed. The hook runs
// inside a base's floor, where tolvar's key is out of reach, so a seal could
// vouch for nothing there; the chain check names such rows apart, and none of
// them grants anything. Skipping the seal also keeps the hook's start-up
// free of the key, its lock and the digest library.
std::optional<ToolCallRecord> append_hook_audit(const std::filesystem::path& project_root, std::string_view tool,
                                                std::string_view file, std::string_view decision,
                                                std::string_view clause, std::string_view reason,
                                                std::string_view session_id);

// Appends `line` and a line feed to `file` as one write, rotating the file
// first when it has reached the threshold; never waits for another process.
// The row lands whole or not at all: room for it is reserved first (a full
// disk or a file-size limit refuses it with an error and writes nothing),
// and a row after a line an earlier failure cut off starts on a line of its
// own. Only a rotation takes the lock file (rotation_lock_path), which exists
// while it lasts; a writer that finds it taken appends without rotating. A
// link at `file` is replaced by a file, never written through.
std::error_code append_rotating_jsonl(const std::filesystem::path& file, std::string_view line);

// The records of a log's bytes, in file order, and how many non-blank lines
// were damaged (not UTF-8, cut off, not a record): each is skipped alone.
template <class Record>
struct LogRead {
  std::vector<Record> records;
  std::size_t damaged = 0;
};
LogRead<ToolCallRecord> read_tool_call_log(std::string_view bytes);
LogRead<ApiCallRecord> read_api_call_log(std::string_view bytes);

// The records alone.
std::vector<ToolCallRecord> read_tool_call_records(std::string_view text);
std::vector<ApiCallRecord> read_api_call_records(std::string_view text);

// A lock file held by existence (for peers that cannot share an advisory
// lock): taking it creates the file exclusively, a file older than
// `stale_after` counts as left behind and is replaced once; dropping the guard
// deletes the file, ignoring errors.
class RotationLock {
 public:
  static std::optional<RotationLock> try_acquire(const std::filesystem::path& path,
                                                 std::chrono::seconds stale_after = std::chrono::seconds(30));
  RotationLock(RotationLock&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  RotationLock& operator=(RotationLock&&) = delete;
  RotationLock(const RotationLock&) = delete;
  RotationLock& operator=(const RotationLock&) = delete;
  ~RotationLock();
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  explicit RotationLock(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The pattern that finds API paths called by frontend code; its named group
// `url` is the path. Compiled once, on first use.
const Regex& api_url_regex();

}  // namespace tolvar::governance
