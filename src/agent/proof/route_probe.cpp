#include "agent/proof/route_probe.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

#include "agent/proof/elapsed.hpp"
#include "core/json/reader.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/collected_run.hpp"

namespace tolvar::agent::proof {
namespace {

using SteadyClock = std::chrono::steady_clock;

// curl bounds the request itself; this only keeps a wedged curl from holding
// the probe for ever.
constexpr std::chrono::seconds kCurlExitSlack{30};

bool is_path_parameter(std::string_view piece) {
  return piece.starts_with(':') || (piece.size() >= 2 && piece.front() == '{' && piece.back() == '}');
}

std::string concrete_route(std::string_view key) {
  std::string route;
  std::size_t pos = 0;
  while (pos <= key.size()) {
    const std::size_t slash = std::min(key.find('/', pos), key.size());
    const std::string_view piece = key.substr(pos, slash - pos);
    if (!piece.empty()) {
      route += '/';
      route += is_path_parameter(piece) ? std::string_view("1") : piece;
    }
    pos = slash + 1;
  }
  return route.empty() ? "/" : route;
}

}  // namespace

std::optional<std::uint16_t> parse_http_code(std::string_view printed) {
  std::string_view digits = text::trim(printed);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  }
  if (value == 0) return std::nullopt;  // curl's "000": no HTTP answer
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> curl_status(std::string_view url, std::uint64_t max_secs) {
  platform::SpawnOptions options;
  options.program = "curl";
  // The URL is built from the contract, an outside file: no URL globbing, only
  // HTTP(S), never through a proxy, and passed as the value of --url so it
  // can never be read as an option.
  options.args = {"-s",      "-o",        "/dev/null", "-w",     "%{http_code}",          "--max-time",
                  std::to_string(max_secs), "--globoff", "--proto", "=http,https", "--noproxy", "*",
                  "--url",   std::string(url)};
  try {
    const auto deadline = platform::Deadline::after(platform::saturating_seconds(max_secs) + kCurlExitSlack);
    const auto run = platform::run_collected(std::move(options), deadline);
    if (run.end != platform::CollectedRun::End::Exited || run.exit_code != 0) return std::nullopt;
    return parse_http_code(text::decode_utf8_lossy(run.out));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> contract_routes(const std::filesystem::path& root) {
  const auto read =
      files::read_regular_file(root / ".tolvar" / "contracts" / "openapi.json", files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  const std::optional<json::Value> parsed = json::parse_value(read.bytes);
  if (!parsed || !parsed->is_object()) return {};
  const json::Value& top = *parsed;
  const auto paths = top.find("paths");
  if (paths == top.end() || !paths->is_object()) return {};

  // The keys in byte order, whatever their order in the file.
  std::vector<std::string> keys;
  for (const auto& item : paths->items()) keys.push_back(item.key());
  std::sort(keys.begin(), keys.end());

  std::vector<std::string> routes;
  for (const auto& key : keys) {
    std::string route = concrete_route(key);
    if (std::find(routes.begin(), routes.end(), route) == routes.end()) routes.push_back(std::move(route));
  }
  return routes;
}

std::string join_base_url(std::string_view base_url, std::string_view route) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  std::string url(base_url);
  if (route.empty()) return url;
  if (!route.starts_with('/')) url += '/';
  url += route;
  return url;
}

RuntimeProof probe_running_app(std::optional<std::uint64_t> ready_ms, std::string_view base_url,
                               const std::filesystem::path& root, const adopt::DevServer& server,
                               const ProbeLimits& limits) {
  RuntimeProof proof;
  proof.timestamp = timefmt::utc_now();
  proof.verified = true;
  proof.dev_server = server.label;
  proof.command = server.start_command;
  proof.base_url = std::string(base_url);
  proof.ready_ms = ready_ms;

  auto routes = contract_routes(root);
  if (routes.empty()) routes.emplace_back("/");

  bool answered = false;
  for (auto& route : routes) {
    const std::string url = join_base_url(base_url, route);
    const auto before = SteadyClock::now();
    const auto status = curl_status(url, limits.route_max_secs);
    const auto after = SteadyClock::now();
    RouteProbe probe;
    probe.path = std::move(route);
    probe.status = status.value_or(0);
    probe.ok = probe.status >= 1 && probe.status <= 399;
    probe.ms = elapsed_ms(before, after);
    // A 4xx is still an answer from the app, though not an `ok` route.
    if (probe.status >= 1 && probe.status <= 499) answered = true;
    proof.routes.push_back(std::move(probe));
  }
  if (!answered) {
    proof.verified = false;
    proof.reason = std::string(kNoRouteAnsweredReason);
  }

  // The end-to-end result is recorded beside the verdict and never changes it.
  proof.e2e = run_e2e(root, limits.e2e);
  return proof;
}

}  // namespace tolvar::agent::proof
