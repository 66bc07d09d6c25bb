#include "contract/backend_routes.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "contract/strip_comments.hpp"
#include "core/error.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"

namespace tolvar::contract {
namespace {

// Calls `visit` for each successive match of `re` in `subject`. A search that
// runs into the match limits ends the pattern's matches for this text: what
// was found before stays, and the file fails open instead of stalling.
template <class Visit>
void each_match(const Regex& re, std::string_view subject, Visit&& visit) {
  try {
    re.for_each(subject, [&](const Regex::Match& m) {
      visit(m);
      return true;
    });
  } catch (const Error&) {
  }
}

std::optional<Regex::Match> first_match(const Regex& re, std::string_view subject) {
  try {
    return re.find(subject);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// `text` up to and including its last `c`; empty when there is none.
std::string_view up_to_last(std::string_view text, char c) {
  const std::size_t last = text.rfind(c);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Calls `visit` for each non-empty piece of `text` between any of `separators`.
template <class Visit>
void for_each_piece(std::string_view text, std::string_view separators, Visit&& visit) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
    if (end > start) visit(text.substr(start, end - start));
    start = end + 1;
  }
}

// Capture groups are numbered in the order their names appear in a pattern.
struct ScriptPatterns {
  // \1 method, \2 path
  Regex method{
      R"re(\b(?:app|router|fastify|server|[A-Za-z_$][A-Za-z0-9_$]*[Rr]out(?:er|es?))\s*\.\s*(?P<method>get|post|put|delete|patch|head|options|all)\s*\(\s*[\x27\x22\x60](?P<path>/[^\x27\x22\x60\s]*))re",
      "js method regex well-formed"};
  // \1 body
  Regex object_route{R"re(\.route\s*\(\s*\{(?P<body>[^}]*)\})re", "js object-route regex well-formed"};
  // \1 p
  Regex object_path{R"re((?:path|url)\s*:\s*[\x27\x22\x60](?P<p>/[^\x27\x22\x60]*))re",
                    "js object-path regex well-formed"};
  // \1 mval
  Regex object_method{R"re(method\s*:\s*(?P<mval>\[[^\]]*\]|[\x27\x22\x60][A-Za-z]+[\x27\x22\x60]))re",
                      "js object-method regex well-formed"};
  // \1 p
  Regex nest_controller{R"re(@Controller\s*\(\s*[\x27\x22\x60](?P<p>[^\x27\x22\x60]*))re",
                        "nest controller regex well-formed"};
  // \1 m, \2 path
  Regex nest_method{
      R"re(@(?P<m>Get|Post|Put|Delete|Patch|Head|Options|All)\s*\(\s*(?:[\x27\x22\x60](?P<path>[^\x27\x22\x60]*)[\x27\x22\x60])?)re",
      "nest method regex well-formed"};
};

struct PythonPatterns {
  // \1 method, \2 path
  Regex fastapi{
      R"re(@\s*\w+\s*\.\s*(?P<method>get|post|put|delete|patch|head|options)\s*\(\s*[\x27\x22](?P<path>/[^\x27\x22]*))re",
      "py fastapi regex well-formed"};
  // \1 path, \2 rest
  Regex flask{
      R"re(@\s*\w+\s*\.\s*(?:route|api_route)\s*\(\s*[\x27\x22](?P<path>/[^\x27\x22]*)[\x27\x22](?P<rest>[^)]*))re",
      "py flask regex well-formed"};
  // \1 list
  Regex methods{R"re(methods\s*=\s*\[(?P<list>[^\]]*)\])re", "py methods regex well-formed"};
  // \1 path
  Regex django{R"re(\b(?:path|re_path|url)\s*\(\s*[rRbuU]?[\x27\x22](?P<path>[^\x27\x22]*))re",
               "py django regex well-formed"};
};

struct RustPatterns {
  // \1 path, \2 handlers
  Regex axum{R"re(\.route\s*\(\s*\x22(?P<path>/[^\x22]*)\x22\s*,\s*(?P<handlers>[^;]{0,240}))re",
             "rust axum regex well-formed"};
  // \1 path, \2 handlers
  Regex actix_resource{R"re(web::resource\s*\(\s*\x22(?P<path>/[^\x22]*)\x22\s*\)(?P<handlers>[^;]{0,240}))re",
                       "rust actix resource regex well-formed"};
  // \1 m
  Regex verb{R"re(\b(?P<m>get|post|put|delete|patch|head|options|any)\s*\()re", "rust verb regex well-formed"};
  // \1 m, \2 path
  Regex actix_attr{R"re(#\[\s*(?P<m>get|post|put|delete|patch|head)\s*\(\s*\x22(?P<path>/[^\x22]*)\x22)re",
                   "rust actix attr regex well-formed"};
};

struct GoPatterns {
  // \1 method, \2 path
  Regex method{
      R"re(\b\w+\s*\.\s*(?P<method>GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS|Any|Get|Post|Put|Delete|Patch|Head|Options)\s*\(\s*\x22(?P<path>/[^\x22]*)\x22)re",
      "go method regex well-formed"};
  // \1 pat
  Regex mux{R"re(\.(?:HandleFunc|Handle)\s*\(\s*\x22(?P<pat>[^\x22]*)\x22)re", "go mux regex well-formed"};
};

struct JvmPatterns {
  // \1 body
  Regex request_mapping{R"re(@\s*RequestMapping\s*\(\s*(?P<body>[^)]*)\))re",
                        "spring request-mapping regex well-formed"};
  // \1 path
  Regex rm_path{R"re([\x27\x22](?P<path>/[^\x27\x22]*))re", "spring rm-path regex well-formed"};
  // \1 m
  Regex rm_method{R"re(RequestMethod\s*\.\s*(?P<m>GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS))re",
                  "spring rm-method regex well-formed"};
  // \1 m, \2 path
  Regex method{
      R"re(@\s*(?P<m>Get|Post|Put|Delete|Patch)Mapping\b\s*(?:\(\s*(?:(?:value|path)\s*=\s*)?\{?\s*(?:[\x27\x22](?P<path>[^\x27\x22]*)[\x27\x22])?)?)re",
      "spring method regex well-formed"};
};

// Each kind's patterns are compiled together on first use and shared read-only.
const ScriptPatterns& script_patterns() {
  static const ScriptPatterns patterns;
  return patterns;
}
const PythonPatterns& python_patterns() {
  static const PythonPatterns patterns;
  return patterns;
}
const RustPatterns& rust_patterns() {
  static const RustPatterns patterns;
  return patterns;
}
const GoPatterns& go_patterns() {
  static const GoPatterns patterns;
  return patterns;
}
const JvmPatterns& jvm_patterns() {
  static const JvmPatterns patterns;
  return patterns;
}

// The identity of a route: its method (or any) and its path text.
std::string route_key(const RouteMethod& method, std::string_view path) {
  std::string key(1, method ? static_cast<char>('0' + static_cast<int>(*method)) : '*');
  key += path;
  return key;
}

// Records `path` with every method word of `words` (split at any of
// `separators`); true when at least one word was a method or "any".
bool push_method_words(RouteList& list, std::string_view file, std::string_view words, std::string_view separators,
                       std::string_view path) {
  bool recorded = false;
  for_each_piece(words, separators, [&](std::string_view piece) {
    if (const auto method = parse_route_method(piece)) {
      push_route(list, file, *method, path);
      recorded = true;
    }
  });
  return recorded;
}

void script_routes(RouteList& list, std::string_view file, std::string_view text) {
  const ScriptPatterns& p = script_patterns();
  each_match(p.method, text, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 1))) push_route(list, file, *method, m.group(text, 2));
  });
  // Every route object ends at a "}"; the text after the last one cannot hold
  // one, and leaving it out keeps an unclosed object from being rescanned.
  const std::string_view objects = up_to_last(text, '}');
  each_match(p.object_route, objects, [&](const Regex::Match& m) {
    const std::string_view body = m.group(objects, 1);
    const auto path_match = first_match(p.object_path, body);
    if (!path_match) return;
    const std::string_view path = path_match->group(body, 1);
    bool recorded = false;
    each_match(p.object_method, body, [&](const Regex::Match& method_match) {
      recorded |= push_method_words(list, file, method_match.group(body, 1), " `\"',[]", path);
    });
    if (!recorded) push_route(list, file, std::nullopt, path);
  });
  const auto controller = first_match(p.nest_controller, text);
  const std::string_view prefix = controller ? controller->group(text, 1) : std::string_view();
  each_match(p.nest_method, text, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 1))) {
      push_route(list, file, *method, join_route_path(prefix, m.group(text, 2)));
    }
  });
}

