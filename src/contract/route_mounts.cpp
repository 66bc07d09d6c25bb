/*
 * Turns routes registered on mounted routers into full paths, using a graph that links each router
 * to the objects that mount it. `resolve_mounted_routes` builds a `MountGraph`, whose constructor
 * indexes the files by path and then resolves each mount's child, through imports where needed, to
 * a file and an object name. For each route it then asks for its receiver's prefixes, found by
 * climbing from child to parent and joining on the way back down. The functions after it read
 * source text instead: they split a call into arguments and parse a router expression into a
 * `RouterRef`, and share no state with the graph.
 */
#include "contract/route_mounts.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/text.hpp"

namespace tolvar::contract {
namespace {

// How deep a chain of mounts is followed, and how many paths one object may
// get: enough for any real router tree, and a bound on a hostile one.
constexpr int kMaxMountDepth = 12;
constexpr std::size_t kMaxPrefixesPerRouter = 16;

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// The leading name of `text` (letters, digits, "_", "$"), possibly empty.
std::string_view leading_name(std::string_view text) {
  if (text.empty() || !is_name_start(text.front())) return {};
  std::size_t end = 1;
  while (end < text.size() && is_name_char(text[end])) ++end;
  return text.substr(0, end);
}

// "a/./b/../c" as "a/c"; none when it climbs above its start.
std::optional<std::string> normal_relative_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The last piece has no slash after it: `min` turns npos into the size, and `start` then becomes
  // size + 1, which ends the loop.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view piece = path.substr(start, slash - start);
    start = slash + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // Nothing is left to pop, so the path leaves the root: "routes/../../x" pops "routes" and
      // fails on the second "..".
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(piece);
  }
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// "routes/users.js" gives "routes"; a file at the root, such as "app.js", gives an empty view.
std::string_view directory_of(std::string_view file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : file.substr(0, slash);
}

// An empty side adds no slash, so a module beside a root file comes out as "items" and not
// "/items", which would match no indexed path.
std::string joined(std::string_view dir, std::string_view rest) {
  if (dir.empty()) return std::string(rest);
  if (rest.empty()) return std::string(dir);
  return std::string(dir) + "/" + std::string(rest);
}

// A router: one object of one file.
struct RouterKey {
  // Index into the `FileRoutes` vector. Two files may both call their object `router`, so a name
  // identifies one only together with its file.
  std::size_t file = 0;
  std::string name;
  bool operator<(const RouterKey& other) const {
    return file != other.file ? file < other.file : name < other.name;
  }
};

// One mount as seen from the mounted child, which is the key it is stored under in `parents_`.
struct Edge {
  RouterKey parent;
  std::string prefix;
  bool replaces_own_prefix = false;
};

class MountGraph {
 public:
  explicit MountGraph(const std::vector<FileRoutes>& files) : files_(files) {
    for (std::size_t i = 0; i < files_.size(); ++i) index_.emplace(files_[i].file, i);
    // Needs the finished index: a mount in the first file may name a module that comes later in
    // the vector.
    for (std::size_t i = 0; i < files_.size(); ++i) link_file(i);
  }

  // The full prefixes of `router`, in mount order.
  std::vector<std::string> prefixes(const RouterKey& router) {
    // Holds the routers on the current climb only, not all those visited, so that a router reached
    // by two separate branches still counts for both.
    std::set<RouterKey> on_the_way;
    return prefixes(router, 0, on_the_way);
  }

 private:
  const FileRoutes& file(std::size_t i) const { return files_[i]; }

  std::string own_prefix(const RouterKey& router) const {
    for (const OwnPrefix& own : file(router.file).own_prefixes)
      if (own.receiver == router.name) return own.prefix;
    return {};
  }

  // A name counts as a router when the file registers a route on it, gives it a prefix or mounts
  // something on it. A name that is merely mounted does not count, which lets `resolve` go on to
  // look it up among the imports.
  bool is_router(std::size_t i, std::string_view name) const {
    if (name.empty()) return false;
    const FileRoutes& f = file(i);
    return std::any_of(f.routes.begin(), f.routes.end(), [&](const RawRoute& r) { return r.receiver == name; }) ||
           std::any_of(f.own_prefixes.begin(), f.own_prefixes.end(),
                       [&](const OwnPrefix& p) { return p.receiver == name; }) ||
           std::any_of(f.mounts.begin(), f.mounts.end(), [&](const Mount& m) { return m.parent == name; });
  }

