/*
 * Finds the routes a backend registers by matching patterns over its source text, without parsing
 * the language. For each file, scan_file strips the comments and lets the function for its kind
 * fill a FileScan with raw routes, mounts, routers' own prefixes and imports.
 * resolve_mounted_routes then turns the records of all files together into the final routes,
 * because a router and the call that mounts it may lie in different files. Groups are read by
 * number, so a pattern's group order and the code that reads it must change together.
 */
#include "contract/backend_routes.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "contract/plain_routes.hpp"
#include "contract/route_mounts.hpp"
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
    // Returning true keeps the search going to the next match. The catch below surrounds `visit`
    // as well, so an Error thrown by a visitor ends the matching quietly and does not reach the
    // caller.
    re.for_each(subject, [&](const Regex::Match& m) {
      visit(m);
      return true;
    });
  } catch (const Error&) {
  }
}

// A search that runs into the match limits reads as "no match", so a caller cannot tell the two
// apart and takes its path for an absent part.
std::optional<Regex::Match> first_match(const Regex& re, std::string_view subject) {
  try {
    return re.find(subject);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// `text` up to and including its last `c`; empty when there is none.
std::string_view up_to_last(std::string_view text, char c) {
  // With '}' the text "a} b} c" is cut to "a} b}".
  const std::size_t last = text.rfind(c);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Calls `visit` for each non-empty piece of `text` between any of `separators`.
template <class Visit>
void for_each_piece(std::string_view text, std::string_view separators, Visit&& visit) {
  std::size_t start = 0;
  // The bound is `<=` because `start` may equal the size after a trailing separator; the last
  // round sets it to size + 1, which ends the loop. For "/api//v1" split at "/", `start` takes 0,
  // 1, 5 and 6 and then 9, and the visitor sees "api" and "v1"; the empty pieces at 0 and 5 are
  // dropped.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
    if (end > start) visit(text.substr(start, end - start));
    start = end + 1;
  }
}

// Capture groups are numbered in the order their names appear in a pattern.
struct ScriptPatterns {
  // \1 recv, \2 method, \3 path
  Regex method{
      R"re(\b(?P<recv>app|router|fastify|server|[A-Za-z_$][A-Za-z0-9_$]*[Rr]out(?:er|es?))\s*\.\s*(?P<method>get|post|put|delete|patch|head|options|all)\s*\(\s*[\x27\x22\x60](?P<path>/[^\x27\x22\x60\s]*))re",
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
  // \1 parent, \2 call ("use" or "register"); the arguments follow the "(" that ends the match.
  Regex mount{R"re(\b(?P<parent>[A-Za-z_$][A-Za-z0-9_$]*)\s*\.\s*(?P<call>use|register)\s*\()re",
              "js mount regex well-formed"};
  // \1 name; the arguments follow.
  Regex koa_router{R"re(\b(?P<name>[A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*new\s+(?:[A-Za-z_$][A-Za-z0-9_$]*\s*\.\s*)?Router\s*\()re",
                   "js koa-router regex well-formed"};
  // \1 p
  Regex prefix_key{R"re(\bprefix\s*:\s*[\x27\x22\x60](?P<p>[^\x27\x22\x60]*)[\x27\x22\x60])re",
                   "js prefix-key regex well-formed"};
  // \1 name, \2 spec, \3 member
  Regex require{
      R"re(\b(?:const|let|var)\s+(?P<name>[A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*require\s*\(\s*[\x27\x22\x60](?P<spec>[^\x27\x22\x60]+)[\x27\x22\x60]\s*\)(?:\s*\.\s*(?P<member>[A-Za-z_$][A-Za-z0-9_$]*))?)re",
      "js require regex well-formed"};
  // \1 names, \2 spec
  Regex require_names{
      R"re(\b(?:const|let|var)\s*\{(?P<names>[^}]*)\}\s*=\s*require\s*\(\s*[\x27\x22\x60](?P<spec>[^\x27\x22\x60]+)[\x27\x22\x60])re",
      "js destructured require regex well-formed"};
  // \1 clause, \2 spec
  Regex import_from{
      R"re(\bimport\s+(?P<clause>[A-Za-z_$*{][^;\x27\x22\x60]{0,400}?)\s+from\s+[\x27\x22\x60](?P<spec>[^\x27\x22\x60]+)[\x27\x22\x60])re",
      "js import regex well-formed"};
  // \1 name
  Regex default_export{
      R"re(\b(?:module\s*\.\s*exports\s*=|export\s+default)\s*(?P<name>[A-Za-z_$][A-Za-z0-9_$]*))re",
      "js default-export regex well-formed"};
};

// A FastAPI path may be empty, since a router with a prefix can register "" for the prefix itself,
// while the Flask pattern wants a leading "/". Django paths are taken with or without one. Flask's
// `rest` runs up to the next ")" and is where `methods=[...]` is looked for afterwards.
struct PythonPatterns {
  // \1 recv, \2 method, \3 path (empty under a prefix)
  Regex fastapi{
      R"re(@\s*(?P<recv>\w+)\s*\.\s*(?P<method>get|post|put|delete|patch|head|options)\s*\(\s*[\x27\x22](?P<path>(?:/[^\x27\x22]*)?)[\x27\x22])re",
      "py fastapi regex well-formed"};
  // \1 recv, \2 path, \3 rest
  Regex flask{
      R"re(@\s*(?P<recv>\w+)\s*\.\s*(?:route|api_route)\s*\(\s*[\x27\x22](?P<path>/[^\x27\x22]*)[\x27\x22](?P<rest>[^)]*))re",
      "py flask regex well-formed"};
  // \1 list
  Regex methods{R"re(methods\s*=\s*\[(?P<list>[^\]]*)\])re", "py methods regex well-formed"};
  // \1 path
  Regex django{R"re(\b(?:path|re_path|url)\s*\(\s*[rRbuU]?[\x27\x22](?P<path>[^\x27\x22]*))re",
               "py django regex well-formed"};
  // \1 name, \2 kind; the arguments follow.
  Regex router_object{
      R"re(\b(?P<name>\w+)\s*(?::\s*[\w.]+\s*)?=\s*(?:\w+\s*\.\s*)?(?P<kind>APIRouter|Blueprint)\s*\()re",
      "py router regex well-formed"};
  // \1 parent, \2 call; the arguments follow.
  Regex include{R"re(\b(?P<parent>\w+)\s*\.\s*(?P<call>include_router|register_blueprint)\s*\()re",
                "py include regex well-formed"};
  // \1 mod, \2 names
  Regex from_import{
      R"re((?m)^[ \t]*from[ \t]+(?P<mod>\.*[\w.]*)[ \t]+import[ \t]+(?P<names>\([^)]*\)|[^\n]*))re",
      "py from-import regex well-formed"};
  // \1 mods
  Regex plain_import{R"re((?m)^[ \t]*import[ \t]+(?P<mods>[^\n]*))re", "py import regex well-formed"};
};

// `verb` wants the word followed by "(", so `get(list)` and `web::get()` count, while a handler
// named `get_items` does not, as "_" follows the "get". Its `any` stands for every method, which
// parse_route_method understands.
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

// Method names are listed in both spellings, `GET` and `Get`, because Go routers differ in this.
// `mux` takes any quoted text, even one without a leading "/", since a method may come first in
// it; go_routes sorts that out.
struct GoPatterns {
  // \1 recv, \2 method, \3 path
  Regex method{
      R"re(\b(?P<recv>\w+)\s*\.\s*(?P<method>GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS|Any|Get|Post|Put|Delete|Patch|Head|Options)\s*\(\s*\x22(?P<path>/[^\x22]*)\x22)re",
      "go method regex well-formed"};
  // \1 pat
  Regex mux{R"re(\.(?:HandleFunc|Handle)\s*\(\s*\x22(?P<pat>[^\x22]*)\x22)re", "go mux regex well-formed"};
  // \1 name, \2 parent, \3 prefix
  Regex group{R"re(\b(?P<name>\w+)\s*:?=\s*(?P<parent>\w+)\s*\.\s*Group\s*\(\s*\x22(?P<prefix>[^\x22]*)\x22)re",
              "go group regex well-formed"};
  // \1 prefix: a chi sub-router whose routes are registered in the function that follows
  Regex scoped{R"re(\.Route\s*\(\s*\x22(?P<prefix>[^\x22]*)\x22\s*,\s*func\s*\()re", "go scoped-route regex well-formed"};
};

// In `method` the parentheses and the path are optional, so a bare `@GetMapping` still matches
// with an empty path and ends up at the class prefix. `rm_path` takes the first quoted text that
// starts with "/", whether or not `value =` or `path =` stands before it.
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

// One file's text with its comments stripped, where its literals lie, and
// what the scan found in it so far.
struct FileScan {
  std::string text;
  // One flag for each character of `text`, true inside a literal. The two must stay aligned:
  // changing `text` after the strip would shift every in_code answer. A position past the end
  // counts as code.
  std::vector<bool> in_literal;
  // Outlives the scan: scan_file moves it out at the end, so what goes in here has to be owned
  // strings, never views into `text`.
  FileRoutes found;

  // A registration counts only where its first character is code: the same
  // words inside a string constant or a docstring register nothing.
  bool in_code(const Regex::Match& m) const { return m.start >= in_literal.size() || !in_literal[m.start]; }

  // An empty receiver means that the registration names no router object, as with a decorator on a
  // controller method or a route given by a file's place.
  void add(std::string_view receiver, RouteMethod method, std::string_view path) {
    found.routes.push_back(RawRoute{std::string(receiver), method, std::string(path)});
  }
};

// Each match of `re` over the file's text that starts in code.
template <class Visit>
void each_code_match(const Regex& re, const FileScan& scan, Visit&& visit) {
  each_match(re, scan.text, [&](const Regex::Match& m) {
    // Only the start of the match is tested. The path inside the match is itself a literal, so
    // testing the whole range would reject every route.
    if (scan.in_code(m)) visit(m);
  });
}

// Records `path` with every method word of `words` (split at any of
// `separators`); true when at least one word was a method or "any".
bool push_method_words(FileScan& scan, std::string_view receiver, std::string_view words, std::string_view separators,
                       std::string_view path) {
  // Tells the caller whether to fall back to a default, which differs by framework: any method for
  // a script's route object, GET for Flask.
  bool recorded = false;
  for_each_piece(words, separators, [&](std::string_view piece) {
    // The outer optional says whether the word was a method at all; the inner one, passed on by
    // `*method`, is empty for "any". A word such as a stray variable name is skipped.
    if (const auto method = parse_route_method(piece)) {
      scan.add(receiver, *method, path);
      recorded = true;
    }
  });
  return recorded;
}

bool is_script_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The name just before `pos` (blanks skipped): the object of `name.route(…)`.
std::string_view name_before(std::string_view text, std::size_t pos) {
  // For `fastify .route({`, `pos` is at the dot: the blank is skipped and "fastify" returned. When
  // something other than a name stands there, such as the ")" of a chained call, the result is
  // empty.
  std::size_t end = pos;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r'))
    --end;
  std::size_t start = end;
  while (start > 0 && is_script_name_char(text[start - 1])) --start;
  return text.substr(start, end - start);
}

// The arguments of the call whose "(" ends the match.
std::optional<std::vector<std::string_view>> arguments_after(const FileScan& scan, const Regex::Match& m) {
  // Keeps `m.end - 1` from wrapping around. The patterns used with this function must end in "(",
  // because that position is handed over as the opening parenthesis.
  if (m.end == 0) return std::nullopt;
  return call_arguments(scan.text, scan.in_literal, m.end - 1);
}

// The value of `key=…` among Python call arguments, when it is a plain string.
std::optional<std::string_view> keyword_text(const std::vector<std::string_view>& args, std::string_view key) {
  for (std::string_view arg : args) {
    // A prefix test is enough here, because the next character that is not blank must be "=": for
    // the key `prefix`, `prefix_x="/a"` leaves `_x="/a"` and is passed over, while `prefix = "/a"`
    // leaves `= "/a"`. A "==" is a comparison, not a keyword.
    if (!arg.starts_with(key)) continue;
    std::string_view rest = text::trim(arg.substr(key.size()));
    if (!rest.starts_with('=') || rest.starts_with("==")) continue;
    // The first argument with the key decides. The search does not go on when its value is
    // something other than a plain string.
    return quoted_argument(text::trim(rest.substr(1)));
  }
  return std::nullopt;
}

bool is_keyword_argument(std::string_view arg) {
  // `router=users` is a keyword argument: the name ends at 6 and "=" follows. `users.router` is
  // not, as "." follows the name. Without a name in front (`at` is 0) the answer is false.
  std::size_t at = 0;
  while (at < arg.size() && is_script_name_char(arg[at])) ++at;
  const std::string_view rest = text::trim(arg.substr(at));
  return at > 0 && rest.starts_with('=') && !rest.starts_with("==");
}

// "a", "a as b" (Python) or "a: b" (a destructuring) as (name taken, local name).
std::pair<std::string_view, std::string_view> imported_name(std::string_view piece, std::string_view renaming) {
  piece = text::trim(piece);
  const std::size_t cut = piece.find(renaming);
  // Without a renaming both names are the same. The pair is (name taken, local name), the reverse
  // of the order in which the import records start, so take care when passing it on.
  if (cut == std::string_view::npos) return {piece, piece};
  return {text::trim(piece.substr(0, cut)), text::trim(piece.substr(cut + renaming.size()))};
}

bool is_plain_name(std::string_view name) {
  // Drops what is not a usable binding, such as the "*" of a star import or the "a = 1" of a
  // destructuring with a default value, as well as names that begin with a digit.
  return !name.empty() && std::all_of(name.begin(), name.end(), is_script_name_char) && !(name.front() >= '0' && name.front() <= '9');
}

void script_imports(FileScan& scan) {
  const ScriptPatterns& p = script_patterns();
  const std::string_view text = scan.text;
  // An empty `name` stands for the module itself or its default export, a filled one for a single
  // member. Every script import goes through here, so a local name that is not plain is never
  // recorded.
  auto bind = [&](std::string_view local, std::string_view spec, std::string_view name) {
    if (is_plain_name(local)) scan.found.imports.push_back({std::string(local), std::string(spec), std::string(name)});
  };
  each_code_match(p.require, scan, [&](const Regex::Match& m) {
    // Group 3 is the member of `require('./users').router`; without one it is empty and the name
    // stands for the whole module.
    bind(m.group(text, 1), m.group(text, 2), m.group(text, 3));
  });
  each_code_match(p.require_names, scan, [&](const Regex::Match& m) {
    for_each_piece(m.group(text, 1), ",", [&](std::string_view piece) {
      const auto [name, local] = imported_name(piece, ":");
      bind(local, m.group(text, 2), name);
    });
  });
  each_code_match(p.import_from, scan, [&](const Regex::Match& m) {
    std::string_view clause = text::trim(m.group(text, 1));
    const std::string_view spec = m.group(text, 2);
    if (clause.starts_with("* as ")) {
      bind(text::trim(clause.substr(5)), spec, "");
      return;
    }
    const std::size_t brace = clause.find('{');
    // Everything before the brace can only hold the default import. For `api, { users as u,
    // default as d }` the head is "api,", cut at the comma to "api"; the braces then bind u to
    // `users` and d to the default export. Without a brace, substr takes the whole clause.
    const std::string_view head = text::trim(clause.substr(0, brace));
    const std::string_view default_name = text::trim(head.substr(0, head.find(',')));
    if (!default_name.empty()) bind(default_name, spec, "");
    if (brace == std::string_view::npos) return;
    const std::size_t close = clause.find('}', brace);
    const std::string_view names = clause.substr(brace + 1, (close == std::string_view::npos ? clause.size() : close) - brace - 1);
    for_each_piece(names, ",", [&](std::string_view piece) {
      const auto [name, local] = imported_name(piece, " as ");
      // `default as d` is the default import written another way, so it is recorded with the empty
      // name, just like `import d from`.
      bind(local, spec, name == "default" ? std::string_view() : name);
    });
  });
  // The name is kept so that an import of this file's default can be tied to the router it
  // exports. Only the first match counts, and none when it lies inside a literal.
  if (const auto exported = first_match(p.default_export, text); exported && scan.in_code(*exported))
    scan.found.default_export = std::string(exported->group(text, 1));
}

void script_mounts(FileScan& scan) {
  const ScriptPatterns& p = script_patterns();
  const std::string_view text = scan.text;
  each_code_match(p.mount, scan, [&](const Regex::Match& m) {
    auto args = arguments_after(scan, m);
    if (!args || args->empty()) return;
    const std::string parent(m.group(text, 1));
    std::string prefix;
    std::size_t first_router = 0;
    if (m.group(text, 2) == "use") {
      // In `app.use('/api', auth, users)` the first argument is the path, so the references start
      // at index 1 and both are tried under "/api". In `app.use(users)` there is no path: the
      // prefix stays empty and index 0 is tried as well.
      if (const auto path = quoted_argument((*args)[0])) {
        // A quoted first argument without a leading "/" is no mount path, so the whole call is
        // ignored.
        if (!path->starts_with('/')) return;
        prefix = std::string(*path);
        first_router = 1;
      }
    } else {
      // fastify.register(plugin, { prefix: '/api' })
      if (args->size() >= 2) {
        if (const auto key = first_match(p.prefix_key, (*args)[1])) prefix = std::string(key->group((*args)[1], 1));
      }
      // Only the plugin can be a router; the options object must not be read as a reference by the
      // loop below. The list is not empty here, so this only ever shortens it.
      args->resize(1);
    }
    for (std::size_t i = first_router; i < args->size(); ++i) {
      // An argument from which no reference can be read is skipped and the others still count.
      // Each one that is readable becomes its own mount with the same parent and prefix.
      if (auto ref = parse_router_ref((*args)[i]))
        scan.found.mounts.push_back(Mount{parent, prefix, std::move(*ref), false});
    }
  });
  each_code_match(p.koa_router, scan, [&](const Regex::Match& m) {
    const auto args = arguments_after(scan, m);
    if (!args || args->empty()) return;
    // `users = new Router({ prefix: '/users' })` gives `users` a prefix of its own, which belongs
    // to the router wherever it is mounted. Only the first argument is searched.
    if (const auto key = first_match(p.prefix_key, (*args)[0]))
      scan.found.own_prefixes.push_back({std::string(m.group(text, 1)), std::string(key->group((*args)[0], 1))});
  });
}

void script_routes(FileScan& scan) {
  const ScriptPatterns& p = script_patterns();
  const std::string_view text = scan.text;
  each_code_match(p.method, scan, [&](const Regex::Match& m) {
    // The receiver is stored with the route because the path is still relative to it: a prefix
    // from script_mounts is joined on only when all files are resolved.
    if (const auto method = parse_route_method(m.group(text, 2))) scan.add(m.group(text, 1), *method, m.group(text, 3));
  });
  // Every route object ends at a "}"; the text after the last one cannot hold
  // one, and leaving it out keeps an unclosed object from being rescanned.
  const std::string_view objects = up_to_last(text, '}');
  each_match(p.object_route, objects, [&](const Regex::Match& m) {
    if (!scan.in_code(m)) return;
    // The match starts at the dot of `.route`, so the name that ends just before it is the router.
    const std::string_view receiver = name_before(objects, m.start);
    const std::string_view body = m.group(objects, 1);
    const auto path_match = first_match(p.object_path, body);
    if (!path_match) return;
    const std::string_view path = path_match->group(body, 1);
    bool recorded = false;
    each_match(p.object_method, body, [&](const Regex::Match& method_match) {
      // `method: ['GET', 'POST']` is split at brackets, quotes, commas and blanks into two words
      // and recorded as two routes; `method: 'GET'` goes the same way and gives one.
      recorded |= push_method_words(scan, receiver, method_match.group(body, 1), " `\"',[]", path);
    });
    // An object whose methods are missing or cannot be read still declares its path, so it is
    // recorded for any method instead of being lost.
    if (!recorded) scan.add(receiver, std::nullopt, path);
  });
  const auto controller = first_match(p.nest_controller, text);
  // A prefix found inside a literal is no prefix. With `@Controller('users')`, `@Get(':id')`
  // becomes "/users/:id" and `@Get()`, whose path is empty, becomes "/users".
  const std::string_view prefix = controller && scan.in_code(*controller) ? controller->group(text, 1) : std::string_view();
  each_code_match(p.nest_method, scan, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 1))) {
      scan.add("", *method, join_route_path(prefix, m.group(text, 2)));
    }
  });
  for (PlainRoute& route : node_http_routes(scan.text, scan.in_literal)) scan.add("", route.method, route.path);
  script_mounts(scan);
  script_imports(scan);
}