void python_routes(RouteList& list, std::string_view file, std::string_view text) {
  const PythonPatterns& p = python_patterns();
  each_match(p.fastapi, text, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 1))) push_route(list, file, *method, m.group(text, 2));
  });
  each_match(p.flask, text, [&](const Regex::Match& m) {
    const std::string_view path = m.group(text, 1);
    const std::string_view rest = m.group(text, 2);
    const auto methods = first_match(p.methods, rest);
    const bool recorded = methods && push_method_words(list, file, methods->group(rest, 1), " \"',", path);
    if (!recorded) push_route(list, file, HttpMethod::Get, path);
  });
  each_match(p.django, text,
             [&](const Regex::Match& m) { push_route(list, file, std::nullopt, m.group(text, 1)); });
}

void rust_routes(RouteList& list, std::string_view file, std::string_view text) {
  const RustPatterns& p = rust_patterns();
  const auto registration = [&](const Regex::Match& m) {
    const std::string_view path = m.group(text, 1);
    const std::string_view handlers = m.group(text, 2);
    bool any_verb = false;
    each_match(p.verb, handlers, [&](const Regex::Match& verb) {
      any_verb = true;
      if (const auto method = parse_route_method(verb.group(handlers, 1))) push_route(list, file, *method, path);
    });
    if (!any_verb) push_route(list, file, std::nullopt, path);
  };
  each_match(p.axum, text, registration);
  each_match(p.actix_resource, text, registration);
  each_match(p.actix_attr, text, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 1))) push_route(list, file, *method, m.group(text, 2));
  });
}

