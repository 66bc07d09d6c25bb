#pragma once

// The verification log, `.tolvar/audit/verify.jsonl`: one compact JSON row per
// recorded step, keys in ascending byte order, only ever appended. The quality
// gate reads back the rows of the latest run, told apart by their timestamp,
// so all rows of one run must carry the same timestamp, taken once.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/quality/verify_outcome.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::quality {

// The log file below a project root.
std::filesystem::path verify_log_path(const std::filesystem::path& root);

// The stamp for the rows of a run starting now: UTC, "%Y-%m-%dT%H:%M:%SZ".
// Take it once per run and pass it to every `append_verify_record` of it.
std::string verify_run_timestamp();

// One row, without its line end; `run` is the id of the run it belongs to,
// when it was appended with the rest of that run (none is written when empty).
std::string verify_row(std::string_view phase_label, const VerifyOutcome& outcome, std::string_view timestamp,
                       std::string_view run = {});

// Appends the outcome's row under `phase_label` ("verify", "quality" or a
// phase name), creating `.tolvar/audit` when missing. Each row goes out in one
// append-mode write, so concurrent appenders never interleave inside a line.
// Links are not followed below the root. Throws `Error` naming the log when
// the directory cannot be made or the file opened or written.
void append_verify_record(const std::filesystem::path& root, std::string_view phase_label,
                          const VerifyOutcome& outcome, std::string_view timestamp);

// Appends the rows of a whole run under one timestamp taken now; a run
// recalled from the log (`recalled` set) is not appended again. The rows go
// out together in one append-mode write: the log holds all of the run or, on
// an error (thrown as for `append_verify_record`), none of it, never a subset
// that could leave out a failed step. An empty run writes nothing.
void append_verify_run(const std::filesystem::path& root, std::string_view phase_label,
                       const std::vector<VerifyOutcome>& outcomes);

// One row as the readers take it; the other keys of a row are passed over.
// A row's "status" word, when present, sets `passed` and `skipped`; an
// unknown word spoils the row.
struct VerifyRecord {
  std::string step;
  std::string command;
  std::int32_t exit_code = -1;
  bool passed = false;
  bool skipped = false;
  std::string phase;  // "verify", "quality" or a phase name
  std::string timestamp;
  std::string run;  // the id of a run appended as a whole; empty for rows appended one by one
  std::string tree;  // the key of the tree the run was taken on; empty when not known
  std::string stdout_text;
  std::string stderr_text;
  std::uint64_t duration_ms = 0;
  ProjectKind project_kind = ProjectKind::None;

  StepStatus status() const { return step_status_of(passed, skipped); }
  bool failed() const { return status() == StepStatus::Failed; }
  bool operator==(const VerifyRecord&) const = default;
};

// The readable rows of a log text, in log order. A row is exactly one JSON
// object; a missing key reads as empty, false or -1; a known key of the
// wrong type or given twice spoils the row, which is passed over.
std::vector<VerifyRecord> parse_verify_log(std::string_view log);

// The rows of the latest run, in log order: those of the last row with the
// greatest timestamp that share its timestamp and its run id (two runs in
// one second share a timestamp only); empty when the log is missing or holds
// no readable row.
std::vector<VerifyRecord> latest_verify_rows(std::string_view log);
std::vector<VerifyRecord> latest_verify_run(const std::filesystem::path& root);

// Records that a build phase produced no real source file: a failed "build"
// row under the phase's wire name. An error from the append is dropped.
void check_real_source_present(const std::filesystem::path& root, state::Phase phase);

}  // namespace tolvar::agent::quality