void python_imports(FileScan& scan) {
  const PythonPatterns& p = python_patterns();
  const std::string_view text = scan.text;
  each_code_match(p.from_import, scan, [&](const Regex::Match& m) {
    const std::string_view module = m.group(text, 1);
    std::string_view names = text::trim(m.group(text, 2));
    // "(a, b)" has six characters and leaves the four of "a, b". When the closing parenthesis is
    // missing only the first character goes; the size test keeps a lone "(" from being counted as
    // both its own start and end.
    if (names.starts_with('(')) names = names.substr(1, names.size() >= 2 && names.ends_with(')') ? names.size() - 2 : names.size() - 1);
    for_each_piece(names, ",", [&](std::string_view piece) {
      const auto [name, local] = imported_name(piece, " as ");
      // Both names must be plain, so `from x import *` records nothing.
      if (is_plain_name(local) && is_plain_name(name))
        scan.found.imports.push_back({std::string(local), std::string(module), std::string(name)});
    });
  });
  each_code_match(p.plain_import, scan, [&](const Regex::Match& m) {
    for_each_piece(m.group(text, 1), ",", [&](std::string_view piece) {
      const auto [module, local] = imported_name(piece, " as ");
      // `import pkg.mod` binds `pkg` alone; only a renamed or one-piece import names the module itself.
      if (module.find('.') != std::string_view::npos && module == local) return;
      // `import pkg.mod as m` is recorded as m for "pkg.mod", and `import users` as users for
      // "users"; the empty name again means the module itself.
      if (is_plain_name(local)) scan.found.imports.push_back({std::string(local), std::string(module), ""});
    });
  });
}

