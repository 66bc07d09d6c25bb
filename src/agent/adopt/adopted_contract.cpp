/*
 * Turns the routes a backend serves into an API contract and lists the frontend calls that none of
 * them answers. Both jobs first bring a route's path into OpenAPI form and pass over a route that
 * has none. The contract is built in one pass that drops repeated endpoints and derives an id for
 * each one kept; a last step over the whole list then settles ids that clash.
 */
#include "agent/adopt/adopted_contract.hpp"

#include <algorithm>
#include <set>

#include "agent/state/words.hpp"
#include "contract/validate.hpp"

namespace tolvar::agent::adopt {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// One path piece in camel case: leading ":" dropped, every other character
// that is not an ASCII letter or digit dropped and starting a new word.
void append_piece(std::string& out, std::string_view piece) {
  while (piece.starts_with(':')) piece.remove_prefix(1);
  // Starts true so that each path piece opens with a capital: "users" gives "Users", "user-id"
  // gives "UserId" and "{id}" gives "Id".
  bool word_start = true;
  for (char c : piece) {
    if (!state::is_ascii_alnum(c)) {
      word_start = true;
      continue;
    }
    out += word_start ? ascii_upper(c) : c;
    word_start = false;
  }
}

std::string describe(const contract::BackendRoute& route) {
  std::string text = "Served route in " + route.file;
  if (!route.method) text += " (answers any method)";
  return text;
}

}  // namespace

std::string derived_operation_id(contract::HttpMethod method, std::string_view path) {
  std::string out(contract::lower_name(method));
  std::size_t start = 0;
  while (true) {
    // A leading slash makes the first piece empty, which adds nothing. The piece after the last
    // slash has no end mark, so it is taken to the end of the path before the loop stops.
    const std::size_t slash = path.find('/', start);
    append_piece(out, path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

contract::ApiSpec adopted_contract(const std::vector<contract::BackendRoute>& routes) {
  contract::ApiSpec spec;
  spec.title = std::string(kAdoptedContractTitle);
  std::set<std::string> seen;
  for (const contract::BackendRoute& route : routes) {
    const std::optional<std::string> path = contract::openapi_path(route.path);
    if (!path) continue;
    const contract::HttpMethod method = route.method.value_or(contract::HttpMethod::Get);
    // The first route with a given method and path wins, and its file is the one described. A
    // route for any method is keyed as GET, so a later explicit GET on the same path is dropped.
    if (!seen.insert(contract::endpoint_key(method, *path)).second) continue;
    contract::ApiEndpoint endpoint;
    endpoint.method = method;
    endpoint.path = *path;
    endpoint.operation_id = derived_operation_id(method, *path);
    endpoint.description = describe(route);
    spec.endpoints.push_back(std::move(endpoint));
  }
  // Different endpoints can derive the same id: GET "/user-id" and GET "/user/id" both give
  // "getUserId". This needs the complete list, so it runs after the loop.
  contract::dedupe_operation_ids(spec.endpoints);
  return spec;
}

std::vector<std::string> unserved_calls(const std::vector<contract::FrontendCall>& calls,
                                        const std::vector<contract::BackendRoute>& routes) {
  std::vector<std::string> gaps;
  std::set<std::string> listed;
  for (const contract::FrontendCall& call : calls) {
    const bool served = std::any_of(routes.begin(), routes.end(), [&](const contract::BackendRoute& route) {
      const std::optional<std::string> path = contract::openapi_path(route.path);
      if (!path || !contract::paths_match(*path, call.path)) return false;
      // The methods are compared only when both sides name one; otherwise the matching path is
      // enough.
      return !call.method_known || !route.method || *route.method == call.method;
    });
    if (served) continue;
    const std::string call_text =
        std::string(call.method_known ? contract::upper_name(call.method) : "ANY") + " " + call.path;
    // The file is not part of the key, so the same call made from two files is listed once, with
    // the first file.
    if (listed.insert(call_text).second) gaps.push_back(call_text + " (" + call.file + ")");
  }
  return gaps;
}

}  // namespace tolvar::agent::adopt
