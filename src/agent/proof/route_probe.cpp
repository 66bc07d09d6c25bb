#include "agent/proof/route_probe.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <exception>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "agent/proof/elapsed.hpp"
#include "agent/proof/proof_server.hpp"
#include "agent/proof/record_probe.hpp"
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

// Bytes of a reply body kept for telling one 404 from another.
constexpr std::size_t kBodyTailBytes = 16384;
// A path no app serves: its answers are the app's "no such route".
constexpr std::string_view kAbsentRoute = "/tolvar-probe-absent-route";
// The parameter value of a probe that might otherwise change real data.
constexpr std::string_view kInertParameter = "tolvar-probe-none";
// How many failing routes a reason names.
constexpr std::size_t kReasonRoutes = 5;

bool is_path_parameter(std::string_view piece) {
  return piece.starts_with(':') || (piece.size() >= 2 && piece.front() == '{' && piece.back() == '}') ||
         (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>');
}

bool has_path_parameter_in(std::string_view key) {
  std::size_t pos = 0;
  while (pos <= key.size()) {
    const std::size_t slash = std::min(key.find('/', pos), key.size());
    if (is_path_parameter(key.substr(pos, slash - pos))) return true;
    pos = slash + 1;
  }
  return false;
}

std::string concrete_route(std::string_view key, std::string_view parameter = "1") {
  std::string route;
  std::size_t pos = 0;
  while (pos <= key.size()) {
    const std::size_t slash = std::min(key.find('/', pos), key.size());
    const std::string_view piece = key.substr(pos, slash - pos);
    if (!piece.empty()) {
      route += '/';
      route += is_path_parameter(piece) ? parameter : piece;
    }
    pos = slash + 1;
  }
  return route.empty() ? "/" : route;
}

std::string upper_method(std::string_view method) {
  std::string out(method);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool changes_state(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool carries_body(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

// The reply with every copy of the requested path replaced, so that two "no
// such route" pages that echo their paths compare equal.
std::string without_path(std::string body, std::string_view path) {
  if (path.empty()) return body;
  for (std::size_t at = body.find(path); at != std::string::npos; at = body.find(path, at + 6))
    body.replace(at, path.size(), "{path}");
  return body;
}

bool answered_below_500(const std::optional<std::uint16_t>& status) { return status && *status >= 1 && *status <= 499; }

// The answers of the app to a path it lacks, one per method, asked once.
class AbsentAnswers {
 public:
  AbsentAnswers(std::string_view base_url, std::uint64_t max_secs) : base_(base_url), max_secs_(max_secs) {}

  const HttpReply& of(const std::string& method) {
    auto found = replies_.find(method);
    if (found == replies_.end()) {
      HttpReply reply = curl_request(method, join_base_url(base_, kAbsentRoute), max_secs_);
      reply.body_tail = without_path(std::move(reply.body_tail), kAbsentRoute);
      found = replies_.emplace(method, std::move(reply)).first;
    }
    return found->second;
  }

 private:
  std::string base_;
  std::uint64_t max_secs_;
  std::map<std::string, HttpReply> replies_;
};

// Whether a declared route answered as a route that is there.
bool route_is_there(const HttpReply& reply, std::string_view concrete, bool parameter, AbsentAnswers& absent,
                    const std::string& method) {
  if (!answered_below_500(reply.status)) return false;
  if (*reply.status == 405) return false;
  if (*reply.status != 404) return true;
  // A route with a parameter may answer 404 for a record it does not hold;
  // that is the app speaking only when it differs from its "no such route".
  if (!parameter) return false;
  const HttpReply& lacking = absent.of(method);
  if (!lacking.status) return false;  // nothing to tell them apart by
  return lacking.status != reply.status || lacking.body_tail != without_path(reply.body_tail, concrete);
}

// The collection an item route belongs to: the path without its last piece,
// when that piece is the path's only parameter ("/api/notes/{id}" →
// "/api/notes").
std::optional<std::string> collection_of(std::string_view key) {
  while (key.ends_with('/')) key.remove_suffix(1);
  const std::size_t slash = key.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  if (!is_path_parameter(key.substr(slash + 1))) return std::nullopt;
  const std::string_view parent = key.substr(0, slash);
  if (has_path_parameter_in(parent)) return std::nullopt;
  return std::string(parent);
}

// An id that can stand in a path as it is.
bool is_plain_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return id != "." && id != "..";
}

constexpr std::string_view kOnlyRootReason =
    "only / was probed, but the project's documents describe an API: no contract, API table or served route names "
    "its routes";

// Whether a document under `output/` speaks of routes under "/api/".
bool documents_an_api(const std::filesystem::path& root) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root / "output", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    const std::optional<std::string> text = files::read_regular_text(it->path());
    if (text && text->find("/api/") != std::string::npos) return true;
  }
  return false;
}

std::string status_text(std::uint16_t status) { return status == 0 ? std::string("no response") : std::to_string(status); }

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

namespace {

// The `paths` object of the stored contract, keys in byte order with their
// path items; none when the file is missing or not a contract.
std::optional<std::vector<std::pair<std::string, json::Value>>> contract_paths(const std::filesystem::path& root) {
  const auto read =
      files::read_regular_file(root / ".tolvar" / "contracts" / "openapi.json", files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  const std::optional<json::Value> parsed = json::parse_value(read.bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value& top = *parsed;
  const auto paths = top.find("paths");
  if (paths == top.end() || !paths->is_object()) return std::nullopt;
  std::vector<std::pair<std::string, json::Value>> items;
  for (const auto& item : paths->items()) items.emplace_back(item.key(), item.value());
  // Byte order, whatever the order in the file.
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return items;
}

}  // namespace

std::vector<std::string> contract_routes(const std::filesystem::path& root) {
  const auto paths = contract_paths(root);
  if (!paths) return {};
  std::vector<std::string> routes;
  for (const auto& [key, item] : *paths) {
    std::string route = concrete_route(key);
    if (std::find(routes.begin(), routes.end(), route) == routes.end()) routes.push_back(std::move(route));
  }
  return routes;
}

std::vector<ContractOperation> contract_operations(const std::filesystem::path& root) {
  const auto paths = contract_paths(root);
  if (!paths) return {};
  static constexpr std::array<std::string_view, 7> kMethods = {"get", "put", "post", "delete", "options", "head",
                                                               "patch"};
  std::vector<ContractOperation> operations;
  for (const auto& [key, item] : *paths) {
    bool named = false;
    if (item.is_object()) {
      for (std::string_view method : kMethods) {
        const auto operation = item.find(std::string(method));
        if (operation == item.end()) continue;
        json::Value request = nullptr;
        if (operation->is_object()) {
          const json::Value* at = &*operation;
          for (const char* step : {"requestBody", "content", "application/json", "schema"}) {
            const auto next = at->is_object() ? at->find(step) : at->end();
            if (!at->is_object() || next == at->end()) {
              at = nullptr;
              break;
            }
            at = &*next;
          }
          if (at != nullptr) request = *at;
        }
        operations.push_back({upper_method(method), key, std::move(request)});
        named = true;
      }
    }
    if (!named) operations.push_back({"GET", key});
  }
  return operations;
}

std::string probe_route(std::string_view key, std::string_view method) {
  return concrete_route(key, changes_state(method) ? kInertParameter : std::string_view("1"));
}

bool has_path_parameter(std::string_view key) { return has_path_parameter_in(key); }

HttpReply curl_request(std::string_view method, std::string_view url, std::uint64_t max_secs, std::string_view body) {
  platform::SpawnOptions options;
  options.program = "curl";
  // As for curl_status: no globbing, HTTP(S) only, no proxy, the URL as the
  // value of --url. The body goes to standard output, the status after it.
  options.args = {"-s", "-w", "\n%{http_code}", "--max-time", std::to_string(max_secs), "--globoff", "--proto",
                  "=http,https", "--noproxy", "*"};
  if (method == "HEAD") {
    options.args.emplace_back("--head");
  } else {
    options.args.insert(options.args.end(), {"-X", std::string(method)});
  }
  if (carries_body(method))
    options.args.insert(options.args.end(), {"-H", "Content-Type: application/json", "--data-binary", std::string(body)});
  options.args.insert(options.args.end(), {"--url", std::string(url)});
  HttpReply reply;
  try {
    platform::CollectLimits limits;
    limits.keep_bytes = kBodyTailBytes;
    limits.keep_tail = true;
    const auto deadline = platform::Deadline::after(platform::saturating_seconds(max_secs) + kCurlExitSlack);
    const auto run = platform::run_collected(std::move(options), deadline, limits);
    if (run.end != platform::CollectedRun::End::Exited || run.exit_code != 0) return reply;
    const std::string printed = text::decode_utf8_lossy(run.out);
    const std::size_t last_line = printed.rfind('\n');
    reply.status = parse_http_code(last_line == std::string::npos ? printed : printed.substr(last_line + 1));
    if (reply.status && last_line != std::string::npos) reply.body_tail = printed.substr(0, last_line);
  } catch (const std::exception&) {
    reply.status.reset();
  }
  return reply;
}

bool serves_declared_route(std::string_view base_url, const std::filesystem::path& root, std::uint64_t max_secs) {
  AbsentAnswers absent(base_url, max_secs);
  for (const ContractOperation& operation : proof_operations(root)) {
    // Only a safe look: this server may be anybody's.
    if (operation.method != "GET") continue;
    const std::string route = probe_route(operation.path, operation.method);
    if (route == "/") continue;
    const HttpReply reply = curl_request(operation.method, join_base_url(base_url, route), max_secs);
    if (!route_is_there(reply, route, has_path_parameter(operation.path), absent, operation.method)) continue;
    // A server that answers every path the same way proves nothing.
    const HttpReply& lacking = absent.of(operation.method);
    if (lacking.status == reply.status && lacking.body_tail == without_path(reply.body_tail, route)) continue;
    return true;
  }
  return false;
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

  std::vector<ContractOperation> operations = proof_operations(root);
  for (const ContractOperation& extra : limits.also_probe) {
    const bool listed = std::any_of(operations.begin(), operations.end(), [&](const ContractOperation& known) {
      return known.method == extra.method && concrete_route(known.path) == concrete_route(extra.path);
    });
    if (!listed) operations.push_back(extra);
  }
  const bool declared = !operations.empty();
  if (!declared) operations.push_back({"GET", "/"});
  // A record is deleted last: every other route of its path goes first.
  std::stable_sort(operations.begin(), operations.end(), [](const ContractOperation& a, const ContractOperation& b) {
    return std::make_pair(a.path, a.method == "DELETE") < std::make_pair(b.path, b.method == "DELETE");
  });

  AbsentAnswers absent(base_url, limits.route_max_secs);
  bool answered = false;
  std::vector<std::string> failing;
  // The record created through each collection's create route: its id and the body it was made from.
  std::map<std::string, std::pair<std::string, std::string>> created;
  for (const ContractOperation& operation : operations) {
    std::string route = probe_route(operation.path, operation.method);
    std::string body = carries_body(operation.method) && !operation.request.is_null() ? probe_body(operation.request)
                                                                                       : std::string();
    const std::optional<std::string> collection = collection_of(operation.path);
    const auto record = collection ? created.find(*collection) : created.end();
    const bool on_record = record != created.end();
    if (on_record) {
      route = concrete_route(*collection) + "/" + record->second.first;
      if (body.empty() && carries_body(operation.method)) body = record->second.second;
    }
    const auto before = SteadyClock::now();
    const HttpReply reply =
        curl_request(operation.method, join_base_url(base_url, route), limits.route_max_secs, body);
    const auto after = SteadyClock::now();
    RouteProbe probe;
    probe.path = route;
    probe.method = operation.method;
    probe.status = reply.status.value_or(0);
    probe.ms = elapsed_ms(before, after);
    // A 4xx is still an answer from the app; whether the route is there is
    // another question, which only a declared route is asked.
    if (answered_below_500(reply.status)) answered = true;
    std::string note;
    if (!declared) {
      probe.ok = answered_below_500(reply.status);
    } else if (on_record) {
      // The record is there: the route must serve it.
      probe.record = std::string(kRecordCreated);
      probe.ok = answered_below_500(reply.status) && *reply.status != 404 && *reply.status != 405;
    } else {
      probe.ok = route_is_there(reply, route, has_path_parameter(operation.path), absent, operation.method);
      if (probe.ok && has_path_parameter(operation.path) && reply.status == 404) {
        // The app's "no such record" shows the route is there, and nothing more.
        probe.ok = false;
        probe.record = std::string(kRecordUnknown);
        note = fmt::format(" ({})", kNotExercised);
      }
    }
    if (limits.exercise_records && declared && operation.method == "POST" && !has_path_parameter(operation.path) &&
        reply.status && *reply.status >= 200 && *reply.status < 300) {
      if (const std::optional<std::string> id = created_record_id(reply.body_tail); id && is_plain_id(*id))
        created[operation.path] = {*id, body};
    }
    if (!probe.ok)
      failing.push_back(fmt::format("{} {} → {}{}", probe.method, probe.path, status_text(probe.status), note));
    proof.routes.push_back(std::move(probe));
  }
  if (!declared && documents_an_api(root)) {
    // The root page answering says nothing of an API nobody could name.
    proof.verified = false;
    proof.reason = std::string(kOnlyRootReason);
  } else if (!answered) {
    proof.verified = false;
    proof.reason = std::string(kNoRouteAnsweredReason);
  } else if (!failing.empty()) {
    proof.verified = false;
    std::string listed;
    for (std::size_t i = 0; i < failing.size() && i < kReasonRoutes; ++i) listed += (i == 0 ? "" : ", ") + failing[i];
    if (failing.size() > kReasonRoutes) listed += ", …";
    proof.reason = fmt::format("{} of {} declared route(s) missing or failing: {}", failing.size(),
                               proof.routes.size(), listed);
  }

  // The end-to-end result is recorded beside the verdict and never changes it.
  proof.e2e = run_e2e(root, limits.e2e);
  return proof;
}

}  // namespace tolvar::agent::proof