void python_mounts(FileScan& scan) {
  const PythonPatterns& p = python_patterns();
  const std::string_view text = scan.text;
  each_code_match(p.router_object, scan, [&](const Regex::Match& m) {
    const auto args = arguments_after(scan, m);
    if (!args) return;
    const bool blueprint = m.group(text, 2) == "Blueprint";
    // Flask calls the keyword `url_prefix` and FastAPI `prefix`. A router without one, or with a
    // value that is not a plain string, leaves no record.
    if (const auto prefix = keyword_text(*args, blueprint ? "url_prefix" : "prefix"))
      scan.found.own_prefixes.push_back({std::string(m.group(text, 1)), std::string(*prefix)});
  });
  each_code_match(p.include, scan, [&](const Regex::Match& m) {
    const auto args = arguments_after(scan, m);
    // The router must be the first positional argument; a call that starts with a keyword is
    // passed over, since `router=users` would not read as a reference.
    if (!args || args->empty() || is_keyword_argument((*args)[0])) return;
    auto ref = parse_router_ref((*args)[0]);
    if (!ref || !ref->module.empty()) return;
    const bool blueprint = m.group(text, 2) == "register_blueprint";
    const auto prefix = keyword_text(*args, blueprint ? "url_prefix" : "prefix");
    // The last field is true just when register_blueprint is given a `url_prefix`. Flask lets that
    // value replace the blueprint's own prefix, while FastAPI's include_router puts its prefix in
    // front of the router's own, so the two must be told apart when paths are built.
    scan.found.mounts.push_back(
        Mount{std::string(m.group(text, 1)), std::string(prefix.value_or("")), std::move(*ref), blueprint && prefix});
  });
}

