/*
 * Checks how HTTP routes are read out of web server source text, from small helper functions up to
 * whole repositories. Two tables drive the broad tests: one feeds snippets to
 * extract_routes_from_source, the other writes a fixture repository to a temporary folder and runs
 * extract_backend_routes over it. Both compare complete vectors, so the order of the expected
 * routes counts as much as their content. The other tests pin down single rules, such as dropping
 * repeats, reading method words, joining prefixes, reading only some files and finishing on very
 * long input. Tests share only constant tables, so they can run alone or in any order.
 */
#include "contract/backend_routes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/fixture_repos.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace tolvar::contract {
namespace {

namespace fx = test_support::fixtures;
using test_support::TempDir;
using test_support::write_file;

// The empty method stands for a route that is not tied to one method. Express `all` gives it, and
// so does a hapi route object with no method or with a list naming no known one. Flask differs: a
// route without `methods`, or with only an unknown one, is expected as GET, so a missing method
// cannot be mapped to this value for every framework.
constexpr RouteMethod kAny = std::nullopt;

// The parameters stand in another order than the fields of BackendRoute, which are file, path,
// method. The default file "f" is the name the snippet tests hand to the extractor, so table rows
// need to name a file only when a real tree is scanned.
BackendRoute route(RouteMethod method, std::string path, std::string file = "f") {
  return BackendRoute{std::move(file), std::move(path), method};
}

// One snippet with the routes it must give. The rows fill the fields by position, so a field
// inserted in the middle would shift the values of each row.
struct SourceCase {
  // Becomes the last part of the GoogleTest name, so it has to be unique within the table and made
  // of letters, digits and underscores.
  std::string name;
  // Selects the set of patterns that runs on the text. The same line can be a route under one kind
  // and nothing under another: `app.get('/a', h)` registers GET /a as Script but gives an empty
  // result as Python, where only the decorator form `@app.get` counts.
  SourceKind kind;
  // Snippets often mix real registrations with look-alikes in comments, docstrings and string
  // constants, which must give nothing. Paths are string literals themselves, so blanking out all
  // strings before matching would lose the real routes too: `app.get('/real', h)` has to survive
  // next to a constant that holds `app.get('/in-string', h)`.
  std::string text;
  // The order is the extractor's, which groups routes by form of registration and does not follow
  // the text throughout. In go_routers, `g.Options("/o", h)` is the last line, yet its route is
  // expected third, before those of mux.HandleFunc. In spring_controller the two method-level
  // @RequestMapping routes come before the @GetMapping one that stands above them.
  std::vector<BackendRoute> expected;  // file "f"
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SourceCase. Without it a failing row would be printed as the raw bytes of the struct instead of
// its name.
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

// Needs no set-up of its own; it only ties the row type to the test body below and to the
// instantiation after the table.
class RoutesFromSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(RoutesFromSource, GivesTheRegisteredRoutes) {
  EXPECT_EQ(extract_routes_from_source("f", GetParam().text, GetParam().kind), GetParam().expected);
}

// Mounted routers are resolved from the inside out. In express_mounted_routers, '/reindex' belongs
// to adminRouter, which is mounted at '/admin' on router, which is mounted at '/api/cart' on app,
// giving /api/cart/admin/reindex. Mounts that form a loop must stop once they return to the
// starting router: '/a' on aRouter gains '/y' from bRouter, then '/x' from aRouter, and ends as
// /x/y/a. In servers without a routing library, a prefix test counts as a route with one
// parameter, so `startsWith('/api/items/')` becomes /api/items/:id.
const std::vector<SourceCase> kSourceCases = {
    // JavaScript and TypeScript servers.
    {"express_route_not_client_calls",
     SourceKind::Script,
     "app.get('/users/:id', h);\naxios.get('/users/1');\nfetch('/users');\n// app.post('/old', h)\n",
     {route(HttpMethod::Get, "/users/:id")}},
    {"router_receivers",
     SourceKind::Script,
     "userRouter.post('/a', h); apiRoutes.delete('/b', h); myapp.get('/c', h); router.all('/x', h);\n"
     "router.get('/', h); $router.put('/d', h); fastify.options(\"/e\", h); server.head(`/f`, h);\n"
     "adminRoute . patch ( '/g' , h); app.GET('/h'); app.get(path); app.get('relative');",
     {route(HttpMethod::Post, "/a"), route(HttpMethod::Delete, "/b"), route(kAny, "/x"), route(HttpMethod::Get, "/"),
      route(HttpMethod::Put, "/d"), route(HttpMethod::Options, "/e"), route(HttpMethod::Head, "/f"),
      route(HttpMethod::Patch, "/g")}},
    {"path_ends_at_quote_or_space",
     SourceKind::Script,
     "app.get('/a/b c', h); app.post(\"/q?x=1\", h);",
     {route(HttpMethod::Get, "/a/b"), route(HttpMethod::Post, "/q?x=1")}},
    {"hapi_route_objects",
     SourceKind::Script,
     "server.route({ method: ['GET', 'POST'], path: '/a', handler });\n"
     "server.route({ path: '/b', handler });\n"
     "server.route({ method: 'DELETE', handler });\n"
     "server.route({ method: 'put', url: '/c' });\n"
     "server.route({ method: '*', path: '/d' });\n"
     "server.route({ method: ['FOO'], path: '/e' });\n",
     {route(HttpMethod::Get, "/a"), route(HttpMethod::Post, "/a"), route(kAny, "/b"), route(HttpMethod::Put, "/c"),
      route(kAny, "/d"), route(kAny, "/e")}},
    {"nest_controller_prefix",
     SourceKind::Script,
     "@Controller('users')\nexport class UsersController {\n  @Get(':id') one() {}\n  @Post() create() {}\n"
     "  @All('y') any() {}\n  @Get() list() {}\n}\n",
     {route(HttpMethod::Get, "/users/:id"), route(HttpMethod::Post, "/users"), route(kAny, "/users/y"),
      route(HttpMethod::Get, "/users")}},
    {"nest_empty_controller",
     SourceKind::Script,
     "@Controller()\nclass A { @Get('x') x() {} @Delete('/y/') y() {} }",
     {route(HttpMethod::Get, "/x"), route(HttpMethod::Delete, "/y")}},
    {"nest_first_controller_wins",
     SourceKind::Script,
     "@Controller('a') class A { @Get('x') x() {} }\n@Controller('b') class B { @Get('y') y() {} }",
     {route(HttpMethod::Get, "/a/x"), route(HttpMethod::Get, "/a/y")}},
    {"commented_out_registrations",
     SourceKind::Script,
     "/* app.get('/a', h); */\n// router.post('/b', h);\n<!-- app.put('/c') -->\nlet x = 1; // app.get('/d')",
     {}},
    {"registration_in_a_string_constant_is_no_route",
     SourceKind::Script,
     "const code = \"app.get('/in-string', h)\";\nconst doc = `router.post('/in-template', h)`;\napp.get('/real', h);",
     {route(HttpMethod::Get, "/real")}},
    {"same_registration_twice",
     SourceKind::Script,
     "app.get('/a', h);\napp.get('/a', other);\napp.post('/a', h);",
     {route(HttpMethod::Get, "/a"), route(HttpMethod::Post, "/a")}},
    // Python.
    {"python_docstrings_and_string_constants_register_nothing",
     SourceKind::Python,
     R"py(def f():
    """Example:

    @app.get("/from-docstring")
    """

EXAMPLE = '@app.post("/from-constant")'
'''@router.delete("/single-quoted-docstring") # it's "quoted"'''
@app.get("/real")
def real(): ...
)py",
     {route(HttpMethod::Get, "/real")}},
    {"fastapi_router_prefix_and_include_prefix",
     SourceKind::Python,
     R"py(app = FastAPI()
items = APIRouter(prefix="/items", tags=["items"])
admin: APIRouter = fastapi.APIRouter(prefix='/admin')

@items.get("")
def list_items(): ...
@items.get("/{item_id}")
def one(item_id: int): ...
@admin.delete("/cache")
def purge(): ...
@app.get("/health")
def health(): ...

app.include_router(items, prefix="/v1")
app.include_router(admin)
)py",
     {route(HttpMethod::Get, "/v1/items"), route(HttpMethod::Get, "/v1/items/{item_id}"),
      route(HttpMethod::Delete, "/admin/cache"), route(HttpMethod::Get, "/health")}},
    {"flask_blueprint_prefixes",
     SourceKind::Python,
     R"py(bp = Blueprint("notes", __name__, url_prefix="/notes")
@bp.route("/<int:note_id>", methods=["PUT"])
def put(note_id): ...
app.register_blueprint(bp, url_prefix="/api")
)py",
     // Flask: the prefix given at registration takes the blueprint's place.
     {route(HttpMethod::Put, "/api/<int:note_id>")}},
    {"express_mounted_routers",
     SourceKind::Script,
     "const app = express();\nconst router = express.Router();\nconst adminRouter = express.Router();\n"
     "router.get('/', list);\nrouter.put('/:itemId', put);\nadminRouter.post('/reindex', reindex);\n"
     "app.get('/api/health', ok);\n"
     "router.use('/admin', requireAdmin, adminRouter);\napp.use('/api/cart', auth, router);\n"
     "app.use(express.json());\n",
     {route(HttpMethod::Get, "/api/cart"), route(HttpMethod::Put, "/api/cart/:itemId"),
      route(HttpMethod::Post, "/api/cart/admin/reindex"), route(HttpMethod::Get, "/api/health")}},
    {"a_router_mounted_twice_answers_under_both",
     SourceKind::Script,
     "router.get('/x', h);\napp.use('/v1', router);\napp.use('/v2', router);\n",
     {route(HttpMethod::Get, "/v1/x"), route(HttpMethod::Get, "/v2/x")}},
    {"mount_cycles_end",
     SourceKind::Script,
     "aRouter.get('/a', h);\nbRouter.get('/b', h);\naRouter.use('/x', bRouter);\nbRouter.use('/y', aRouter);\n",
     {route(HttpMethod::Get, "/x/y/a"), route(HttpMethod::Get, "/y/x/b")}},
    {"koa_router_prefix",
     SourceKind::Script,
     "const router = new Router({ prefix: '/api/books' });\nrouter.get('/:id', h);\napp.use(router.routes());\n",
     {route(HttpMethod::Get, "/api/books/:id")}},
    {"fastify_register_prefix",
     SourceKind::Script,
     "fastify.get('/ping', h);\nfastify.register(require('./users'), { prefix: '/users' });\n",
     {route(HttpMethod::Get, "/ping")}},
    {"fastapi",
     SourceKind::Python,
     "@app.get('/items/{item_id}')\ndef read(item_id): ...\n@ router . delete (\"/items/{item_id}\")\n"
     "# @app.post('/commented')\n",
     {route(HttpMethod::Get, "/items/{item_id}"), route(HttpMethod::Delete, "/items/{item_id}")}},
    {"flask_methods",
     SourceKind::Python,
     "@bp.route('/x', methods=['GET', 'POST'])\n@bp.route('/y')\n@bp.route('/z', methods=['FOO'])\n"
     "@app.api_route(\"/w\", methods=[\"any\"])\n",
     {route(HttpMethod::Get, "/x"), route(HttpMethod::Post, "/x"), route(HttpMethod::Get, "/y"),
      route(HttpMethod::Get, "/z"), route(kAny, "/w")}},
    {"django_paths",
     SourceKind::Python,
     "urlpatterns = [path('users/<int:pk>/', view), re_path(r'^a/$', v), url(u\"legacy/\", v), path('', v)]",
     {route(kAny, "users/<int:pk>/"), route(kAny, "^a/$"), route(kAny, "legacy/")}},
    // Rust.
    {"axum_handlers",
     SourceKind::Rust,
     "let app = app.route(\"/users/:id\", get(show).delete(remove));\n"
     "let app = app.route(\"/any\", handler_service);\n",
     {route(HttpMethod::Get, "/users/:id"), route(HttpMethod::Delete, "/users/:id"), route(kAny, "/any")}},
    {"axum_chain_runs_to_the_semicolon",
     SourceKind::Rust,
     "let app = Router::new().route(\"/a\", get(a)).route(\"/b\", post(b));",
     {route(HttpMethod::Get, "/a"), route(HttpMethod::Post, "/a")}},
    {"actix_resource_and_attributes",
     SourceKind::Rust,
     "App::new().service(web::resource(\"/r\").route(web::post().to(h)));\n#[get(\"/p\")]\nasync fn p() {}\n"
     "#[ delete ( \"/q\" ) ]\n// #[put(\"/old\")]\n",
     {route(HttpMethod::Post, "/r"), route(HttpMethod::Get, "/p"), route(HttpMethod::Delete, "/q")}},
    // Go.
    {"go_routers",
     SourceKind::Go,
     "r.GET(\"/ping\", h)\ne.Any(\"/x\", h)\nmux.HandleFunc(\"POST /items/{id}\", h)\nmux.HandleFunc(\"/health\", h)\n"
     "mux.Handle(\"static/\", fs)\nmux.HandleFunc(\"GET  /spaced \", h)\nmux.HandleFunc(\"FETCH /odd\", h)\n"
     "g.Options(\"/o\", h)\n",
     {route(HttpMethod::Get, "/ping"), route(kAny, "/x"), route(HttpMethod::Options, "/o"),
      route(HttpMethod::Post, "/items/{id}"), route(kAny, "/health"), route(HttpMethod::Get, "/spaced")}},
    // Spring.
    {"spring_controller",
     SourceKind::Jvm,
     "@RequestMapping(\"/api/users\")\nclass C {\n@GetMapping(\"/{id}\") get() {}\n@PostMapping\ncreate() {}\n"
     "@RequestMapping(value = \"/search\", method = RequestMethod.GET) s() {}\n@RequestMapping(\"/all\") all() {}\n}\n",
     {route(HttpMethod::Get, "/api/users/search"), route(kAny, "/api/users/all"),
      route(HttpMethod::Get, "/api/users/{id}"), route(HttpMethod::Post, "/api/users")}},
    {"spring_mapping_forms",
     SourceKind::Jvm,
     "@PutMapping(value = \"/v\") a() {}\n@PatchMapping(path={\"/p\"}) b() {}\n@DeleteMapping d() {}\n"
     "@RequestMapping(path = \"/m\", method = RequestMethod.POST) m() {}\n@RequestMapping(method = RequestMethod.GET)\n",
     {route(HttpMethod::Post, "/m"), route(HttpMethod::Put, "/v"), route(HttpMethod::Patch, "/p"),
      route(HttpMethod::Delete, "/")}},
    // Servers without a routing library: plain comparisons of the path and method.
    {"node_http_comparisons",
     SourceKind::Script,
     "const url = new URL(req.url, 'http://x');\n"
     "if (url.pathname === '/api/items' && req.method === 'GET') return list(res);\n"
     "if (url.pathname === '/api/items' && req.method === \"POST\") return add(req, res);\n"
     "if ('DELETE' === req.method && url.pathname.startsWith('/api/items/')) return drop(req, res);\n"
     "if (req.url === '/') return page(res);\n"
     "if ('/api/health' == pathname) return ok(res);\n"
     "const note = \"url.pathname === '/api/in-a-string'\";\n"
     "// if (req.url === '/api/commented') {}\n",
     {route(HttpMethod::Get, "/api/items"), route(HttpMethod::Post, "/api/items"), route(kAny, "/"),
      route(kAny, "/api/health"), route(HttpMethod::Delete, "/api/items/:id")}},
    // A path tested by a regular expression anchored at "/": each group a parameter.
    {"node_http_regex_literals",
     SourceKind::Script,
     "if (req.method === 'GET' && /^\\/api\\/notes\\/(\\d+)$/.test(url)) return one(req, res);\n"
     "const hit = /^\\/api\\/notes\\/([^/]+)\\/?$/.exec(pathname);\n"
     "if (hit && req.method === 'DELETE') return drop(res, hit[1]);\n"
     "if (pathname.match(/^\\/api\\/health$/)) return ok(res);\n"
     "if (req.method === 'PUT' && /^\\/api\\/users\\/(\\d+)\\/notes\\/(\\d+)$/i.test(url)) return edit(res);\n",
     {route(HttpMethod::Get, "/api/notes/:id"), route(kAny, "/api/notes/:id"), route(kAny, "/api/health"),
      route(HttpMethod::Put, "/api/users/:id/notes/:id")}},
    // What is no plain path reads as no route: a wildcard, an alternative, an unanchored pattern, a
    // pattern in a comment or a string, a group that is not a whole segment.
    {"node_http_regex_literals_that_are_no_path",
     SourceKind::Script,
     "if (/^\\/api\\/.*$/.test(url)) return any(res);\n"
     "if (/^\\/api\\/(notes|tags)$/.test(url)) return two(res);\n"

     "if (/\\/api\\/loose$/.test(url)) return loose(res);\n"
     "// if (/^\\/api\\/commented$/.test(url)) {}\n"
     "const doc = '/^\\/api\\/in-a-string$/.test(url)';\n"
     "if (/^\\/api\\/v(\\d+)$/.test(url)) return version(res);\n",
     {}},
    {"node_http_switch_on_the_path",
     SourceKind::Script,
     "switch (url.pathname) {\n  case '/api/notes': return notes(req, res);\n  case \"/api/tags\": {\n"
     "    return tags(req, res);\n  }\n  default: return missing(res);\n}\nswitch (kind) { case '/not-a-path': }\n",
     {route(kAny, "/api/notes"), route(kAny, "/api/tags")}},
    {"python_standard_library_handler",
     SourceKind::Python,
     "class Handler(BaseHTTPRequestHandler):\n"
     "    def do_GET(self):\n"
     "        if self.path == '/api/notes':\n            return self.list()\n"
     "        parsed = urlparse(self.path)\n        if parsed.path == \"/api/health\":\n            return self.ok()\n"
     "    def do_PATCH(self):\n        if self.path.startswith('/api/notes/'):\n            return self.edit()\n"
     "    def do_POST(self):\n        if self.path == '/api/notes':\n            return self.add()\n"
     "        doc = \"self.path == '/api/in-a-string'\"\n",
     {route(HttpMethod::Get, "/api/notes"), route(HttpMethod::Get, "/api/health"),
      route(HttpMethod::Post, "/api/notes"), route(HttpMethod::Patch, "/api/notes/:id")}},
    // A handler that turns every other path away first still serves the one it guards.
    {"python_handler_guard_form",
     SourceKind::Python,
     "class Handler(BaseHTTPRequestHandler):\n"
     "    def do_POST(self):\n        path = self.path.split('?', 1)[0]\n"
     "        if path != '/api/notes':\n            return self.missing()\n        return self.add()\n",
     {route(HttpMethod::Post, "/api/notes")}},
    // The query string cut off in place, before the comparison.
    {"python_handler_path_without_its_query",
     SourceKind::Python,
     "class Handler(BaseHTTPRequestHandler):\n"
     "    def do_GET(self):\n        if self.path.split('?')[0] == '/api/notes':\n            return self.list()\n"
     "        if self.path.split(\"?\", 1) [0] == \"/api/health\":\n            return self.ok()\n",
     {route(HttpMethod::Get, "/api/notes"), route(HttpMethod::Get, "/api/health")}},
    // A path matched by a pattern, inline or compiled once under a name, each group a parameter; a
    // pattern no handler matches with, a `search` not anchored at "/", a wildcard and a pattern in a
    // string route nothing.
    {"python_handler_regex_paths",
     SourceKind::Python,
     "NOTE_PATH = re.compile(r\"^/api/notes/(\\d+)$\")\n"
     "UNUSED = re.compile(r'^/api/unused/(\\d+)$')\n"
     "class Handler(BaseHTTPRequestHandler):\n"
     "    def do_GET(self):\n        one = NOTE_PATH.match(self.path)\n        if one:\n            return self.one()\n"
     "        if re.fullmatch(r'/api/users/(?P<user>[^/]+)/notes', path):\n            return self.mine()\n"
     "        if re.search(r'/api/loose/(\\d+)', path):\n            return self.loose()\n"
     "        if re.match(r'^/api/.*$', path):\n            return self.any()\n"
     "        doc = \"re.match(r'^/api/in-a-string$', path)\"\n"
     "    def do_DELETE(self):\n        hit = NOTE_PATH.fullmatch(path)\n"
     "        if re.search(\"^/api/tags/(\\\\d+)/?$\", path):\n            return self.untag()\n",
     {route(HttpMethod::Get, "/api/users/:id/notes"), route(HttpMethod::Delete, "/api/tags/:id"),
      route(HttpMethod::Get, "/api/notes/:id"), route(HttpMethod::Delete, "/api/notes/:id")}},
    // A function the handlers hand over to routes for each handler that calls it, and only for those;
    // one no handler calls routes nothing, wherever it stands.
    {"python_handler_helpers",
     SourceKind::Python,
     "class Handler(BaseHTTPRequestHandler):\n"
     "    def _note(self):\n        one = NOTE.match(self.path)\n        return one and int(one.group(1))\n"
     "    def do_GET(self):\n        if self.path == '/api/notes':\n            return self.list()\n"
     "        return self.one(self._note())\n"
     "    def do_DELETE(self):\n        return self.drop(self._note())\n"
     "    def do_POST(self):\n        return self._dispatch()\n"
     "    def _dispatch(self):\n        if self.path == '/api/notes':\n            return self.add()\n"
     "    def _unused(self):\n        if self.path == '/api/unused':\n            return self.nothing()\n"
     "NOTE = re.compile(r'^/api/notes/(\\d+)$')\n",
     {route(HttpMethod::Get, "/api/notes"), route(HttpMethod::Post, "/api/notes"),
      route(HttpMethod::Get, "/api/notes/:id"), route(HttpMethod::Delete, "/api/notes/:id")}},
    // The path compared inline where a method or a call gives it: `self._path()` in a guard, an
    // equality, a prefix, the literal first, `urlparse(...).path`, a `*_path` name. A comparison in a
    // log message, a comment or a docstring, a name that merely ends in "path" and a helper no
    // handler calls route nothing.
    {"python_handler_inline_path_calls",
     SourceKind::Python,
     "class Handler(BaseHTTPRequestHandler):\n"
     "    def _path(self):\n        return self.path.split('?', 1)[0]\n"
     "    def do_POST(self):\n        if self._path() != \"/api/notes\":\n            return self.missing()\n"
     "        self.log_message(\"self._path() != '/api/logged'\")\n"
     "        return self.add()\n"
     "    def do_GET(self):\n        \"\"\"if self._path() == '/api/docstring':\"\"\"\n"
     "        # if self._path() == '/api/commented':\n"
     "        if self._path() == '/api/notes':\n            return self.list()\n"
     "        if '/api/health' == self.clean_path():\n            return self.ok()\n"
     "        if urlparse(self.path).path == '/api/parsed':\n            return self.parsed()\n"
     "        if filepath == '/etc/hosts':\n            return self.hosts()\n"
     "        if \"/api/quoted\" == 'self._path()':\n            return self.quoted()\n"
     "    def do_PUT(self):\n        request_path = strip_query(self.path)\n"
     "        if request_path == '/api/tags':\n            return self.tag()\n"
     "        if self.path_only().startswith('/api/notes/'):\n            return self.edit()\n"
     "    def _unused(self):\n        if self._path() == '/api/unused':\n            return self.nothing()\n",
     {route(HttpMethod::Post, "/api/notes"), route(HttpMethod::Get, "/api/notes"),
      route(HttpMethod::Get, "/api/parsed"), route(HttpMethod::Put, "/api/tags"),
      route(HttpMethod::Get, "/api/health"), route(HttpMethod::Put, "/api/notes/:id")}},
    {"python_path_tests_outside_a_handler_route_nothing",
     SourceKind::Python,
     "def check(path):\n    return path == '/api/x'\n",
     {}},
    // A kind runs only its own patterns.
    {"python_ignores_script_forms", SourceKind::Python, "app.get('/a', h)\nr.GET(\"/b\", h)\n", {}},
    {"go_ignores_spring", SourceKind::Go, "@GetMapping(\"/a\")\n", {}},
};