  // The routers of a file that nothing in the same file mounts: what the
  // file offers when it is mounted as a whole.
  std::vector<RouterKey> top_routers(std::size_t i) const {
    const FileRoutes& f = file(i);
    std::set<std::string> mounted_here;
    for (const Mount& m : f.mounts)
      if (m.child.module.empty() && is_router(i, m.child.local)) mounted_here.insert(m.child.local);
    std::vector<RouterKey> out;
    std::set<std::string> seen;
    // Skips nameless receivers, routers mounted in this same file and repeats. If `app` mounts a
    // local `users`, only `app` is offered: `users` is reached through it, and offering both would
    // give its routes a second path without the prefix of `app`.
    const auto offer = [&](const std::string& name) {
      if (name.empty() || mounted_here.contains(name) || !seen.insert(name).second) return;
      out.push_back(RouterKey{i, name});
    };
    for (const RawRoute& r : f.routes) offer(r.receiver);
    for (const Mount& m : f.mounts) offer(m.parent);
    return out;
  }

  // What module file `i` exports under `name` (empty: its default export).
  std::vector<RouterKey> exported(std::size_t i, std::string_view name) const {
    // Goes from the most to the least specific: the named object, then the default export, then
    // the top routers. A name that is no router in the file is not an error but falls through, so
    // a single mount may end up linked to several routers.
    if (!name.empty() && is_router(i, name)) return {RouterKey{i, std::string(name)}};
    const FileRoutes& f = file(i);
    if (f.default_export && is_router(i, *f.default_export)) return {RouterKey{i, *f.default_export}};
    return top_routers(i);
  }

  std::optional<std::size_t> file_at(const std::string& path) const {
    const auto found = index_.find(path);
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }

  std::optional<std::size_t> script_module(std::size_t from, std::string_view spec) const {
    if (!spec.starts_with('.')) return std::nullopt;  // a package, not a file of the project
    // The specifier is relative to the importing file: "../routes/users" in "api/app.js" becomes
    // "api/../routes/users" and then "routes/users".
    const auto base = normal_relative_path(joined(directory_of(file(from).file), spec));
    if (!base) return std::nullopt;
    // The order decides between files that share a stem: the exact path first, then the added
    // extensions, then the folder's index file. For "./users" a "users.js" wins over a "users.ts".
    std::vector<std::string> candidates = {*base};
    for (const char* ext : {".js", ".ts", ".mjs", ".cjs", ".jsx", ".tsx"}) candidates.push_back(*base + ext);
    for (const char* index : {"/index.js", "/index.ts", "/index.mjs", "/index.cjs"}) candidates.push_back(*base + index);
    // TypeScript sources are imported under the name of their compiled output.
    for (const auto& [js, ts] : {std::pair{".js", ".ts"}, std::pair{".mjs", ".mts"}, std::pair{".jsx", ".tsx"}}) {
      // "./users.js" finds "users.ts" here, but only when no candidate before it exists.
      if (std::string_view(*base).ends_with(js))
        candidates.push_back(base->substr(0, base->size() - std::string_view(js).size()) + ts);
    }
    for (const std::string& candidate : candidates)
      if (const auto found = file_at(candidate)) return found;
    return std::nullopt;
  }

  std::optional<std::size_t> python_module(std::size_t from, std::string_view spec) const {
    std::size_t dots = 0;
    while (dots < spec.size() && spec[dots] == '.') ++dots;
    std::string rest(spec.substr(dots));
    std::replace(rest.begin(), rest.end(), '.', '/');
    std::vector<std::string> bases;
    if (dots > 0) {
      std::string dir(directory_of(file(from).file));
      // One dot means the file's own folder and each further dot climbs one level, hence the start
      // at 1. In "app/api/main.py", "..routers.items" goes from "app/api" up to "app" and tries
      // "app/routers/items.py", then "app/routers/items/__init__.py".
      for (std::size_t up = 1; up < dots; ++up) {
        // Already at the root with a level still to climb.
        if (dir.empty()) return std::nullopt;
        dir = std::string(directory_of(dir));
      }
      bases.push_back(joined(dir, rest));
    } else {
      if (rest.empty()) return std::nullopt;
      bases.push_back(rest);
      // Started from the file's own folder, a module beside it is importable by its bare name.
      bases.push_back(joined(directory_of(file(from).file), rest));
    }
    for (const std::string& base : bases) {
      for (const std::string& candidate : {base + ".py", joined(base, "__init__.py")})
        if (const auto found = file_at(candidate)) return found;
    }
    if (dots == 0) {
      // A source layout ("src/app/…") puts the package below the root.
      for (const std::string& tail : {"/" + rest + ".py", "/" + rest + "/__init__.py"}) {
        // The slash at the front of `tail` keeps the match on whole components: "/app/api.py" fits
        // "src/app/api.py" but not "src/myapp/api.py". If several files fit, the first in input
        // order is taken.
        for (std::size_t i = 0; i < files_.size(); ++i)
          if (std::string_view(file(i).file).ends_with(tail)) return i;
      }
    }
    return std::nullopt;
  }