void python_routes(FileScan& scan) {
  const PythonPatterns& p = python_patterns();
  const std::string_view text = scan.text;
  each_code_match(p.fastapi, scan, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 2))) scan.add(m.group(text, 1), *method, m.group(text, 3));
  });
  each_code_match(p.flask, scan, [&](const Regex::Match& m) {
    const std::string_view receiver = m.group(text, 1);
    const std::string_view path = m.group(text, 2);
    const std::string_view rest = m.group(text, 3);
    const auto methods = first_match(p.methods, rest);
    const bool recorded = methods && push_method_words(scan, receiver, methods->group(rest, 1), " \"',", path);
    // A route without `methods` answers GET in Flask. The same fallback applies when the list
    // holds no word that can be read as a method.
    if (!recorded) scan.add(receiver, HttpMethod::Get, path);
  });
  // A Django URL pattern names neither a method nor a router object, so the route counts for any
  // method and has no receiver.
  each_code_match(p.django, scan, [&](const Regex::Match& m) { scan.add("", std::nullopt, m.group(text, 1)); });
  for (PlainRoute& route : python_handler_routes(scan.text, scan.in_literal)) scan.add("", route.method, route.path);
  python_mounts(scan);
  python_imports(scan);
}

void rust_routes(FileScan& scan) {
  const RustPatterns& p = rust_patterns();
  const std::string_view text = scan.text;
  // Shared by the axum and actix resource patterns, which is why both must keep the path in group
  // 1 and the handlers in group 2.
  const auto registration = [&](const Regex::Match& m) {
    const std::string_view path = m.group(text, 1);
    const std::string_view handlers = m.group(text, 2);
    bool any_verb = false;
    each_match(p.verb, handlers, [&](const Regex::Match& verb) {
      any_verb = true;
      if (const auto method = parse_route_method(verb.group(handlers, 1))) scan.add("", *method, path);
    });
    // No verb is visible when the handler is built elsewhere, as in `.route("/x", handler)`; the
    // path is then recorded for any method.
    if (!any_verb) scan.add("", std::nullopt, path);
  };
  each_code_match(p.axum, scan, registration);
  each_code_match(p.actix_resource, scan, registration);
  each_code_match(p.actix_attr, scan, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 1))) scan.add("", *method, m.group(text, 2));
  });
}

