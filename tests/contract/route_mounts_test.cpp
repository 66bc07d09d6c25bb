// Routes that answer under the prefixes of the objects that mount them,
// across the files of small real repositories.

#include "contract/route_mounts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/backend_routes.hpp"
#include "contract/fixture_repos.hpp"
#include "contract/strip_comments.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::contract {
namespace {

using test_support::TempDir;
using test_support::write_file;

// An empty method marks a route that is not tied to one HTTP verb. The pages/api cases expect it,
// since such a file exports one default handler and names no method.
constexpr RouteMethod kAnyRoute = std::nullopt;

// Arguments come in the order method, path, file, while BackendRoute is filled file first and
// method last. Path and file are both strings, so swapping them still compiles and only shows up
// as a failed comparison.
BackendRoute served(RouteMethod method, std::string path, std::string file) {
  return BackendRoute{std::move(file), std::move(path), method};
}

struct RepoFileText {
  const char* path;
  const char* text;
};

// Lays the given files out under a scratch root and extracts from that root alone, so each file
// must be on disk before the extraction starts. The return value is built while `dir` is still
// alive. File names in the results are relative to the root, which keeps the expectations
// independent of where the scratch directory lies.
std::vector<BackendRoute> routes_of(const std::vector<RepoFileText>& files) {
  TempDir dir;
  for (const RepoFileText& file : files) write_file(dir.path() / file.path, file.text);
  return extract_backend_routes(dir.path());
}

// An Express shop: the app mounts routers that live in their own files, by
// require and by import, one with middleware in front and one inline; the
// client calls routes the server lacks.
TEST(MountedRoutes, ExpressRoutersFromOtherFilesTakeTheirMountPrefixes) {
  // The mounts differ in shape on purpose: `requireLogin` stands between prefix and router,
  // `cartRouter` is a renamed member of an exported object, and the admin router is required right
  // inside the call. `app.use(express.json())` has no prefix and must add nothing.
  const auto routes = routes_of({
      {"server/index.js",
       "const express = require('express');\n"
       "const usersRouter = require('./routes/users');\n"
       "const { router: cartRouter } = require('./routes/cart.js');\n"
       "const app = express();\n"
       "app.use(express.json());\n"
       "app.get('/api/health', (req, res) => res.json({ ok: true }));\n"
       "app.get('/api/orders/:id', (req, res) => res.json({}));\n"
       "app.use('/api/users', requireLogin, usersRouter);\n"
       "app.use('/api/cart', cartRouter);\n"
       "app.use('/api/admin', require('./routes/admin'));\n"
       "app.listen(process.env.PORT || 3000);\n"},
      {"server/routes/users.js",
       "const router = require('express').Router();\n"
       "router.get('/', (req, res) => res.json([]));\n"
       "router.patch('/:id', (req, res) => res.json(req.body));\n"
       "module.exports = router;\n"},
      {"server/routes/cart.js",
       "const express = require('express');\n"
       "const router = express.Router();\n"
       "router.put('/:itemId', (req, res) => res.json(req.body));\n"
       "module.exports = { router };\n"},
      {"server/routes/admin.mjs", "import { Router } from 'express';\nconst adminRouter = Router();\n"
                                  "adminRouter.post('/reindex', h);\nexport default adminRouter;\n"},
      {"web/src/api.js", "export const wish = () => fetch('/api/wishlist', { method: 'POST' });\n"},
  });
  // Vectors compare element by element, so order is part of the contract: files come in path
  // order, with server/index.js ahead of server/routes/admin.mjs. A router's "/" adds no trailing
  // slash, so "/api/users" plus "/" is "/api/users". The fetch of /api/wishlist is a client call
  // and must not appear as a route.
  EXPECT_EQ(routes, (std::vector{served(HttpMethod::Get, "/api/health", "server/index.js"),
                                 served(HttpMethod::Get, "/api/orders/:id", "server/index.js"),
                                 served(HttpMethod::Post, "/api/admin/reindex", "server/routes/admin.mjs"),
                                 served(HttpMethod::Put, "/api/cart/:itemId", "server/routes/cart.js"),
                                 served(HttpMethod::Get, "/api/users", "server/routes/users.js"),
                                 served(HttpMethod::Patch, "/api/users/:id", "server/routes/users.js")}));
}

TEST(MountedRoutes, EsModuleImportsAndTypeScriptSourcesAreFollowed) {
  // Each import needs a different lookup. './routes/items.js' exists only as items.ts,
  // './routes/admin' has no extension, and './routes/orders' is a folder answered by its index.ts.
  // The names differ as well: `admin.router` goes through a namespace import, and `orders` is a
  // local alias for the exported `ordersRouter`.
  const auto routes = routes_of({
      {"src/app.ts",
       "import express from 'express';\nimport itemsRouter from './routes/items.js';\n"
       "import * as admin from './routes/admin';\nimport { ordersRouter as orders } from './routes/orders';\n"
       "const app = express();\napp.use('/api/items', itemsRouter);\napp.use('/api/admin', admin.router);\n"
       "app.use('/api/orders', orders);\n"},
      {"src/routes/items.ts", "const router = Router();\nrouter.get('/', h);\nexport default router;\n"},
      {"src/routes/admin.ts", "export const router = Router();\nrouter.delete('/cache', h);\n"},
      {"src/routes/orders/index.ts", "export const ordersRouter = Router();\nordersRouter.get('/:id', h);\n"},
  });
  // Routes are reported under the file that registers them, not under src/app.ts, which supplies
  // only the prefix. The default import is called `itemsRouter` while its own file says `router`,
  // so the link has to go through the export and not through equal names.
  EXPECT_EQ(routes, (std::vector{served(HttpMethod::Delete, "/api/admin/cache", "src/routes/admin.ts"),
                                 served(HttpMethod::Get, "/api/items", "src/routes/items.ts"),
                                 served(HttpMethod::Get, "/api/orders/:id", "src/routes/orders/index.ts")}));
}

// A FastAPI service: routers in a package, each with its own prefix, included
// with another prefix in front.
TEST(MountedRoutes, FastApiRoutersIncludedFromTheirModules) {
  // The three imports bind different things: `items` is a module reached by a relative import,
  // `users_router` is a renamed object, and `admin` is an alias for a dotted module path. The
  // docstring in items.py contains a decorator as plain text, so a search that ignores literals
  // would report a false POST route.
  const auto routes = routes_of({
      {"app/main.py",
       "from fastapi import FastAPI\n"
       "from .routers import items\n"
       "from app.routers.users import router as users_router\n"
       "import app.routers.admin as admin\n\n"
       "app = FastAPI()\n\n"
       "@app.get(\"/health\")\ndef health():\n    return {}\n\n"
       "app.include_router(items.router, prefix=\"/api/v1\")\n"
       "app.include_router(users_router, prefix=\"/api/v1\")\n"
       "app.include_router(admin.router)\n"},
      {"app/__init__.py", ""},
      {"app/routers/__init__.py", ""},
      {"app/routers/items.py",
       "from fastapi import APIRouter\n\nrouter = APIRouter(prefix=\"/items\", tags=[\"items\"])\n\n"
       "@router.get(\"/\")\ndef list_items():\n    \"\"\"Lists items. Not a route: @router.post(\"/docs\")\"\"\"\n"
       "    return []\n\n@router.get(\"/{item_id}\")\ndef one(item_id: int):\n    return {}\n"},
      {"app/routers/users.py",
       "from fastapi import APIRouter\nrouter = APIRouter(prefix=\"/users\")\n\n@router.post(\"\")\ndef create():\n"
       "    return {}\n"},
      {"app/routers/admin.py", "from fastapi import APIRouter\nrouter = APIRouter(prefix=\"/admin\")\n"
                               "@router.delete(\"/cache\")\ndef purge():\n    return None\n"},
  });
  // A full path is the include prefix, then the router's own prefix, then the decorator's path:
  // "/api/v1" + "/items" + "/{item_id}". Admin is included without a prefix and gives "/admin" +
  // "/cache". An empty decorator path and "/" both end at the bare prefix, as /api/v1/users and
  // /api/v1/items show.
  EXPECT_EQ(routes, (std::vector{served(HttpMethod::Get, "/health", "app/main.py"),
                                 served(HttpMethod::Delete, "/admin/cache", "app/routers/admin.py"),
                                 served(HttpMethod::Get, "/api/v1/items", "app/routers/items.py"),
                                 served(HttpMethod::Get, "/api/v1/items/{item_id}", "app/routers/items.py"),
                                 served(HttpMethod::Post, "/api/v1/users", "app/routers/users.py")}));
}

// Go 1.22 patterns name their method; a wildcard and the exact-match marker
// become an OpenAPI path. Text only: no Go toolchain is needed.
TEST(MountedRoutes, GoMethodPatterns) {
  // Two lines look like registrations but are not: the DELETE stands in a comment and the PUT
  // inside a Go string. Both must be missing from the result, which needs comments removed and
  // literals recognised before patterns are matched.
  const auto routes = routes_of({
      {"go.mod", "module example.com/shop\n\ngo 1.22\n"},
      {"main.go",
       "package main\n\nimport \"net/http\"\n\nfunc main() {\n"
       "\tmux := http.NewServeMux()\n"
       "\tmux.HandleFunc(\"GET /api/x/{id}\", getX)\n"
       "\tmux.HandleFunc(\"POST /api/x\", createX)\n"
       "\tmux.HandleFunc(\"GET /{$}\", home)\n"
       "\tmux.HandleFunc(\"GET /files/{path...}\", files)\n"
       "\t// mux.HandleFunc(\"DELETE /api/x/{id}\", deleteX)\n"
       "\tconst doc = \"mux.HandleFunc(\\\"PUT /api/doc\\\", h)\"\n"
       "\thttp.ListenAndServe(\":8080\", mux)\n}\n"},
  });
  // Within one file routes keep their order of registration: "/api/x/{id}" comes before "/api/x",
  // although sorting by path would reverse them. The paths still carry Go's own spelling here,
  // because the conversion is a separate step.
  ASSERT_EQ(routes, (std::vector{served(HttpMethod::Get, "/api/x/{id}", "main.go"),
                                 served(HttpMethod::Post, "/api/x", "main.go"), served(HttpMethod::Get, "/{$}", "main.go"),
                                 served(HttpMethod::Get, "/files/{path...}", "main.go")}));
  std::vector<std::string> paths;
  // A path that cannot be converted turns into "(none)", so it shows up in the comparison below in
  // its own position instead of an empty optional being dereferenced.
  for (const BackendRoute& r : routes) paths.push_back(openapi_path(r.path).value_or("(none)"));
  EXPECT_EQ(paths, (std::vector<std::string>{"/api/x/{id}", "/api/x", "/", "/files/{path}"}));
}

TEST(MountedRoutes, AMountThatCannotBeFollowedLeavesTheRoutesAsRegistered) {
  // The first mount names a package rather than a relative file, and the second names a file that
  // does not exist. Neither prefix may leak onto routes.js, which no mount refers to, so its route
  // stays "/loose" and not "/api/loose" or "/x/loose".
  const auto routes = routes_of({
      {"index.js", "app.use('/api', require('some-package'));\napp.use('/x', require('./missing'));\n"},
      {"routes.js", "router.get('/loose', h);\n"},
  });
  EXPECT_EQ(routes, (std::vector{served(HttpMethod::Get, "/loose", "routes.js")}));
}

TEST(FileRoutes, NextJsRouteHandlersAndApiPagesAnswerAtTheirFolders) {
  // Folders decide the path here. The group "(shop)" vanishes from it, "[...slug]" and "[id]"
  // become parameters, and a folder starting with an underscore yields no route. A method counts
  // only when exported, as a function or as a const, so the commented DELETE and the plain
  // function POST are left out. page.tsx exports GET but is not a route file.
  const auto routes = routes_of({
      {"src/app/(shop)/api/items/[...slug]/route.ts",
       "export const GET = async () => Response.json([]);\n// export async function DELETE() {}\n"},
      {"src/app/api/orders/[id]/route.ts",
       "export async function PATCH(req: Request) { return Response.json({}); }\nfunction POST() {}\n"},
      {"src/app/_lib/route.ts", "export async function GET() {}\n"},
      {"src/app/page.tsx", "export async function GET() {}\n"},
      {"pages/api/users/[id].ts", "export default function handler(req, res) { res.json({}); }\n"},
      {"pages/api/index.js", "export default (req, res) => res.end();\n"},
  });
  // Order follows the bytes of the file path: "pages" before "src", and "(" before "a" within
  // src/app. index.js stands for its folder, giving "/api".
  EXPECT_EQ(routes, (std::vector{served(kAnyRoute, "/api", "pages/api/index.js"),
                                 served(kAnyRoute, "/api/users/:id", "pages/api/users/[id].ts"),
                                 served(HttpMethod::Get, "/api/items/:slug", "src/app/(shop)/api/items/[...slug]/route.ts"),
                                 served(HttpMethod::Patch, "/api/orders/:id", "src/app/api/orders/[id]/route.ts")}));
}

TEST(OpenApiPath, ParametersOfEveryFrameworkAndWhatCannotBeSaid) {
  // Each spelling of a parameter is reduced to "{name}", dropping what OpenAPI braces cannot hold:
  // the optional mark, a regex, a converter before the name as in "<int:note_id>" or after it as
  // in "{id:int}". Slashes are normalised too, so "users/<pk>/" gains a leading one and loses the
  // trailing one. A regex route, a query string or a nameless "{}" gives no path at all rather
  // than a wrong one.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/users/:id", "/users/{id}"},
      {"/users/:id?", "/users/{id}"},
      {"/users/:id(\\d+)", "/users/{id}"},
      {"/notes/<int:note_id>", "/notes/{note_id}"},
      {"users/<pk>/", "/users/{pk}"},
      {"/files/{path...}", "/files/{path}"},
      {"/items/{id:int}", "/items/{id}"},
      {"/{$}", "/"},
      {"/", "/"},
      {"/api//todos/", "/api/todos"},
      {"/static/*", "/static/*"},
      {"^archive/(?P<year>[0-9]{4})/$", std::nullopt},
      {"/q?x=1", std::nullopt},
      {"/a/{}", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(openapi_path(path), expected) << path;
}

TEST(CallArguments, SplitsAtTopLevelCommasOutsideLiterals) {
  const std::string text = "use('/a, b', f(x, y), { k: [1, 2] }, 'c)', last )";
  const StrippedSource stripped = strip_comments_marking_literals(text, SourceKind::Script);
  // The 3 is the index of the opening parenthesis in "use(". The literal flags keep the comma in
  // '/a, b' from splitting and the parenthesis in 'c)' from ending the call. The results are
  // string views, so `stripped` must stay alive while they are compared.
  const auto args = call_arguments(stripped.text, stripped.in_literal, 3);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string_view>{"'/a, b'", "f(x, y)", "{ k: [1, 2] }", "'c)'", "last"}));
  // A call that is not closed before the text ends gives no list, whereas "f()" gives a list that
  // is present but empty. The flag vectors hold one entry per character: 8 for "use(a, b" and 3
  // for "f()".
  EXPECT_FALSE(call_arguments("use(a, b", std::vector<bool>(8, false), 3));
  EXPECT_EQ(call_arguments("f()", std::vector<bool>(3, false), 1), std::vector<std::string_view>{});
}

