#pragma once

// The HTTP routes a project's backend really registers. Only server-side
// registrations count (Express, Koa, Fastify, Hapi and NestJS; plain node:http
// comparisons; FastAPI, Flask, Django and the standard library's handler
// methods; axum and actix-web; gin, chi and net/http; Spring), read from
// the source files with their comments stripped, so a frontend call, a
// comment or a document never counts. Nothing here fails: what cannot be read
// or recognised gives fewer routes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "contract/model.hpp"
#include "contract/source_walk.hpp"

namespace tolvar::contract {

// The method a registration accepts; absent means any method.
using RouteMethod = std::optional<HttpMethod>;

struct BackendRoute {
  std::string file;    // relative to the root, "/" separators
  std::string path;    // as registered (NestJS and Spring: prefix joined), trimmed, never empty
  RouteMethod method;  // absent: any method

  bool operator==(const BackendRoute&) const = default;
};

// One file's routes in registration order; a (method, path) pair is listed once.
class RouteList {
 public:
  // Appends `route` unless its method and path are listed already; true when appended.
  bool add(BackendRoute route);
  const std::vector<BackendRoute>& routes() const { return routes_; }
  std::vector<BackendRoute> take() && { return std::move(routes_); }

 private:
  std::vector<BackendRoute> routes_;
  std::unordered_set<std::string> keys_;
};

// The routes registered under `root`, in walk order; a (method, path) pair is
// kept from the first file that registers it.
std::vector<BackendRoute> extract_backend_routes(const std::filesystem::path& root);

// The routes of one file: `file` is the name stored in each record, `text`
// the file's whole text, `kind` the patterns and comment rules that apply.
std::vector<BackendRoute> extract_routes_from_source(std::string_view file, std::string_view text, SourceKind kind);

// Appends a route with `path` trimmed (Unicode white space) unless it is then
// empty or the list holds the same method and path.
void push_route(RouteList& list, std::string_view file, RouteMethod method, std::string_view path);

// A registration's method word: a method, any method ("all", "any", any
// letter case) or, when the word is no method at all, nothing.
std::optional<RouteMethod> parse_route_method(std::string_view word);

// `prefix` and `path` joined as "/a/b": the pieces of both between "/"s,
// empty ones dropped; "/" when none is left.
std::string join_route_path(std::string_view prefix, std::string_view path);

// A registered path in OpenAPI form: a leading "/", each parameter as
// "{name}" (":id", ":id?", ":id(\\d+)", "<int:id>", "{id...}", "{id:int}"),
// Go's "{$}" end marker and empty pieces dropped. None when a piece is a
// regular expression, which no OpenAPI path can say.
std::optional<std::string> openapi_path(std::string_view path);

// Whether the path names a resource: a literal piece other than "api" and
// version pieces; parameters and wildcards do not count.
bool has_resource_segment(std::string_view path);

// A version piece of a path: "v" or "V" followed by one or more ASCII digits.
bool is_version_segment(std::string_view piece);

}  // namespace tolvar::contract