// A chi sub-router's function body and the prefix its routes take.
struct GoScope {
  // The position of the opening "{"; `end` lies just past the closing one, so a registration is
  // inside when it is greater than `begin` and less than `end`.
  std::size_t begin = 0;
  std::size_t end = 0;
  // Points into the scan's text, so a scope must not outlive the scan or any change to that text.
  std::string_view prefix;
};

// Just past the "}" that closes the "{" at `open` (literals skipped); the end
// of the text when it never closes.
std::size_t closing_brace(const FileScan& scan, std::size_t open) {
  // The scan begins on the "{" itself, which brings the depth to 1, so it returns to 0 only at the
  // matching brace: "{a{b}c}" gives 7. Braces inside strings are skipped, or a path such as
  // "/items/{id}" would be counted.
  int depth = 0;
  for (std::size_t at = open; at < scan.text.size(); ++at) {
    if (at < scan.in_literal.size() && scan.in_literal[at]) continue;
    if (scan.text[at] == '{') ++depth;
    else if (scan.text[at] == '}' && --depth == 0) return at + 1;
  }
  return scan.text.size();
}

std::vector<GoScope> go_scopes(const FileScan& scan) {
  std::vector<GoScope> scopes;
  // Matches come in text order, so an outer scope is always stored before the ones nested in it.
  // scoped_path depends on that order to join the prefixes.
  each_code_match(go_patterns().scoped, scan, [&](const Regex::Match& m) {
    // The body is the first "{" after the function's parameter list.
    const auto params = arguments_after(scan, m);
    if (!params) return;
    const std::size_t open = scan.text.find('{', m.end);
    if (open == std::string::npos) return;
    scopes.push_back(GoScope{open, closing_brace(scan, open), m.group(scan.text, 1)});
  });
  return scopes;
}

