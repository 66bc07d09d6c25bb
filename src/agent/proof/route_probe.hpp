#pragma once

// Turning "the dev server answers" into a runtime proof: every operation of
// the project's API contract is probed once over HTTP with `curl`, with its
// own method and no body. A route is there when the app answers it below 500
// and not with 404 or 405 (a 404 on a route with a path parameter counts as
// the app's own "no such record" only when it differs from the app's answer
// to a path it surely lacks). The app counts as verified only when every
// declared route is there; without a contract the root alone is probed and
// any answer below 500 proves the app up. The project's end-to-end tests run
// afterwards when it has a runner. Starts no server and writes no file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/adopt/dev_server.hpp"
#include "agent/proof/e2e_runner.hpp"
#include "agent/proof/runtime_proof_record.hpp"
#include "core/json/reader.hpp"

namespace tolvar::agent::proof {

inline constexpr std::string_view kNoRouteAnsweredReason =
    "the app booted but every probed route returned a 5xx or no response";

// One operation the contract declares.
struct ContractOperation {
  std::string method;  // "GET", "POST", …
  std::string path;    // the contract's key, as written
  // The request shape the contract gives a create or change (a schema, an
  // example, or a table cell's text); null when it gives none.
  json::Value request = nullptr;
  bool operator==(const ContractOperation&) const = default;
};

// What an item route answered for an id no record has: the route is there,
// but nothing was exercised on it.
inline constexpr std::string_view kNotExercised = "answered for an unknown record — not exercised";

struct ProbeLimits {
  // `curl --max-time` of each route probe.
  std::uint64_t route_max_secs = 10;
  E2eLimits e2e;
  // Routes a caller needs answered besides the project's own list (a plan
  // step's declared evidence); probed and judged as declared routes.
  std::vector<ContractOperation> also_probe;
  // The server was started for this proof: a record may be created on it
  // and read, changed and deleted through the item routes. Never on a
  // server that was already running (its data may be somebody's).
  bool exercise_records = false;
};

// The HTTP status `curl` got from `url` within `max_secs` seconds; none when
// curl cannot run, fails, or got no HTTP answer. Redirects are not followed.
std::optional<std::uint16_t> curl_status(std::string_view url, std::uint64_t max_secs);

// What curl printed for `%{http_code}`, read as a status: trimmed, an
// optional "+", decimal digits that fit 16 bits and are not all zero.
std::optional<std::uint16_t> parse_http_code(std::string_view printed);

// The paths of `.tolvar/contracts/openapi.json` in byte order of their keys,
// each made concrete ("/users/{id}" and "/users/:id" both give "/users/1") and
// listed once. Empty when the file is missing or not a contract.
std::vector<std::string> contract_routes(const std::filesystem::path& root);

// The operations of `.tolvar/contracts/openapi.json`: the path keys in byte
// order, each with its method keys in the order get, put, post, delete,
// options, head, patch; a path that names no method is one GET. Empty when
// the file is missing or not a contract.
std::vector<ContractOperation> contract_operations(const std::filesystem::path& root);

// The contract path made concrete for a probe with `method`: a parameter
// piece becomes "1" for GET, HEAD and OPTIONS and, for a method that changes
// state, a value no record has, so that a probe never edits or deletes the
// app's data.
std::string probe_route(std::string_view key, std::string_view method);

// Whether the contract path has a parameter piece ("{id}", ":id", "<id>").
bool has_path_parameter(std::string_view key);

// What one request got: the status (none without an HTTP answer) and the
// last bytes of the body.
struct HttpReply {
  std::optional<std::uint16_t> status;
  std::string body_tail;
};

// `method` on `url` with curl within `max_secs` seconds, redirects not
// followed. No body, except `body` (an empty one when none) as JSON for
// POST, PUT and PATCH.
HttpReply curl_request(std::string_view method, std::string_view url, std::uint64_t max_secs,
                       std::string_view body = "");

// Whether the app at `base_url` serves a route the contract declares (other
// than the root), telling it apart from a server that answers every path
// alike. False without a contract.
bool serves_declared_route(std::string_view base_url, const std::filesystem::path& root,
                           std::uint64_t max_secs);

// The base without its trailing "/"s, then the route (behind one "/" when it
// has none of its own).
std::string join_base_url(std::string_view base_url, std::string_view route);

// Probes the running app at `base_url` one operation after the other (those
// of `proof_operations`; "/" alone when there are none), gives the verdict and runs the
// end-to-end step whatever the verdict. Never throws.
RuntimeProof probe_running_app(std::optional<std::uint64_t> ready_ms, std::string_view base_url,
                               const std::filesystem::path& root, const adopt::DevServer& server,
                               const ProbeLimits& limits = {});

}  // namespace tolvar::agent::proof