// A row can be run alone by its full name, for example
// Cases/RoutesFromSource.GivesTheRegisteredRoutes/koa_router_prefix. The lambda supplies that last
// part; without it the rows would carry only their index, which shifts when a row is inserted.
INSTANTIATE_TEST_SUITE_P(Cases, RoutesFromSource, ::testing::ValuesIn(kSourceCases),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// A plain test beside the parameterized ones, because its texts are computed rather than written
// out. The two do not clash over the fixture: GoogleTest registers the table rows under
// Cases/RoutesFromSource, while this one stays under RoutesFromSource.
TEST(RoutesFromSource, AxumVerbBeyondTheHandlerWindowIsNotSeen) {
  // The handler text starts at the first "x"; "get(" ends at its 240th character or after it.
  const std::string within = "x.route(\"/w\", " + std::string(235, 'x') + " get(h));";
  // One more filler character than above moves the verb over the edge. With 235 of them and the
  // space, "get(" takes up characters 237 to 240 of the handler text; with 236 it ends at
  // character 241 and is no longer read as a whole.
  const std::string beyond = "x.route(\"/b\", " + std::string(236, 'x') + " get(h));";
  EXPECT_EQ(extract_routes_from_source("f", within, SourceKind::Rust), (std::vector{route(HttpMethod::Get, "/w")}));
  // A verb that is out of reach costs only the method. The path is still reported, open to any
  // method, just like a handler that names no verb at all.
  EXPECT_EQ(extract_routes_from_source("f", beyond, SourceKind::Rust), (std::vector{route(kAny, "/b")}));
}

// A repeat is decided by method and path together, and the file plays no part. The first entry
// pushed therefore keeps its file name.
TEST(PushRoute, TrimsAndDropsEmptyPathsAndRepeats) {
  // One list takes all the calls, since a repeat can only be noticed against the routes already
  // collected in it.
  RouteList list;
  push_route(list, "a.js", HttpMethod::Get, "  /x \t");
  // Equal to the first entry once that one has lost its surrounding blanks, so trimming has to
  // come before the comparison.
  push_route(list, "a.js", HttpMethod::Get, "/x");
  // Kept although "/x" is already listed: an empty method is a value of its own and is not covered
  // by the GET entry.
  push_route(list, "b.js", kAny, "/x");
  // Dropped even though a.js has no such entry yet, because b.js has already given the same method
  // and path.
  push_route(list, "a.js", kAny, "/x");
  // U+3000 is the ideographic space. Trimming has to know Unicode blanks, not only the ASCII ones,
  // for this path to become empty and be dropped like the next one.
  push_route(list, "a.js", HttpMethod::Post, "\u3000");
  push_route(list, "a.js", HttpMethod::Post, "");
  // Paths are compared with their case, so "/X" is a further route beside "/x".
  push_route(list, "a.js", HttpMethod::Get, "/X");
  // Seven pushes leave three routes, in the order they were first seen. The extra parentheses are
  // needed because the preprocessor would otherwise split the braced list at its commas into
  // several macro arguments.
  EXPECT_EQ(list.routes(), (std::vector{route(HttpMethod::Get, "/x", "a.js"), route(kAny, "/x", "b.js"),
                                        route(HttpMethod::Get, "/X", "a.js")}));
}

// Words are matched whole, without regard to case or to blanks around them. "GET/POST" is
// therefore no method rather than the first of two.
TEST(ParseRouteMethod, MethodAnyOrNothing) {
  struct Case {
    std::string word;
    // Two levels of optional carry three outcomes. An empty outer value means the word was not
    // understood, an outer value holding an empty RouteMethod means any method, and otherwise the
    // inner value is the method itself.
    std::optional<RouteMethod> expected;
  };
  // The RouteMethod(...) wrapper fills the outer optional even around kAny, so "all" is expected
  // to be understood, while a bare std::nullopt leaves the outer one empty, as for "foo". The two
  // compare as different, which is what tells the rows apart.
  const std::vector<Case> cases = {
      {"get", RouteMethod(HttpMethod::Get)},         {" Post ", RouteMethod(HttpMethod::Post)},
      {"DELETE", RouteMethod(HttpMethod::Delete)},   {"options", RouteMethod(HttpMethod::Options)},
      {"head", RouteMethod(HttpMethod::Head)},       {"all", RouteMethod(kAny)},
      {"ANY", RouteMethod(kAny)},                    {"\tAll\n", RouteMethod(kAny)},
      {"", std::nullopt},                            {"foo", std::nullopt},
      {"GET/POST", std::nullopt},                    {"*", std::nullopt},
  };
  // The quotes make an empty word, or one with blanks around it, visible in the failure message.
  for (const Case& c : cases) EXPECT_EQ(parse_route_method(c.word), c.expected) << '"' << c.word << '"';
}

// The result starts with a slash, has single slashes between its pieces and ends without one,
// except for the bare root. Callers may thus pass a prefix or a path with or without its own
// slashes.
TEST(JoinRoutePath, JoinsThePiecesOfPrefixAndPath) {
  struct Case {
    std::string prefix;
    std::string path;
    std::string joined;
  };
  // In the row "a//b" and "c/", the pieces are a, b and c; the empty ones between or after slashes
  // fall away, leaving /a/b/c. With no pieces at all the answer is "/", not an empty string. Case
  // is kept, and so are blanks: " sp " stays padded here, whereas push_route trims the ends of a
  // whole path.
  const std::vector<Case> cases = {
      {"users", "/:id", "/users/:id"}, {"/api/", "/", "/api"},      {"", "", "/"},
      {"/", "", "/"},                  {"a//b", "c/", "/a/b/c"},    {"", "x", "/x"},
      {"/Api", "{Id}", "/Api/{Id}"},   {" sp ", "x", "/ sp /x"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_route_path(c.prefix, c.path), c.joined) << c.prefix << " + " << c.path;
}

// One literal segment that names something is enough for true. "/api/v2/orders/:id" passes through
// "orders" alone, as its other three segments are the api word, a version and a parameter.
TEST(HasResourceSegment, OnlyLiteralsOtherThanApiAndVersionsCount) {
  // "/v" counts because a version needs at least one digit after the letter, so a lone v is an
  // ordinary name. "users" shows that no leading slash is required, and in "/items?x=1" the name
  // stands before the query.
  for (const char* path : {"/api/v1/users", "/v1beta/x", "/v", "/a", "/api/v2/orders/:id", "/items?x=1", "users"}) {
    EXPECT_TRUE(has_resource_segment(path)) << path;
  }
  // None of these has a naming segment left. The api word and versions are recognised in either
  // case, and a parameter may be written as :id, {id}, *rest or <id>. The query and the fragment
  // do not count as path, so "/api?users" and "/api#users" both come down to "api".
  for (const char* path : {"/", "", "/api", "/API/V2", "/api/v1/:id", "/api/{id}", "/api/*rest", "/v10/<id>",
                           "/api?users", "/api#users"}) {
    EXPECT_FALSE(has_resource_segment(path)) << path;
  }
}

// The letter may be of either case and the digits may have leading zeros or be several, but the
// whole segment has to fit.
TEST(IsVersionSegment, VAndDigitsOnly) {
  for (const char* piece : {"v1", "V2", "v10", "v007"}) EXPECT_TRUE(is_version_segment(piece)) << piece;
  // The digits must be ASCII: U+0661 is a digit in Unicode, the Arabic-Indic one, yet it makes no
  // version. "v1beta" and "vv1" rule out a match on just the start or the end of the segment.
  for (const char* piece : {"v", "", "1", "v1beta", "vv1", "v-1", "v\u0661", "api"}) {
    EXPECT_FALSE(is_version_segment(piece)) << piece;
  }
}

// Dropping repeats works across the whole tree, not file by file, so which file a shared route is
// credited to depends on the order of the walk. That order has to be the same on each run for the
// result to be stable.
TEST(ExtractBackendRoutes, FirstFileInWalkOrderKeepsARepeatedRoute) {
  TempDir tmp;
  // Written first but expected last, so the result cannot simply follow the order in which the
  // files were created.
  write_file(tmp.path() / "b_routes.js", "app.get('/shared', h);\napp.get('/b-only', h);\n");
  write_file(tmp.path() / "a_routes.ts", "router.get('/shared', h);\n");
  // Its GET /shared repeats the one from a_routes.ts and is dropped, although the framework and
  // the language differ. POST /shared has another method and stays.
  write_file(tmp.path() / "api" / "main.py", "@app.get('/shared')\n@app.post('/shared')\n");
  // This file and the next two hold text that would be a route in a file that is read. The .md and
  // .vue files are left out by their extension, and bundle.js by its folder dist, since .js files
  // elsewhere in the tree are read.
  write_file(tmp.path() / "notes.md", "app.get('/docs-only', h)\n");
  write_file(tmp.path() / "page.vue", "app.get('/vue-only', h)\n");
  write_file(tmp.path() / "dist" / "bundle.js", "app.get('/built', h)\n");
  // The text before the filler is 20 characters long, so the file exceeds the limit by 20 bytes.
  // Its route stands at the very start, which means that reading only up to the limit would still
  // report it; the file has to be left out as a whole.
  write_file(tmp.path() / "huge.js", "app.get('/huge', h);" + std::string(MAX_SOURCE_FILE_BYTES, ' '));
  // A lone 0xE9 byte before a line break is not valid UTF-8. The file gives nothing, even though
  // the bad byte sits in a comment after a registration written in plain ASCII.
  write_file(tmp.path() / "latin1.js", "app.get('/latin1', h); // caf\xe9\n");
  // Files appear by path relative to the root with forward slashes, sorted by name: a_routes.ts,
  // then the folder api, then b_routes.js.
  EXPECT_EQ(extract_backend_routes(tmp.path()),
            (std::vector{route(HttpMethod::Get, "/shared", "a_routes.ts"), route(HttpMethod::Post, "/shared", "api/main.py"),
                         route(HttpMethod::Get, "/b-only", "b_routes.js")}));
}

// A root that does not exist is an ordinary empty result and not an error; an exception here would
// fail the test.
TEST(ExtractBackendRoutes, EmptyOrMissingRootGivesNothing) {
  TempDir tmp;
  EXPECT_TRUE(extract_backend_routes(tmp.path()).empty());
  EXPECT_TRUE(extract_backend_routes(tmp.path() / "missing").empty());
}

// Each text repeats a fragment that starts a pattern, often without ever closing it, up to nearly
// the size limit. A matcher that rescans the rest of the text from each start would take quadratic
// time or worse on such input.
TEST(ExtractBackendRoutes, HostileTextsFinishWithTheirRoutes) {
  // Has to be a named object so that it lives until the end of the test; a temporary would be
  // destroyed on this very line.
  const test_support::Watchdog watchdog;
  // The text is head once, unit over and over, then tail once. Head and tail let a row open or
  // close the construct that the repeated unit keeps extending.
  struct Case {
    SourceKind kind;
    std::string head;
    std::string unit;
    std::string tail;
    std::vector<BackendRoute> expected;
  };
  // The expected routes show that the long input is really read and not given up on. Thousands of
  // `web::resource("/a")` collapse into one route, and a receiver name made of a long run of "a$"
  // still counts because it ends in "Router". Constructs that never close, such as the bare
  // `.route({` objects, give nothing.
  const std::vector<Case> cases = {
      {SourceKind::Script, "", ".route({ path: '/a', ", "", {}},
      {SourceKind::Script, ".route({ path: '/a', ", "method:[", "}", {route(kAny, "/a")}},
      {SourceKind::Script, "", "a$", "Router.get('/x')", {route(HttpMethod::Get, "/x")}},
      {SourceKind::Script, "", "@Get(", "", {route(HttpMethod::Get, "/")}},
      {SourceKind::Jvm, "", "@RequestMapping(\"/a\" ", "", {}},
      {SourceKind::Python, "", "@bp.route('/a', methods=[", ")", {route(HttpMethod::Get, "/a")}},
      {SourceKind::Rust, "", "web::resource(\"/a\")", "", {route(kAny, "/a")}},
      {SourceKind::Go, "", "mux.HandleFunc(\"", "", {}},
  };
  for (const Case& c : cases) {
    // The loop below stops early enough for one more unit and the tail, so the text stays under
    // the limit. With a limit of 100, a unit of 10 and a tail of 5, units are added while the size
    // is under 85, which ends at 90, and the tail makes 95. The unit must not be empty, or the
    // loop would never end, and unit and tail together must be shorter than the limit, because the
    // unsigned subtraction would wrap around.
    std::string text = c.head;
    while (text.size() < MAX_SOURCE_FILE_BYTES - c.unit.size() - c.tail.size()) text += c.unit;
    text += c.tail;
    // The unit identifies the row in the message, since the head is empty in all rows but one.
    EXPECT_EQ(extract_routes_from_source("f", text, c.kind), c.expected) << c.unit;
  }
}

// The counterpart of SourceCase for a whole tree: the input is a set of files and the kind of each
// source follows from the tree itself.
struct RepoCase {
  std::string name;
  // A function pointer instead of the files themselves, so a fixture is built only when its test
  // runs and not while the table is initialised. A lambda fits as well, provided it captures
  // nothing, as in the "empty" row.
  fx::Files (*files)();
  std::vector<BackendRoute> expected;
};

void PrintTo(const RepoCase& c, std::ostream* out) { *out << c.name; }

class BackendRoutesOfRepository : public ::testing::TestWithParam<RepoCase> {};

// Runs the full path from files on disk to routes, including the choice of files, which the
// snippet tests bypass by passing text and kind directly.
TEST_P(BackendRoutesOfRepository, EqualTheRegisteredRoutes) {
  TempDir tmp;
  // The scanned root is a folder inside the temporary one. The expected file names are relative to
  // it, so they read "app.py" and not "repo/app.py".
  const auto root = tmp.path() / "repo";
  fx::make_git_repo(root, GetParam().files());
  EXPECT_EQ(extract_backend_routes(root), GetParam().expected);
}

const std::vector<RepoCase> kRepoCases = {
    {"express_vite_react",
     fx::express_vite_react,
     // The routers are mounted under "/api".
     {route(HttpMethod::Get, "/api/health", "server/index.js"), route(HttpMethod::Get, "/api/todos", "server/index.js"),
      route(HttpMethod::Post, "/api/todos", "server/index.js"), route(HttpMethod::Put, "/api/todos/:id", "server/index.js"),
      route(HttpMethod::Delete, "/api/todos/:id", "server/index.js"),
      route(HttpMethod::Patch, "/api/users/:id", "server/index.js"), route(kAny, "/api/echo", "server/index.js")}},
    // A route handler file answers at its folder's path, for the methods it exports.
    {"nextjs_app",
     fx::nextjs_app,
     {route(HttpMethod::Get, "/api/posts", "app/api/posts/route.ts"),
      route(HttpMethod::Post, "/api/posts", "app/api/posts/route.ts")}},
    {"fastapi",
     fx::fastapi_app,
     // APIRouter(prefix="/items"), included by the app.
     {route(HttpMethod::Get, "/health", "app/main.py"), route(HttpMethod::Get, "/items", "app/main.py"),
      route(HttpMethod::Post, "/items", "app/main.py"), route(HttpMethod::Put, "/items/{item_id}", "app/main.py"),
      route(HttpMethod::Delete, "/items/{item_id}", "app/main.py"), route(HttpMethod::Get, "/legacy", "app/main.py"),
      route(HttpMethod::Post, "/legacy", "app/main.py")}},
    {"flask",
     fx::flask_app,
     // The blueprint's url_prefix="/notes".
     {route(HttpMethod::Get, "/ping", "app.py"), route(HttpMethod::Get, "/", "app.py"),
      route(HttpMethod::Get, "/notes", "app.py"), route(HttpMethod::Post, "/notes", "app.py"),
      route(HttpMethod::Put, "/notes/<int:note_id>", "app.py"),
      route(HttpMethod::Delete, "/notes/<int:note_id>", "app.py")}},
    {"django",
     fx::django_app,
     {route(kAny, "<int:pk>/", "blog/urls.py"), route(kAny, "admin/", "mysite/urls.py"),
      route(kAny, "blog/", "mysite/urls.py"), route(kAny, "^archive/(?P<year>[0-9]{4})/$", "mysite/urls.py")}},
    {"axum",
     fx::axum_app,
     {route(HttpMethod::Get, "/health", "src/main.rs"), route(HttpMethod::Get, "/users/:id", "src/main.rs"),
      route(HttpMethod::Delete, "/users/:id", "src/main.rs"), route(HttpMethod::Post, "/users", "src/main.rs")}},
    {"actix_web",
     fx::actix_app,
     {route(HttpMethod::Get, "/items", "src/main.rs"), route(HttpMethod::Post, "/items", "src/main.rs"),
      route(HttpMethod::Get, "/hello/{name}", "src/main.rs"), route(HttpMethod::Post, "/echo", "src/main.rs")}},
    {"gin",
     fx::gin_app,
     // api := r.Group("/api")
     {route(HttpMethod::Get, "/ping", "main.go"), route(HttpMethod::Post, "/api/users", "main.go"),
      route(kAny, "/api/proxy", "main.go")}},
    {"chi",
     fx::chi_app,
     // r.Route("/articles", func(r chi.Router) { … })
     {route(HttpMethod::Get, "/", "main.go"), route(HttpMethod::Get, "/articles/{articleID}", "main.go"),
      route(HttpMethod::Put, "/articles/{articleID}", "main.go"), route(kAny, "/static/*", "main.go")}},
    {"net_http",
     fx::net_http_app,
     {route(HttpMethod::Get, "/items/{id}", "cmd/server/main.go"), route(HttpMethod::Post, "/items", "cmd/server/main.go"),
      route(kAny, "/health", "cmd/server/main.go"), route(kAny, "/legacy", "cmd/server/main.go")}},
    {"spring_java",
     fx::spring_java_app,
     {route(HttpMethod::Get, "/api/users/search", "src/main/java/com/example/users/UserController.java"),
      route(HttpMethod::Get, "/api/users/{id}", "src/main/java/com/example/users/UserController.java"),
      route(HttpMethod::Post, "/api/users", "src/main/java/com/example/users/UserController.java"),
      route(HttpMethod::Delete, "/api/users/{id}", "src/main/java/com/example/users/UserController.java")}},
    {"spring_kotlin",
     fx::spring_kotlin_app,
     {route(HttpMethod::Get, "/orders", "src/main/kotlin/com/example/orders/OrderController.kt"),
      route(HttpMethod::Get, "/orders/{id}", "src/main/kotlin/com/example/orders/OrderController.kt"),
      route(HttpMethod::Post, "/orders", "src/main/kotlin/com/example/orders/OrderController.kt"),
      route(HttpMethod::Patch, "/orders/{id}", "src/main/kotlin/com/example/orders/OrderController.kt")}},
    {"deno",
     fx::deno_app,
     {route(HttpMethod::Get, "/", "main.ts"), route(HttpMethod::Get, "/books/:id", "main.ts"),
      route(HttpMethod::Post, "/books", "main.ts")}},
    {"split_backend_frontend",
     fx::split_backend_frontend,
     {route(HttpMethod::Get, "/api/products", "src/backend/server.mjs"),
      route(HttpMethod::Post, "/api/products", "src/backend/server.mjs"),
      route(HttpMethod::Put, "/api/products/:id", "src/backend/server.mjs"),
      route(HttpMethod::Patch, "/api/products/:id", "src/backend/server.mjs"),
      route(kAny, "/api/anything", "src/backend/server.mjs")}},
    {"empty", [] { return fx::Files{}; }, {}},
};

// Gives names such as Frameworks/BackendRoutesOfRepository.EqualTheRegisteredRoutes/django, so the
// row names here must also be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Frameworks, BackendRoutesOfRepository, ::testing::ValuesIn(kRepoCases),
                         [](const ::testing::TestParamInfo<RepoCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvar::contract