// The path with the prefixes of every scope around `at` joined in front, outermost first.
std::string scoped_path(const std::vector<GoScope>& scopes, std::size_t at, std::string_view path) {
  std::string prefix;
  for (const GoScope& scope : scopes) {
    // With `Route("/api", …)` around `Route("/v1", …)` around `Get("/items", …)`, the prefix grows
    // from "" to "/api" to "/api/v1", and the result is "/api/v1/items". A scope that has closed
    // before `at` adds nothing.
    if (at > scope.begin && at < scope.end) prefix = join_route_path(prefix, scope.prefix);
  }
  // Outside every scope the path is returned as written; join_route_path would also drop a
  // trailing "/".
  return prefix.empty() ? std::string(path) : join_route_path(prefix, path);
}

void go_routes(FileScan& scan) {
  const GoPatterns& p = go_patterns();
  const std::string_view text = scan.text;
  // Collected before the routes, because each registration below needs to know which scopes
  // surround it.
  const std::vector<GoScope> scopes = go_scopes(scan);
  each_code_match(p.method, scan, [&](const Regex::Match& m) {
    if (const auto method = parse_route_method(m.group(text, 2)))
      scan.add(m.group(text, 1), *method, scoped_path(scopes, m.start, m.group(text, 3)));
  });
  each_code_match(p.mux, scan, [&](const Regex::Match& m) {
    // Since Go 1.22 a pattern may name its method: "POST /items/{id}".
    const std::string_view pattern = m.group(text, 1);
    RouteMethod method;
    std::string_view path = pattern;
    if (const std::size_t space = pattern.find(' '); space != std::string_view::npos) {
      // "POST /items/{id}" is cut at 4 into the method and "/items/{id}". When the first word is
      // not a method the pattern stays whole and, not starting with "/", is dropped below, as is
      // one that begins with a host name.
      if (const auto named = parse_http_method(pattern.substr(0, space))) {
        method = named;
        path = text::trim(pattern.substr(space + 1));
      }
    }
    if (path.starts_with('/')) scan.add("", method, scoped_path(scopes, m.start, path));
  });
  each_code_match(p.group, scan, [&](const Regex::Match& m) {
    // `v1 := api.Group("/v1")` is recorded as mounting `v1` on `api`, so a group within a group is
    // a chain of mounts and needs no special case here.
    scan.found.mounts.push_back(Mount{std::string(m.group(text, 2)), std::string(m.group(text, 3)),
                                      RouterRef{std::string(m.group(text, 1)), "", ""}, false});
  });
}

void jvm_routes(FileScan& scan) {
  const JvmPatterns& p = jvm_patterns();
  const std::string_view text = scan.text;
  // The first mapping without a method names the class prefix.
  std::optional<std::string_view> prefix;
  // Every mapping ends at a ")"; see script_routes.
  const std::string_view mappings = up_to_last(text, ')');
  // Has to run before the method mappings below, because it is what sets `prefix`. A mapping
  // without a readable path is ignored and cannot become the prefix.
  each_match(p.request_mapping, mappings, [&](const Regex::Match& m) {
    if (!scan.in_code(m)) return;
    const std::string_view body = m.group(mappings, 1);
    const auto path_match = first_match(p.rm_path, body);
    if (!path_match) return;
    const std::string_view path = path_match->group(body, 1);
    const auto method_match = first_match(p.rm_method, body);
    // After `@RequestMapping("/a")` has set the prefix, a mapping of "/b" with RequestMethod.POST
    // becomes POST "/a/b". A later one without a method is a route for any method, since the
    // prefix is already taken.
    if (!prefix && !method_match) {
      prefix = path;
      return;
    }
    RouteMethod method;
    if (method_match) method = parse_http_method(method_match->group(body, 1));
    scan.add("", method, join_route_path(prefix.value_or(""), path));
  });
  each_code_match(p.method, scan, [&](const Regex::Match& m) {
    // `@GetMapping("/{id}")` under the prefix "/users" gives "/users/{id}"; with no class mapping
    // the path stands alone.
    if (const auto method = parse_route_method(m.group(text, 1))) {
      scan.add("", *method, join_route_path(prefix.value_or(""), m.group(text, 2)));
    }
  });
}

// ---- Routes a file's place declares (Next.js) ---------------------------------

