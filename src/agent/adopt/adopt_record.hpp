#pragma once

// The adoption record `.tolvar/adopt.json`: the baseline marker that adopting
// an existing repository leaves behind. Its presence alone switches later
// runs into brownfield behaviour; its content gives them the facts found.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::agent::adopt {

// One command of the adopted project: its role and the line to run in the root.
struct DetectedCommand {
  std::string name;
  std::string command;

  static constexpr std::string_view json_name = "DetectedCommand";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("name", &DetectedCommand::name, kRequired),
                           field("command", &DetectedCommand::command, kRequired));
  }
  bool operator==(const DetectedCommand&) const = default;
};

// What one adoption found and did; also the stored form of the record.
struct AdoptReport {
  std::string mode = "brownfield";
  std::string adopted_at;  // UTC, "%Y-%m-%dT%H:%M:%SZ"
  std::string stack = "none";
  std::string dev_server;  // label; empty when none was found
  std::vector<DetectedCommand> commands;
  std::uint32_t api_endpoints = 0;  // routes the backend serves, in the adopted contract
  std::uint32_t indexed_files = 0;
  std::uint32_t indexed_chunks = 0;
  std::vector<std::string> artifacts;  // project-relative, "/" separators, in the order written
  std::vector<std::string> notes;      // steps skipped or failed, in order
  // Frontend calls no served route answers ("METHOD /path (file)"): gaps of
  // the project, never part of its contract. Older records lack the key.
  std::vector<std::string> api_gaps;

  static constexpr std::string_view json_name = "AdoptReport";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(
        field("mode", &AdoptReport::mode, kRequired), field("adopted_at", &AdoptReport::adopted_at, kRequired),
        field("stack", &AdoptReport::stack, kRequired), field("dev_server", &AdoptReport::dev_server),
        field("commands", &AdoptReport::commands, kRequired),
        field("api_endpoints", &AdoptReport::api_endpoints, kRequired),
        field("indexed_files", &AdoptReport::indexed_files, kRequired),
        field("indexed_chunks", &AdoptReport::indexed_chunks, kRequired),
        field("artifacts", &AdoptReport::artifacts, kRequired), field("notes", &AdoptReport::notes, kRequired),
        field("api_gaps", &AdoptReport::api_gaps));
  }
  bool operator==(const AdoptReport&) const = default;
};

// The record's place, relative to the project root.
inline constexpr std::string_view kAdoptRecordPath = ".tolvar/adopt.json";

// True when `.tolvar/adopt.json` under `root` exists and is not a directory
// (links followed). The content is not looked at.
bool is_adopted(const std::filesystem::path& root);

// The record under `root`; none when it is missing, unreadable or malformed.
// Read afresh on every call; never fails.
std::optional<AdoptReport> load_adopt_report(const std::filesystem::path& root);

// The stored form: pretty JSON, keys in declaration order, no final line feed.
std::string encode_adopt_report(const AdoptReport& report);

// Writes the record under `root` (never through a link). On success appends
// its own path to `artifacts`, after the write, so the stored record never
// lists itself; on failure appends one "baseline marker skipped: …" note.
void save_adopt_report(const std::filesystem::path& root, AdoptReport& report);

}  // namespace tolvar::agent::adopt
