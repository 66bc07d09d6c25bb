#include "agent/quality/planned_endpoints.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "agent/quality/source_walk.hpp"
#include "agent/state/derived_contracts.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

// The fallback text stops growing once it is longer than this.
constexpr std::size_t kMaxFallbackBytes = 2000000;
// A planned path's literal prefix shorter than this says too little to look for.
constexpr std::size_t kMinPrefixBytes = 4;

std::string endpoint_line(const contract::ApiEndpoint& endpoint) {
  return fmt::format("{} {} — {}", contract::lower_name(endpoint.method), endpoint.path, endpoint.description);
}

bool route_matches(const contract::ApiEndpoint& endpoint, const contract::BackendRoute& route) {
  if (route.method && *route.method != endpoint.method) return false;
  const auto planned = contract::path_segments(endpoint.path);
  const auto registered = contract::path_segments(route.path);
  if (planned.empty() || registered.empty()) return false;
  const std::size_t n = std::min(planned.size(), registered.size());
  bool literal_pair_seen = false;
  for (std::size_t i = 1; i <= n; ++i) {
    const auto* a = std::get_if<std::string>(&planned[planned.size() - i]);
    const auto* b = std::get_if<std::string>(&registered[registered.size() - i]);
    if (a == nullptr || b == nullptr) continue;  // a parameter on either side matches anything
    if (*a != *b) return false;
    literal_pair_seen = true;
  }
  return literal_pair_seen;
}

// The texts of the real source files, each followed by "\n", in walk order;
// no file is added once the text is longer than the cap.
std::string real_source_text(const fs::path& root) {
  std::string text;
  for (const fs::path& file : real_source_files(root)) {
    if (text.size() > kMaxFallbackBytes) break;
    auto read = files::read_regular_file(file, files::LinkPolicy::Refuse, files::kScanFileLimit);
    if (read.outcome != files::ReadOutcome::Read) continue;
    text += read.bytes;
    text += '\n';
  }
  return text;
}

// The path up to its first parameter marker ("{", "*" or ":").
std::string_view literal_prefix(std::string_view path) { return path.substr(0, path.find_first_of("{*:")); }

std::vector<std::string> judge_by_routes(const std::vector<contract::ApiEndpoint>& planned,
                                         std::span<const contract::BackendRoute> routes) {
  std::vector<std::string> missing;
  for (const auto& endpoint : planned) {
    if (!contract::has_resource_segment(endpoint.path)) continue;
    if (!route_registered(endpoint, routes)) missing.push_back(endpoint_line(endpoint));
  }
  return missing;
}

std::vector<std::string> judge_by_source_text(const std::vector<contract::ApiEndpoint>& planned,
                                              const fs::path& root) {
  const std::string source = real_source_text(root);
  const bool no_source = text::trim(source).empty();
  std::vector<std::string> missing;
  for (const auto& endpoint : planned) {
    if (!no_source) {
      const std::string_view prefix = literal_prefix(endpoint.path);
      if (prefix.size() < kMinPrefixBytes) continue;
      if (source.find(prefix) != std::string::npos) continue;
    }
    missing.push_back(endpoint_line(endpoint));
  }
  return missing;
}

}  // namespace

bool route_registered(const contract::ApiEndpoint& endpoint, std::span<const contract::BackendRoute> routes) {
  return std::any_of(routes.begin(), routes.end(),
                     [&](const contract::BackendRoute& route) { return route_matches(endpoint, route); });
}

std::vector<std::string> planned_endpoint_status(const fs::path& root, std::string_view slug) {
  const std::string architecture = state::read_output_doc(root, slug, "architecture");
  if (text::trim(architecture).empty()) return {};
  const auto planned = contract::extract_endpoints_from_table(architecture, slug).endpoints;
  if (planned.empty()) return {};
  // Routes come de-duplicated by method and path, the first registration kept.
  const auto routes = contract::extract_backend_routes(root);
  if (!routes.empty()) return judge_by_routes(planned, routes);
  return judge_by_source_text(planned, root);
}

}  // namespace tolvar::agent::quality