// The pieces of a "/"-separated path.
std::vector<std::string_view> path_pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  for_each_piece(path, "/", [&](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

// A folder name of the Next.js routers as a route piece: "[id]" and
// "[...slug]" a parameter, "(group)" and "@slot" nothing; none for a private
// folder ("_x"), which routes nothing.
std::optional<std::string> next_piece(std::string_view folder) {
  // The three kinds of result matter to next_route_path: none rejects the whole file, an empty
  // text skips only this folder, and anything else adds a piece.
  if (folder.starts_with('_')) return std::nullopt;
  if ((folder.starts_with('(') && folder.ends_with(')')) || folder.starts_with('@')) return std::string();
  if (folder.size() > 2 && folder.front() == '[' && folder.back() == ']') {
    // "[[...slug]]" loses its outer brackets here, then the inner ones and the dots in the loops
    // below, and comes out as ":slug". "[...]" has no name left and counts as unroutable.
    std::string_view name = folder.substr(1, folder.size() - 2);
    while (name.starts_with('[') && name.ends_with(']') && name.size() >= 2) name = name.substr(1, name.size() - 2);
    while (name.starts_with('.')) name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    return ":" + std::string(name);
  }
  return std::string(folder);
}

std::optional<std::string> next_route_path(const std::vector<std::string_view>& folders) {
  std::string path;
  for (std::string_view folder : folders) {
    const auto piece = next_piece(folder);
    // A private folder at any depth makes everything below it unreachable, so there is no path at
    // all.
    if (!piece) return std::nullopt;
    if (piece->empty()) continue;
    path += '/';
    path += *piece;
  }
  // The folders "(shop)", "items" and "[id]" give "/items/:id". When every folder adds nothing,
  // the file answers the root.
  return path.empty() ? std::string("/") : path;
}

bool is_script_source_name(std::string_view name) {
  for (std::string_view ext : {".ts", ".js", ".mjs", ".tsx", ".jsx"})
    if (name.ends_with(ext)) return true;
  return false;
}

// An App Router handler ("app/…/route.ts") answers the methods it exports; a
// Pages Router API file ("pages/api/…") answers any method.
void next_file_routes(FileScan& scan) {
  static const Regex kExported(
      R"re(\bexport\s+(?:(?:async\s+)?function\s+|(?:const|let|var)\s+)(?P<m>GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS)\b)re",
      "next exported-handler regex well-formed");
  const std::vector<std::string_view> pieces = path_pieces(scan.found.file);
  if (pieces.empty() || !is_script_source_name(pieces.back())) return;
  const std::string_view name = pieces.back();
  // Stopping one short of the end keeps the file name from being taken for a folder and makes
  // `pieces[i + 1]` valid.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (pieces[i] == "app" && name.substr(0, name.find('.')) == "route") {
      // For "src/app/api/items/route.ts" `i` is 1, and the folders between "app" and the file
      // name, "api" and "items", give "/api/items".
      const auto path = next_route_path({pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, pieces.end() - 1});
      if (!path) return;
      // A route file without such an export adds nothing; one that exports GET and POST adds two
      // routes with the same path.
      each_code_match(kExported, scan, [&](const Regex::Match& m) {
        if (const auto method = parse_http_method(m.group(scan.text, 1))) scan.add("", method, *path);
      });
      return;
    }
    if (pieces[i] == "pages" && pieces[i + 1] == "api") {
      // Unlike in the App Router the file name is part of the path: "pages/api/users/[id].ts"
      // gives "/api/users/:id". The folder "api" is kept, since it is in the URL too.
      std::vector<std::string_view> folders(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, pieces.end());
      const std::string_view stem = name.substr(0, name.find('.'));
      folders.back() = stem;
      // An index file answers for its folder, so "pages/api/users/index.ts" gives "/api/users".
      // "api" is still in the list, so it never becomes empty.
      if (stem == "index") folders.pop_back();
      if (const auto path = next_route_path(folders)) scan.add("", std::nullopt, *path);
      return;
    }
  }
}

FileRoutes scan_file(std::string_view file, std::string_view text, SourceKind kind) {
  // Text and literal marks come from one call, which is what keeps their positions aligned for
  // every scan below.
  StrippedSource stripped = strip_comments_marking_literals(text, kind);
  FileScan scan{std::move(stripped.text), std::move(stripped.in_literal), FileRoutes{}};
  // Set before the scans, because next_file_routes takes its route from this path.
  scan.found.file = std::string(file);
  scan.found.kind = kind;
  switch (kind) {
    case SourceKind::Script:
      script_routes(scan);
      next_file_routes(scan);
      break;
    case SourceKind::Python:
      python_routes(scan);
      break;
    case SourceKind::Rust:
      rust_routes(scan);
      break;
    case SourceKind::Go:
      go_routes(scan);
      break;
    case SourceKind::Jvm:
      jvm_routes(scan);
      break;
  }
  // The explicit move is needed: a member of a local object would otherwise be copied on return.
  return std::move(scan.found);
}

}  // namespace

bool RouteList::add(BackendRoute route) {
  // The first of several equal routes wins and later ones are refused with false, so the file
  // named is the one added first. The key is built before the route is moved away.
  if (!keys_.insert(route_key(route.method, route.path)).second) return false;
  routes_.push_back(std::move(route));
  return true;
}

