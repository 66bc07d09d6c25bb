#pragma once

// `tolvar adopt`: takes an existing repository into use (brownfield), prints
// what the adoption scan found in the interface language, and changes
// nothing in the project's own source.
//
// The scan proper (stack, commands, dev server, source index, contract
// baseline, boundary brief) belongs to the adoption subsystem, which is not
// part of this build yet: `adopt_project` here runs none of those steps, says
// so in one note per step, and writes only the baseline marker
// `.tolvar/adopt.json`.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "agent/adopt/adoption.hpp"
#include "core/json/codec.hpp"

namespace tolvar::app::commands {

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

// What one adoption found and did; also the stored form of `.tolvar/adopt.json`.
struct AdoptReport {
  std::string mode = "brownfield";
  std::string adopted_at;
  std::string stack = "none";
  std::string dev_server;
  std::vector<DetectedCommand> commands;
  std::uint32_t api_endpoints = 0;
  std::uint32_t indexed_files = 0;
  std::uint32_t indexed_chunks = 0;
  std::vector<std::string> artifacts;  // project-relative, in the order written
  std::vector<std::string> notes;      // steps skipped or failed, in order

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
        field("artifacts", &AdoptReport::artifacts, kRequired), field("notes", &AdoptReport::notes, kRequired));
  }
  bool operator==(const AdoptReport&) const = default;
};

using agent::adopt::is_adopted;

// The adoption scan. Never fails: a step that did not run or failed is a note.
AdoptReport adopt_project(const std::filesystem::path& root);

struct AdoptOptions {
  std::optional<std::filesystem::path> path;          // positional
  std::optional<std::filesystem::path> project_root;  // wins over `path`
};

// Resolves the workspace, runs the scan and prints the report. Throws `Error`
// only when no root can be resolved.
void run_adopt(const AdoptOptions& options, std::ostream& out);

}  // namespace tolvar::app::commands