TEST(ParseRouterRef, NamesMembersAndModulesGivenInPlace) {
  EXPECT_EQ(parse_router_ref("usersRouter")->local, "usersRouter");
  const auto member = parse_router_ref(" items . router ");
  ASSERT_TRUE(member);
  EXPECT_EQ(member->local, "items");
  EXPECT_EQ(member->member, "router");
  // An empty call after a member is accepted and dropped, leaving "routes" as the member. A bare
  // call such as "cors()" is refused below, as is a member call with arguments.
  EXPECT_EQ(parse_router_ref("router.routes()")->member, "routes");
  const auto inline_module = parse_router_ref("require('./routes/admin').router");
  ASSERT_TRUE(inline_module);
  EXPECT_EQ(inline_module->module, "./routes/admin");
  EXPECT_EQ(inline_module->member, "router");
  // These are things that may stand in a mount call without naming a router. "a.b.c" is refused
  // because a reference has room for only one member after the local name.
  for (const char* not_a_router : {"cors()", "express.static('public')", "'/path'", "(req, res) => {}", "a.b.c", ""})
    EXPECT_FALSE(parse_router_ref(not_a_router)) << not_a_router;
}

TEST(StripCommentsMarking, LiteralsAreMarkedAndPythonTripleQuotesAreOneLiteral) {
  const std::string python = "x = '''a # b ' c'''  # gone\ny = \"q\"\n";
  const StrippedSource stripped = strip_comments_marking_literals(python, SourceKind::Python);
  EXPECT_EQ(stripped.text, "x = '''a # b ' c'''  \ny = \"q\"\n");
  // The flags run parallel to the stripped text, not to the input, so the removed "# gone" has no
  // entries. Code that indexes both with one position depends on equal sizes.
  ASSERT_EQ(stripped.in_literal.size(), stripped.text.size());
  std::string marks;
  for (bool inside : stripped.in_literal) marks += inside ? 'L' : '.';
  // Quotes belong to their literal. After the 4 characters of "x = " come 15 marked ones, three
  // quotes, nine characters and three quotes; the lone quote in the middle closes nothing. Then
  // follow 7 unmarked characters up to the second literal, which is 3 long with its quotes.
  EXPECT_EQ(marks, "....LLLLLLLLLLLLLLL.......LLL.");
  EXPECT_EQ(strip_comments(python, SourceKind::Python), stripped.text);
}

}  // namespace
}  // namespace tolvar::contract