  std::optional<std::size_t> module_file(std::size_t from, std::string_view spec) const {
    // Kinds other than Python take the script rules, where a specifier that does not start with
    // "." resolves to nothing.
    return file(from).kind == SourceKind::Python ? python_module(from, spec) : script_module(from, spec);
  }

  std::vector<RouterKey> resolve(std::size_t i, const RouterRef& ref) const {
    if (!ref.module.empty()) {
      const auto target = module_file(i, ref.module);
      return target ? exported(*target, ref.member) : std::vector<RouterKey>{};
    }
    // An object of this file goes before an import of the same name. The member is ignored here,
    // so `router.routes()` means `router` itself.
    if (is_router(i, ref.local)) return {RouterKey{i, ref.local}};
    const FileRoutes& f = file(i);
    const auto binding = std::find_if(f.imports.begin(), f.imports.end(),
                                      [&](const ImportBinding& b) { return b.local == ref.local; });
    if (binding == f.imports.end()) return {};
    if (f.kind == SourceKind::Python && !binding->name.empty()) {
      // `from pkg import items` may name a module of the package.
      const std::string dotted = binding->module.ends_with('.') ? binding->module + binding->name
                                                                 : binding->module + "." + binding->name;
      // For `from app.routers import items` this tries "app.routers.items", and for `from . import
      // items` it tries ".items", without a second dot that would climb a folder. The mounted
      // `items.router` then asks that module for `router`. If there is no such module, `items` is
      // looked for as an object inside the package.
      if (const auto sub = module_file(i, dotted)) return exported(*sub, ref.member);
    }
    const auto target = module_file(i, binding->module);
    if (!target) return {};
    // A whole module (`import * as admin`, `import app.api as api`) gives
    // the member named after it; a name taken from a module gives itself.
    return exported(*target, binding->name.empty() ? ref.member : binding->name);
  }

  void link_file(std::size_t i) {
    for (const Mount& mount : file(i).mounts) {
      for (RouterKey& child : resolve(i, mount.child)) {
        RouterKey parent{i, mount.parent};
        // A router mounted on itself would be its own parent and add nothing but a cycle.
        if (child.file == parent.file && child.name == parent.name) continue;
        parents_[child].push_back(Edge{std::move(parent), mount.prefix, mount.replaces_own_prefix});
      }
    }
  }

  std::vector<std::string> prefixes(const RouterKey& router, int depth, std::set<RouterKey>& on_the_way) {
    const std::string own = own_prefix(router);
    const auto edges = parents_.find(router);
    // The climb stops at a router that nothing mounts, at the depth limit, or at one already on
    // the way, which is a cycle; each yields the router's own prefix. The insertion comes last in
    // the condition, so an early return leaves no entry behind that would need erasing.
    if (edges == parents_.end() || depth >= kMaxMountDepth || !on_the_way.insert(router).second) return {own};
    std::vector<std::string> out;
    for (const Edge& edge : edges->second) {
      for (const std::string& above : prefixes(edge.parent, depth + 1, on_the_way)) {
        std::string full = above;
        // With "/api" above, a mount prefix "/v1" and an own prefix "/items", the result is
        // "/api/v1/items"; when the mount replaces the own prefix, it is "/api/v1".
        const std::string_view own_part = edge.replaces_own_prefix ? std::string_view() : std::string_view(own);
        for (std::string_view piece : {std::string_view(edge.prefix), own_part}) {
          if (!piece.empty()) full = join_route_path(full, piece);
        }
        // Mounts that lead to the same path count once, and new paths past the cap are dropped, so
        // the earliest mounts win.
        if (std::find(out.begin(), out.end(), full) == out.end() && out.size() < kMaxPrefixesPerRouter)
          out.push_back(std::move(full));
      }
    }
    // Taken off again so that a sibling branch may pass through this router without being mistaken
    // for a cycle.
    on_the_way.erase(router);
    if (out.empty()) out.push_back(own);
    return out;
  }

  // A reference, not a copy: the vector must outlive the graph and stay unchanged, since `index_`
  // and the keys hold positions in it.
  const std::vector<FileRoutes>& files_;
  std::unordered_map<std::string, std::size_t> index_;
  std::map<RouterKey, std::vector<Edge>> parents_;
};

std::string dedupe_key(const RouteMethod& method, std::string_view path) {
  // The method takes exactly one character in front of the path, with "*" for any method. A route
  // for any method and one for a single method on the same path therefore have different keys and
  // are both kept.
  std::string key(1, method ? static_cast<char>('0' + static_cast<int>(*method)) : '*');
  key += path;
  return key;
}

}  // namespace

