#pragma once

// Where a registered route really answers. A route is registered on an
// object (an Express or Koa router, a FastAPI APIRouter, a Flask blueprint,
// a gin group) that is itself mounted under a prefix, perhaps from another
// file: `app.use('/api/users', usersRouter)` with the router required from
// `./routes/users`, `app.include_router(items.router, prefix="/v1")` with
// `APIRouter(prefix="/items")` in `routers/items.py`. What each file says is
// gathered as `FileRoutes`; `resolve_mounted_routes` follows the mounts and
// imports across the files and gives every route its full path. Text only:
// nothing is imported or run, and a mount that cannot be followed leaves its
// routes as they were registered.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/backend_routes.hpp"
#include "contract/source_walk.hpp"

namespace tolvar::contract {

// One registration as written, before any mount prefix is known.
struct RawRoute {
  std::string receiver;  // the object it is registered on; empty when it has none that can be mounted
  RouteMethod method;
  std::string path;  // as registered (a prefix of its own scope already joined); may be empty under a prefix
};

// What names a mounted router: a name of this file (`usersRouter`,
// `items.router`, `router.routes()`), or a module given in place
// (`require('./routes/users')`).
struct RouterRef {
  std::string local;   // first name of the expression; empty for a module given in place
  std::string member;  // the name after its first ".", if any
  std::string module;  // the specifier of a module given in place
};

struct Mount {
  std::string parent;  // the object that mounts
  std::string prefix;  // may be empty
  RouterRef child;
  // The prefix takes the place of the child's own (Flask's
  // `register_blueprint(bp, url_prefix=…)`) instead of going in front of it.
  bool replaces_own_prefix = false;
};

// A name this file takes from a module.
struct ImportBinding {
  std::string local;   // the name in this file
  std::string module;  // the specifier as written: "./routes/users", ".routers", "app.api"
  std::string name;    // the name taken from it; empty for the module itself or its default export
};

struct OwnPrefix {
  std::string receiver;
  std::string prefix;  // `APIRouter(prefix=…)`, `Blueprint(url_prefix=…)`, `new Router({prefix})`
};

struct FileRoutes {
  std::string file;  // relative to the root, "/" separators
  SourceKind kind = SourceKind::Script;
  std::vector<RawRoute> routes;  // in the order the patterns found them
  std::vector<OwnPrefix> own_prefixes;
  std::vector<Mount> mounts;
  std::vector<ImportBinding> imports;
  std::optional<std::string> default_export;  // `module.exports = x`, `export default x`
};

// Every route of every file with the prefixes of the objects that mount it
// joined in front (each mount a route's object has gives it one path), in
// file order and, within a file, in registration order; a (method, path)
// pair is kept from its first file. An object mounted nowhere keeps its own
// prefix alone; a route with neither keeps its path as registered.
std::vector<BackendRoute> resolve_mounted_routes(const std::vector<FileRoutes>& files);

// The arguments of the call whose "(" stands at `open` in `text`, split at
// the commas that are not nested in brackets or inside a literal, each
// trimmed; none when the call is not closed within `max_bytes`.
// `in_literal` marks the literal bytes of `text` (see strip_comments).
std::optional<std::vector<std::string_view>> call_arguments(std::string_view text, const std::vector<bool>& in_literal,
                                                            std::size_t open, std::size_t max_bytes = 4000);

// A router expression: `name`, `name.member`, `name.member()`, or
// `require('spec')` (perhaps followed by `.member`); none for anything else.
std::optional<RouterRef> parse_router_ref(std::string_view argument);

// The text inside one pair of quotes ('…', "…" or `…`) that is the whole
// argument; none otherwise.
std::optional<std::string_view> quoted_argument(std::string_view argument);

}  // namespace tolvar::contract
