#include "agent/quality/verify_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/codec.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"
#include "platform/fd.hpp"
#include "platform/files_below.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAuditDir = ".tolvar/audit";
constexpr std::string_view kLogName = "verify.jsonl";

constexpr std::string_view kRealSourceCommand = "tolvar: real-source-present check";

// A row as written: fields declared in ascending byte order of their keys,
// which is the order the writer keeps.
struct VerifyRow {
  std::string command;
  std::uint64_t duration_ms = 0;
  std::int32_t exit_code = -1;
  bool passed = false;
  std::string phase;
  std::string project_kind;
  std::string run;  // the run's own id; rows appended one by one have none
  bool skipped = false;
  std::string status;  // "passed", "failed" or "not_checked": the one word a reader decides from
  std::string stderr_text;
  std::string stdout_text;
  std::string step;
  std::string timestamp;
  std::string tree;  // the key of the tree the run was taken on; none when not known

  static constexpr std::string_view json_name = "VerifyRow";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("command", &VerifyRow::command), field("duration_ms", &VerifyRow::duration_ms),
                           field("exit_code", &VerifyRow::exit_code), field("passed", &VerifyRow::passed),
                           field("phase", &VerifyRow::phase), field("project_kind", &VerifyRow::project_kind),
                           field("run", &VerifyRow::run, json::kOmitEmpty), field("skipped", &VerifyRow::skipped),
                           field("status", &VerifyRow::status), field("stderr", &VerifyRow::stderr_text),
                           field("stdout", &VerifyRow::stdout_text), field("step", &VerifyRow::step),
                           field("timestamp", &VerifyRow::timestamp), field("tree", &VerifyRow::tree, json::kOmitEmpty));
  }
};

std::error_code verify_log_last_error() { return {errno, std::generic_category()}; }

// Opens the log for appending without following a link on the way or at the
// file, and refuses anything but a regular file (a FIFO must not block us).
std::error_code open_log(const fs::path& root, platform::UniqueFd& out, std::string& failed_step) {
  platform::UniqueFd dir;
  if (auto ec = platform::open_dir_below(root, fs::path(kAuditDir), true, dir)) {
    failed_step = "cannot create directory " + (root / kAuditDir).string();
    return ec;
  }
  failed_step = "cannot open the file";
  platform::UniqueFd file(::openat(dir.get(), std::string(kLogName).c_str(),
                                   O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                                   0644));
  if (!file) return verify_log_last_error();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return verify_log_last_error();
  if (!S_ISREG(info.st_mode)) return {EINVAL, std::generic_category()};
  out = std::move(file);
  return {};
}

// Appends `lines` (whole rows, each ending in a newline) in one write(2) on a
// descriptor opened in append mode: the kernel places the bytes at the end in
// one piece, so another appender's rows never land inside ours.
void append_lines(const fs::path& root, std::string_view lines) {
  const auto failure = [&](const std::string& what) {
    return Error(fmt::format("cannot append to the verification log {}", verify_log_path(root).string()), {what});
  };
  platform::UniqueFd file;
  std::string failed_step;
  if (auto ec = open_log(root, file, failed_step)) throw failure(failed_step + ": " + ec.message());
  const ssize_t written = platform::write_some(file.get(), lines);
  if (written < 0) throw failure("cannot write: " + verify_log_last_error().message());
  if (static_cast<std::size_t>(written) != lines.size())
    throw failure(fmt::format("short write: {} of {} bytes", written, lines.size()));
}