void go_routes(RouteList& list, std::string_view file, std::string_view text) {
  const GoPatterns& p = go_patterns();
  each_match(p.method, text, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 1))) push_route(list, file, *method, m.group(text, 2));
  });
  each_match(p.mux, text, [&](const Regex::Match& m) {
    // Since Go 1.22 a pattern may name its method: "POST /items/{id}".
    const std::string_view pattern = m.group(text, 1);
    RouteMethod method;
    std::string_view path = pattern;
    if (const std::size_t space = pattern.find(' '); space != std::string_view::npos) {
      if (const auto named = parse_http_method(pattern.substr(0, space))) {
        method = named;
        path = text::trim(pattern.substr(space + 1));
      }
    }
    if (path.starts_with('/')) push_route(list, file, method, path);
  });
}

void jvm_routes(RouteList& list, std::string_view file, std::string_view text) {
  const JvmPatterns& p = jvm_patterns();
  // The first mapping without a method names the class prefix.
  std::optional<std::string_view> prefix;
  // Every mapping ends at a ")"; see script_routes.
  const std::string_view mappings = up_to_last(text, ')');
  each_match(p.request_mapping, mappings, [&](const Regex::Match& m) {
    const std::string_view body = m.group(mappings, 1);
    const auto path_match = first_match(p.rm_path, body);
    if (!path_match) return;
    const std::string_view path = path_match->group(body, 1);
    const auto method_match = first_match(p.rm_method, body);
    if (!prefix && !method_match) {
      prefix = path;
      return;
    }
    RouteMethod method;
    if (method_match) method = parse_http_method(method_match->group(body, 1));
    push_route(list, file, method, join_route_path(prefix.value_or(""), path));
  });
  each_match(p.method, text, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 1))) {
      push_route(list, file, *method, join_route_path(prefix.value_or(""), m.group(text, 2)));
    }
  });
}

}  // namespace

bool RouteList::add(BackendRoute route) {
  if (!keys_.insert(route_key(route.method, route.path)).second) return false;
  routes_.push_back(std::move(route));
  return true;
}

std::vector<BackendRoute> extract_backend_routes(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  collect_backend_files(root, files, 0);
  std::vector<BackendRoute> routes;
  std::unordered_set<std::string> seen;
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().native();
    const auto extension = file_extension(name);
    const auto kind = extension ? source_kind_for_extension(*extension) : std::nullopt;
    if (!kind) continue;
    const auto text = read_source_file(file);
    if (!text) continue;
    for (BackendRoute& route : extract_routes_from_source(relative_source_path(file, root), *text, *kind)) {
      if (seen.insert(route_key(route.method, route.path)).second) routes.push_back(std::move(route));
    }
  }
  return routes;
}

std::vector<BackendRoute> extract_routes_from_source(std::string_view file, std::string_view text, SourceKind kind) {
  const std::string stripped = strip_comments(text, kind);
  RouteList list;
  switch (kind) {
    case SourceKind::Script:
      script_routes(list, file, stripped);
      break;
    case SourceKind::Python:
      python_routes(list, file, stripped);
      break;
    case SourceKind::Rust:
      rust_routes(list, file, stripped);
      break;
    case SourceKind::Go:
      go_routes(list, file, stripped);
      break;
    case SourceKind::Jvm:
      jvm_routes(list, file, stripped);
      break;
  }
  return std::move(list).take();
}

void push_route(RouteList& list, std::string_view file, RouteMethod method, std::string_view path) {
  const std::string_view trimmed = text::trim(path);
  if (trimmed.empty()) return;
  list.add(BackendRoute{std::string(file), std::string(trimmed), method});
}

std::optional<RouteMethod> parse_route_method(std::string_view word) {
  const std::string lowered = text::to_lower_ascii(text::trim(word));
  if (lowered == "all" || lowered == "any") return std::optional<RouteMethod>(std::in_place, std::nullopt);
  if (const auto method = parse_http_method(lowered)) return RouteMethod(*method);
  return std::nullopt;
}

std::string join_route_path(std::string_view prefix, std::string_view path) {
  std::string joined;
  for (std::string_view part : {prefix, path}) {
    for_each_piece(part, "/", [&](std::string_view piece) {
      joined += '/';
      joined += piece;
    });
  }
  return joined.empty() ? "/" : joined;
}

bool has_resource_segment(std::string_view path) {
  for (const PathSegment& segment : path_segments(path)) {
    const auto* literal = std::get_if<std::string>(&segment);
    if (literal != nullptr && *literal != "api" && !is_version_segment(*literal)) return true;
  }
  return false;
}

bool is_version_segment(std::string_view piece) {
  if (piece.size() < 2 || (piece.front() != 'v' && piece.front() != 'V')) return false;
  return std::all_of(piece.begin() + 1, piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tolvar::contract
