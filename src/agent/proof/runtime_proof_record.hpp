#pragma once

// The runtime proof record, `.tolvar/audit/runtime-proof.json`: the evidence
// that the built app booted and answered its routes. `verify --runtime` alone
// writes it; the review report and the acceptance floor read it back strictly
// and treat a text that is not a record as no proof at all.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::agent::proof {

inline constexpr std::string_view kRecordCreated = "created";
inline constexpr std::string_view kRecordUnknown = "unknown";

struct RouteProbe {
  std::string path;          // relative to the base URL, e.g. "/"
  std::uint16_t status = 0;  // 0: no answer
  std::uint64_t ms = 0;
  bool ok = false;             // the route is there and answered below 500
  std::string method = "GET";  // the method it was probed with; records without one were GET probes
  // For an item route: "created" when it was probed on a record the proof
  // created, "unknown" when only on an id no record has; empty otherwise.
  std::string record = "";

  static constexpr std::string_view json_name = "RouteProbe";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("path", &RouteProbe::path, kRequired), field("status", &RouteProbe::status, kRequired),
                           field("ms", &RouteProbe::ms, kRequired), field("ok", &RouteProbe::ok, kRequired),
                           field("method", &RouteProbe::method), field("record", &RouteProbe::record));
  }
  bool operator==(const RouteProbe&) const = default;
};

struct E2eResult {
  std::string command;
  bool passed = false;
  std::uint64_t ms = 0;
  std::string output;  // the kept tail of the runner's output

  static constexpr std::string_view json_name = "E2eResult";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("command", &E2eResult::command, kRequired),
                           field("passed", &E2eResult::passed, kRequired), field("ms", &E2eResult::ms, kRequired),
                           field("output", &E2eResult::output, kRequired));
  }
  bool operator==(const E2eResult&) const = default;
};

struct RuntimeProof {
  std::string timestamp;  // UTC, "%Y-%m-%dT%H:%M:%SZ"
  // Verified only when the app answered and every route its contract
  // declares is there; a ready time of 0 means a server of the project was
  // already running and was reused.
  bool verified = false;
  std::string reason;  // not verified only
  std::optional<std::string> dev_server;
  std::optional<std::string> command;
  std::optional<std::string> base_url;
  std::optional<std::uint64_t> ready_ms;
  std::vector<RouteProbe> routes;
  std::optional<E2eResult> e2e;
  // The key of what the proof was taken on (the tree and the routes asked
  // for; see tree_proof.hpp); none when the tree changed while it ran or
  // could not be read whole, and then the record is never taken again.
  std::optional<std::string> inputs;

  bool operator==(const RuntimeProof&) const = default;
};

std::filesystem::path runtime_proof_path(const std::filesystem::path& root);

// The file text: every key present (absent ones as null) but `inputs`,
// which is written only when the proof has one; two-space indent, no line
// break after the last brace.
std::string render_runtime_proof(const RuntimeProof& proof);

// Creates `.tolvar/audit` with its parents and writes the file in place.
// Returns the path written; throws `Error` on failure.
std::filesystem::path write_runtime_proof(const std::filesystem::path& root, const RuntimeProof& proof);

// The record in a text, read strictly: `timestamp`, `status` and `routes` are
// required, the optional fields may be null or left out, unknown keys are
// passed over, a repeated key, a value of the wrong kind or anything but white
// space after the record is refused. The record may also be an array of its
// eight values in order (which carries no `inputs`). Throws `json::JsonError`.
RuntimeProof parse_runtime_proof(std::string_view text);

// The stored record; none when the file is missing, not UTF-8 or not a record.
std::optional<RuntimeProof> read_runtime_proof(const std::filesystem::path& root);

// "runtime not verified: <reason>", or "runtime verified: <base URL or
// (unknown)> ready, <ok>/<n> route(s) answered".
std::string runtime_proof_summary(const RuntimeProof& proof);

}  // namespace tolvar::agent::proof