std::vector<BackendRoute> extract_backend_routes(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  collect_backend_files(root, files, 0);
  std::vector<FileRoutes> scanned;
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().native();
    const auto extension = file_extension(name);
    const auto kind = extension ? source_kind_for_extension(*extension) : std::nullopt;
    // Files of an unknown kind, and below those that cannot be read, are left out without failing
    // the whole extraction.
    if (!kind) continue;
    const auto text = read_source_file(file);
    if (!text) continue;
    scanned.push_back(scan_file(relative_source_path(file, root), *text, *kind));
  }
  // Resolved once, after every file is scanned, since a mount in one file can name a router whose
  // routes were found in another.
  return resolve_mounted_routes(scanned);
}

std::vector<BackendRoute> extract_routes_from_source(std::string_view file, std::string_view text, SourceKind kind) {
  // Takes the same way with a single record, so mounts can only be followed within this one text.
  return resolve_mounted_routes({scan_file(file, text, kind)});
}

void push_route(RouteList& list, std::string_view file, RouteMethod method, std::string_view path) {
  const std::string_view trimmed = text::trim(path);
  // A blank path records nothing. Surrounding blanks are removed before the duplicate test in
  // `add`, so " /a" and "/a" are one route.
  if (trimmed.empty()) return;
  list.add(BackendRoute{std::string(file), std::string(trimmed), method});
}

std::optional<RouteMethod> parse_route_method(std::string_view word) {
  const std::string lowered = text::to_lower_ascii(text::trim(word));
  // Three answers are possible: no value for a word that is no method, a value holding a method,
  // and a value that is itself empty for "all" or "any". `in_place` builds the last one; a plain
  // `return std::nullopt` would mean the first.
  if (lowered == "all" || lowered == "any") return std::optional<RouteMethod>(std::in_place, std::nullopt);
  if (const auto method = parse_http_method(lowered)) return RouteMethod(*method);
  return std::nullopt;
}

std::string join_route_path(std::string_view prefix, std::string_view path) {
  std::string joined;
  // Splitting both parts evens out the slashes: "/api/" with "/items/" gives "/api/items", and
  // "users" with ":id" gives "/users/:id". Two empty parts give "/".
  for (std::string_view part : {prefix, path}) {
    for_each_piece(part, "/", [&](std::string_view piece) {
      joined += '/';
      joined += piece;
    });
  }
  return joined.empty() ? "/" : joined;
}

namespace {

bool is_parameter_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The piece of an OpenAPI path a registered piece stands for: itself, a
// "{name}" parameter, nothing (""), or none when it is a regular expression.
std::optional<std::string> openapi_piece(std::string_view piece) {
  std::string_view name;
  if (piece.starts_with(':')) {
    name = piece.substr(1);
    std::size_t end = 0;
    while (end < name.size() && is_parameter_name_char(name[end])) ++end;
    // Whatever follows the name is dropped, so ":id" with a pattern in parentheses behind it still
    // becomes "{id}".
    name = name.substr(0, end);
  } else if (piece.size() >= 2 && ((piece.front() == '<' && piece.back() == '>') ||
                                   (piece.front() == '{' && piece.back() == '}'))) {
    name = piece.substr(1, piece.size() - 2);
    if (piece.front() == '<') {
      // Flask writes the converter first, so the name in "<int:id>" is what follows the last
      // colon. Braces have it the other way round: "{id:[0-9]+}" is cut at its first colon and
      // leaves "id".
      if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
    } else {
      // In Go's "{$}" the dollar marks the end of the path and is no parameter, so it adds
      // nothing; "{path...}" matches the rest of the path and keeps its name.
      if (name == "$") return std::string();
      if (name.ends_with("...")) name.remove_suffix(3);
      name = name.substr(0, name.find(':'));
    }
  } else {
    // Such characters in a plain piece point to a regular expression, which has no OpenAPI form.
    if (piece.find_first_of("^$()[]|\\+?{}<>") != std::string_view::npos) return std::nullopt;
    return std::string(piece);
  }
  name = text::trim(name);
  // An empty name, or one with other characters, is refused, so "{}" or "<a-b>" makes the whole
  // path unusable.
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_parameter_name_char)) return std::nullopt;
  return "{" + std::string(name) + "}";
}

}  // namespace

std::optional<std::string> openapi_path(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view piece = text::trim(path.substr(start, slash - start));
    // Moved on before the `continue` lines below, which would otherwise loop forever on the same
    // piece.
    start = slash + 1;
    if (piece.empty()) continue;
    const std::optional<std::string> written = openapi_piece(piece);
    // One piece that cannot be written rejects the path, since leaving it out would describe a
    // different route. "/items/<int:id>/" passes and gives "/items/{id}", without the last slash.
    if (!written) return std::nullopt;
    if (written->empty()) continue;
    out += '/';
    out += *written;
  }
  return out.empty() ? std::string("/") : out;
}

bool has_resource_segment(std::string_view path) {
  for (const PathSegment& segment : path_segments(path)) {
    const auto* literal = std::get_if<std::string>(&segment);
    // "/api/v1/items" counts because of "items", while "/api/v1" does not. A segment that is no
    // literal text gives a null pointer and is passed over.
    if (literal != nullptr && *literal != "api" && !is_version_segment(*literal)) return true;
  }
  return false;
}

bool is_version_segment(std::string_view piece) {
  // The size test comes first because front() needs a character; it also refuses a lone "v". "v1"
  // and "V10" pass, "v1beta" and "version" fail on a character that is no digit.
  if (piece.size() < 2 || (piece.front() != 'v' && piece.front() != 'V')) return false;
  return std::all_of(piece.begin() + 1, piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tolvar::contract