// An id no other run has: this process's id, the monotonic clock's
// nanoseconds and a count of the runs it has appended.
std::string new_run_id() {
  static std::atomic<std::uint64_t> runs{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return fmt::format("{}-{}-{}", ::getpid(), std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                     runs.fetch_add(1, std::memory_order_relaxed));
}

// The kind a row names; an unknown word reads as none.
ProjectKind project_kind_of(std::string_view word) {
  for (const ProjectKind kind : {ProjectKind::Node, ProjectKind::Rust, ProjectKind::Python, ProjectKind::Go,
                                 ProjectKind::Deno})
    if (adopt::stack_word(kind) == word) return kind;
  return ProjectKind::None;
}

// One verification line as a row; none when it is not exactly one object or
// a known key is repeated or of the wrong type.
std::optional<VerifyRecord> parse_verify_row(std::string_view line) {
  try {
    json::JsonReader reader(line);
    if (reader.peek() != json::Kind::Object) return std::nullopt;
    VerifyRecord record;
    std::optional<std::string> status_word;
    std::vector<std::string> seen;
    reader.begin_object();
    bool first = true;
    std::string key;
    while (reader.next_key(first, key)) {
      const bool known = key == "step" || key == "command" || key == "exit_code" || key == "passed" ||
                         key == "skipped" || key == "status" || key == "phase" || key == "timestamp" ||
                         key == "run" || key == "tree" || key == "stdout" || key == "stderr" ||
                         key == "duration_ms" || key == "project_kind";
      if (known) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return std::nullopt;
        seen.push_back(key);
      }
      if (key == "step") record.step = reader.read_string();
      else if (key == "command") record.command = reader.read_string();
      else if (key == "exit_code") record.exit_code = json::read_value<std::int32_t>(reader);
      else if (key == "passed") record.passed = reader.read_bool();
      else if (key == "skipped") record.skipped = reader.read_bool();
      else if (key == "status") status_word = reader.read_string();
      else if (key == "phase") record.phase = reader.read_string();
      else if (key == "timestamp") record.timestamp = reader.read_string();
      else if (key == "run") record.run = reader.read_string();
      else if (key == "tree") record.tree = reader.read_string();
      else if (key == "stdout") record.stdout_text = reader.read_string();
      else if (key == "stderr") record.stderr_text = reader.read_string();
      else if (key == "duration_ms") record.duration_ms = json::read_value<std::uint64_t>(reader);
      else if (key == "project_kind") record.project_kind = project_kind_of(reader.read_string());
      else reader.skip_value();
    }
    reader.finish();
    // The status word, where the row has one, is the decision; the flags of
    // older rows give it otherwise (a skip there said passed too, which is
    // no pass).
    if (status_word) {
      const std::optional<StepStatus> status = parse_step_status(*status_word);
      if (!status) return std::nullopt;
      record.passed = *status == StepStatus::Passed;
      record.skipped = *status == StepStatus::NotChecked;
    } else if (record.skipped) {
      record.passed = false;
    }
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<VerifyRecord> parse_verify_log(std::string_view log) {
  std::vector<VerifyRecord> records;
  text::for_each_line(log, [&](std::string_view line) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    if (auto record = parse_verify_row(line)) records.push_back(std::move(*record));
  });
  return records;
}

std::vector<VerifyRecord> latest_verify_rows(std::string_view log) {
  std::vector<VerifyRecord> records = parse_verify_log(log);
  if (records.empty()) return records;
  // The last row of the greatest timestamp belongs to the latest run: two
  // runs within one second share a timestamp, so a run's own id tells them
  // apart; rows without one (appended one by one, or written before runs
  // had ids) are grouped by their timestamp alone.
  const auto last_of_latest = std::max_element(
      records.rbegin(), records.rend(),
      [](const VerifyRecord& a, const VerifyRecord& b) { return a.timestamp < b.timestamp; });
  const VerifyRecord latest = *last_of_latest;
  std::erase_if(records,
                [&](const VerifyRecord& r) { return r.timestamp != latest.timestamp || r.run != latest.run; });
  return records;
}

std::vector<VerifyRecord> latest_verify_run(const fs::path& root) {
  const auto read = files::read_regular_file(verify_log_path(root), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return {};
  return latest_verify_rows(text::decode_utf8_lossy(read.bytes));
}

fs::path verify_log_path(const fs::path& root) { return root / kAuditDir / kLogName; }

std::string verify_run_timestamp() { return timefmt::utc_now(); }

std::string verify_row(std::string_view phase_label, const VerifyOutcome& outcome, std::string_view timestamp,
                       std::string_view run) {
  VerifyRow row;
  row.run = std::string(run);
  row.command = outcome.command;
  row.duration_ms = outcome.duration_ms;
  row.exit_code = outcome.exit_code;
  row.passed = outcome.passed;
  row.phase = std::string(phase_label);
  row.project_kind = std::string(adopt::stack_word(outcome.project_kind));
  row.skipped = outcome.skipped;
  row.status = std::string(step_status_word(outcome.status()));
  row.stderr_text = outcome.stderr_text;
  row.stdout_text = outcome.stdout_text;
  row.step = outcome.step;
  row.timestamp = std::string(timestamp);
  row.tree = outcome.tree;
  return json::write_compact(row);
}

void append_verify_record(const fs::path& root, std::string_view phase_label, const VerifyOutcome& outcome,
                          std::string_view timestamp) {
  append_lines(root, verify_row(phase_label, outcome, timestamp) + "\n");
}

void append_verify_run(const fs::path& root, std::string_view phase_label, const std::vector<VerifyOutcome>& outcomes) {
  // A run taken from the log is there already: appending it again would
  // count a run that never happened.
  if (outcomes.empty() || outcomes.front().recalled) return;
  const std::string timestamp = verify_run_timestamp();
  const std::string run = new_run_id();
  std::string lines;
  for (const VerifyOutcome& outcome : outcomes) lines += verify_row(phase_label, outcome, timestamp, run) + "\n";
  append_lines(root, lines);
}

void check_real_source_present(const fs::path& root, state::Phase phase) {
  VerifyOutcome outcome;
  outcome.step = "build";
  outcome.command = std::string(kRealSourceCommand);
  outcome.stderr_text = std::string(i18n::t("quality.no_real_source"));
  outcome.exit_code = -1;
  outcome.project_kind = ProjectKind::None;
  try {
    append_verify_record(root, state::phase_name(phase), outcome, verify_run_timestamp());
  } catch (const Error&) {
    // The row only informs the quality gate; the phase goes on without it.
  }
}

}  // namespace tolvar::agent::quality