std::vector<BackendRoute> resolve_mounted_routes(const std::vector<FileRoutes>& files) {
  MountGraph graph(files);
  std::vector<BackendRoute> out;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Keyed by receiver name alone, so it has to start empty for each file.
    std::map<std::string, std::vector<std::string>> cache;
    for (const RawRoute& raw : files[i].routes) {
      // A route without a receiver gets one empty prefix, so the loop below still runs once and
      // keeps its path.
      std::vector<std::string> prefixes = {std::string()};
      if (!raw.receiver.empty()) {
        auto found = cache.find(raw.receiver);
        if (found == cache.end()) found = cache.emplace(raw.receiver, graph.prefixes(RouterKey{i, raw.receiver})).first;
        prefixes = found->second;
      }
      for (const std::string& prefix : prefixes) {
        // Without a prefix the path stays exactly as registered.
        std::string path = prefix.empty() ? std::string(text::trim(raw.path)) : join_route_path(prefix, raw.path);
        // Nothing is left when the registered path is blank and no prefix applies; such a route is
        // dropped.
        if (path.empty()) continue;
        if (!seen.insert(dedupe_key(raw.method, path)).second) continue;
        out.push_back(BackendRoute{files[i].file, std::move(path), raw.method});
      }
    }
  }
  return out;
}

std::optional<std::vector<std::string_view>> call_arguments(std::string_view text, const std::vector<bool>& in_literal,
                                                            std::size_t open, std::size_t max_bytes) {
  if (open >= text.size() || text[open] != '(') return std::nullopt;
  std::vector<std::string_view> args;
  // One counter serves all three kinds of bracket; only a comma or ")" at depth 0 belongs to the
  // call itself. "(a, [b, c])" gives "a" and "[b, c]".
  int depth = 0;
  std::size_t piece_start = open + 1;
  const std::size_t limit = std::min(text.size(), open + max_bytes);
  for (std::size_t at = open + 1; at < limit; ++at) {
    // Brackets and commas inside a string must not count; positions past the end of `in_literal`
    // are taken as code.
    if (at < in_literal.size() && in_literal[at]) continue;
    const char c = text[at];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ')') {
      if (depth == 0) {
        const std::string_view last = text::trim(text.substr(piece_start, at - piece_start));
        // "()" gives an empty list rather than one empty argument, while "(a,)" gives "a" and an
        // empty second one.
        if (!last.empty() || !args.empty()) args.push_back(last);
        return args;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      args.push_back(text::trim(text.substr(piece_start, at - piece_start)));
      piece_start = at + 1;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> quoted_argument(std::string_view argument) {
  if (argument.size() < 2) return std::nullopt;
  const char quote = argument.front();
  if ((quote != '\'' && quote != '"' && quote != '`') || argument.back() != quote) return std::nullopt;
  const std::string_view inside = argument.substr(1, argument.size() - 2);
  // Refuses expressions that merely start and end with a quote, such as `'a' + 'b'`. An escaped
  // quote of the same kind is refused too, but an empty pair of quotes gives an empty view, not
  // none.
  if (inside.find(quote) != std::string_view::npos) return std::nullopt;
  return inside;
}

std::optional<RouterRef> parse_router_ref(std::string_view argument) {
  std::string_view rest = text::trim(argument);
  RouterRef ref;
  // "require('./routes/users').router" gives the module "./routes/users" and the member "router",
  // with `local` left empty; `resolve` tells the two forms apart by whether `module` is empty.
  if (rest.starts_with("require")) {
    std::string_view call = text::trim(rest.substr(7));
    if (!call.starts_with('(')) return std::nullopt;
    const std::size_t close = call.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    const auto spec = quoted_argument(text::trim(call.substr(1, close - 1)));
    if (!spec || spec->empty()) return std::nullopt;
    ref.module = std::string(*spec);
    rest = text::trim(call.substr(close + 1));
  } else {
    const std::string_view name = leading_name(rest);
    if (name.empty()) return std::nullopt;
    ref.local = std::string(name);
    rest = text::trim(rest.substr(name.size()));
  }
  if (rest.starts_with('.')) {
    rest = text::trim(rest.substr(1));
    const std::string_view member = leading_name(rest);
    if (member.empty()) return std::nullopt;
    ref.member = std::string(member);
    rest = text::trim(rest.substr(member.size()));
    // Only an empty call is accepted after the member: `router.routes()` passes,
    // `router.routes(x)` does not.
    if (rest.starts_with('(')) {
      rest = text::trim(rest.substr(1));
      if (!rest.starts_with(')')) return std::nullopt;
      rest = text::trim(rest.substr(1));
    }
  }
  // Whatever remains means a larger expression, such as `a.b.c` or `makeRouter()`, which names no
  // object that could be looked up.
  if (!rest.empty()) return std::nullopt;
  return ref;
}

}  // namespace tolvar::contract
