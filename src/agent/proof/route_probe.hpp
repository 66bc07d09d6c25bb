#pragma once

// Turning "the dev server answers" into a runtime proof: every route of the
// project's API contract is probed once over HTTP with `curl`, the app counts
// as verified when any route gives an HTTP answer below 500, and the
// project's end-to-end tests run afterwards when it has a runner. Starts no
// server and writes no file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/adopt/dev_server.hpp"
#include "agent/proof/e2e_runner.hpp"
#include "agent/proof/runtime_proof_record.hpp"

namespace tolvar::agent::proof {

inline constexpr std::string_view kNoRouteAnsweredReason =
    "the app booted but every probed route returned a 5xx or no response";

struct ProbeLimits {
  // `curl --max-time` of each route probe.
  std::uint64_t route_max_secs = 10;
  E2eLimits e2e;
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

// The base without its trailing "/"s, then the route (behind one "/" when it
// has none of its own).
std::string join_base_url(std::string_view base_url, std::string_view route);

// Probes the running app at `base_url` one route after the other ("/" alone
// when the contract names none), gives the verdict and runs the end-to-end
// step whatever the verdict. Never throws.
RuntimeProof probe_running_app(std::optional<std::uint64_t> ready_ms, std::string_view base_url,
                               const std::filesystem::path& root, const adopt::DevServer& server,
                               const ProbeLimits& limits = {});

}  // namespace tolvar::agent::proof
