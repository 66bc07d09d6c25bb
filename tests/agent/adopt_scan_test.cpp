#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/adopt/adopted_contract.hpp"
#include "agent/adopt/brief.hpp"
#include "agent/adopt/scan.hpp"
#include "agent/adopt/source_index.hpp"
#include "agent/adopt_fixtures.hpp"
#include "contract/openapi_read.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::adopt {
namespace {

namespace fs = std::filesystem;
using contract::HttpMethod;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kNoManifest =
    "no recognised manifest (Cargo.toml / package.json / pyproject.toml / go.mod / deno.json) — stack detection "
    "skipped; commands will be empty";
constexpr const char* kNoSource = "no indexable source files found — project-source index skipped";
constexpr const char* kNoRoutes = "no served backend routes found in source — adopted contract baseline is empty";

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome run(const std::string& command) {
  Outcome out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.output.append(buffer, n);
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::vector<std::string> command_lines(const AdoptReport& r) {
  std::vector<std::string> out;
  for (const DetectedCommand& c : r.commands) out.push_back(c.name + ": " + c.command);
  return out;
}

bool timefmt_like(const std::string& s) {
  static const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (shape[i] == 'd' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != shape[i]) return false;
  return true;
}

// Each scan runs with a PATH that holds no uv, and the default file limit.
class AdoptScan : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv path{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"};
  ScopedEnv limit{"TOLVAR_ADOPT_MAX_FILES", nullptr};

  fs::path repo(const std::string& name, const std::vector<fixtures::RepoFile>& files) {
    const fs::path root = dir.path() / name;
    fixtures::make_repo(root, files);
    return root;
  }
};

TEST(AdoptContract, OperationIdsFromMethodAndPath) {
  struct Case {
    HttpMethod method;
    const char* path;
    const char* id;
  };
  for (const Case& c : {Case{HttpMethod::Get, "/api/users/:id", "getApiUsersId"},
                        Case{HttpMethod::Post, "/api/orders/by_date", "postApiOrdersByDate"},
                        Case{HttpMethod::Get, "/", "get"},
                        Case{HttpMethod::Get, "/api/users/:param/posts", "getApiUsersParamPosts"},
                        Case{HttpMethod::Delete, "/api/v2/user-list/::x", "deleteApiV2UserListX"},
                        Case{HttpMethod::Options, "/a.b/c%20d/é", "optionsABC20d"},
                        Case{HttpMethod::Head, "/api/{id}/", "headApiId"}})
    EXPECT_EQ(derived_operation_id(c.method, c.path), c.id) << c.path;
}

TEST(AdoptContract, EndpointsAreTheServedRoutesInOpenApiForm) {
  using contract::BackendRoute;
  const std::vector<BackendRoute> routes = {
      {"server/a.js", "/api/user-list", HttpMethod::Get},
      {"server/b.js", "/api/user_list", HttpMethod::Get},
      {"server/b.js", "/api/items/:id", HttpMethod::Put},
      {"server/b.js", "/api/echo", std::nullopt},
      {"urls.py", "^archive/(?P<year>[0-9]{4})/$", std::nullopt},  // no OpenAPI path can say it
      {"server/c.js", "/api/items/{id}", HttpMethod::Put},          // the same route, written otherwise
  };
  const contract::ApiSpec spec = adopted_contract(routes);
  EXPECT_EQ(spec.title, "Adopted API (reverse-derived from existing source)");
  ASSERT_EQ(spec.endpoints.size(), 4u);
  EXPECT_EQ(spec.endpoints[0].operation_id, "getApiUserList");
  EXPECT_EQ(spec.endpoints[1].operation_id, "getApiUserList_2");
  EXPECT_EQ(spec.endpoints[1].path, "/api/user_list");
  EXPECT_EQ(spec.endpoints[2].method, HttpMethod::Put);
  EXPECT_EQ(spec.endpoints[2].path, "/api/items/{id}");
  EXPECT_EQ(spec.endpoints[2].operation_id, "putApiItemsId");
  EXPECT_EQ(spec.endpoints[2].description, "Served route in server/b.js");
  EXPECT_TRUE(spec.endpoints[2].request.empty());
  EXPECT_EQ(spec.endpoints[2].auth, contract::AuthScheme::None);
  EXPECT_EQ(spec.endpoints[3].method, HttpMethod::Get);
  EXPECT_EQ(spec.endpoints[3].description, "Served route in server/b.js (answers any method)");
}

TEST(AdoptContract, CallsNoServedRouteAnswersAreGaps) {
  using contract::BackendRoute;
  using contract::FrontendCall;
  const std::vector<BackendRoute> routes = {
      {"server.js", "/api/orders/:id", HttpMethod::Get},
      {"server.js", "/api/echo", std::nullopt},
  };
  const std::vector<FrontendCall> calls = {
      {"web/a.js", "/api/orders/:param", true, HttpMethod::Get},
      {"web/a.js", "/api/orders/:param", true, HttpMethod::Delete},  // the path is served, not this method
      {"web/b.js", "/api/echo", true, HttpMethod::Post},
      {"web/b.js", "/api/wishlist", true, HttpMethod::Post},
      {"web/c.js", "/api/wishlist", true, HttpMethod::Post},  // the same call again
      {"web/c.js", "/api/search", false, HttpMethod::Get},
  };
  EXPECT_EQ(unserved_calls(calls, routes),
            (std::vector<std::string>{"DELETE /api/orders/:param (web/a.js)", "POST /api/wishlist (web/b.js)",
                                      "ANY /api/search (web/c.js)"}));
}

TEST_F(AdoptScan, EmptyDirectory) {
  const fs::path root = dir.path() / "empty";
  fs::create_directories(root);
  const AdoptReport r = adopt_project(root);
  EXPECT_EQ(r.mode, "brownfield");
  EXPECT_EQ(r.stack, "none");
  EXPECT_TRUE(r.commands.empty());
  EXPECT_EQ(r.dev_server, "");
  EXPECT_EQ(r.notes, (std::vector<std::string>{kNoManifest, kNoSource, kNoRoutes}));
  EXPECT_EQ(r.artifacts, (std::vector<std::string>{"TOLVAR.md", ".tolvar/adopt.json"}));
  EXPECT_EQ(read_file(root / "TOLVAR.md"), brownfield_brief_text(r));
  EXPECT_FALSE(fs::exists(root / ".tolvar" / "contracts"));
  EXPECT_FALSE(fs::exists(root / ".tolvar" / "project-source-index"));
  const std::optional<AdoptReport> stored = load_adopt_report(root);
  ASSERT_TRUE(stored);
  AdoptReport expected = r;
  expected.artifacts.pop_back();  // the stored record never lists itself
  EXPECT_EQ(*stored, expected);
}

// The whole record and brief of a full-stack fixture, the time masked.
TEST_F(AdoptScan, ExpressWithViteReactRecordAndBriefGolden) {
  const fs::path root = repo("shop", fixtures::express_vite_react());
  const AdoptReport r = adopt_project(root);

  const std::optional<knowledge::Bm25Index> index = load_source_index(root);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->chunks.size(), r.indexed_chunks);
  std::vector<std::string> indexed_paths;
  for (const knowledge::Chunk& c : index->chunks)
    if (indexed_paths.empty() || indexed_paths.back() != c.meta.path) indexed_paths.push_back(c.meta.path);
  EXPECT_EQ(indexed_paths, (std::vector<std::string>{"package-lock.json", "package.json", "server.js", "src/App.tsx",
                                                     "src/main.tsx", "tsconfig.json"}));

  std::string stored = read_file(root / ".tolvar" / "adopt.json");
  const std::size_t at = stored.find("\"adopted_at\": \"");
  ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(timefmt_like(stored.substr(at + 15, 20))) << stored;
  stored.replace(at + 15, 20, "<time>");
  EXPECT_EQ(stored, "{\n"
                    "  \"mode\": \"brownfield\",\n"
                    "  \"adopted_at\": \"<time>\",\n"
                    "  \"stack\": \"node\",\n"
                    "  \"dev_server\": \"Vite dev server\",\n"
                    "  \"commands\": [\n"
                    "    {\n      \"name\": \"install\",\n      \"command\": \"npm ci --no-audit --no-fund --loglevel=error\"\n    },\n"
                    "    {\n      \"name\": \"lint\",\n      \"command\": \"npm run lint\"\n    },\n"
                    "    {\n      \"name\": \"typecheck\",\n      \"command\": \"tsc --noEmit\"\n    },\n"
                    "    {\n      \"name\": \"test\",\n      \"command\": \"npm run test\"\n    },\n"
                    "    {\n      \"name\": \"build\",\n      \"command\": \"npm run build\"\n    }\n"
                    "  ],\n"
                    "  \"api_endpoints\": 2,\n"
                    "  \"indexed_files\": 6,\n"
                    "  \"indexed_chunks\": " + std::to_string(index->chunks.size()) + ",\n"
                    "  \"artifacts\": [\n"
                    "    \".tolvar/project-source-index/source.bin\",\n"
                    "    \".tolvar/contracts/openapi.json\",\n"
                    "    \".tolvar/contracts/openapi.yaml\",\n"
                    "    \"TOLVAR.md\"\n"
                    "  ],\n"
                    "  \"notes\": [],\n"
                    "  \"api_gaps\": [\n"
                    "    \"DELETE /api/items/:param (src/App.tsx)\",\n"
                    "    \"GET /api/profile (src/App.tsx)\"\n"
                    "  ]\n"
                    "}");
  EXPECT_EQ(r.artifacts.back(), ".tolvar/adopt.json");

  EXPECT_EQ(read_file(root / "TOLVAR.md"),
            "# TOLVAR.md — brownfield boundary brief\n\n"
            "This is an **existing** project adopted by Tolvar. Work **incrementally**: change the smallest surface "
            "that satisfies the requirement, match the conventions already in this codebase, and never regenerate or "
            "rewrite files wholesale.\n\n"
            "## Detected stack\n\n"
            "- Stack: `node`\n"
            "- Dev server: Vite dev server\n\n"
            "## Commands (run these, do not invent new ones)\n\n"
            "- **install**: `npm ci --no-audit --no-fund --loglevel=error`\n"
            "- **lint**: `npm run lint`\n"
            "- **typecheck**: `tsc --noEmit`\n"
            "- **test**: `npm run test`\n"
            "- **build**: `npm run build`\n\n"
            "## Boundaries (hard rules)\n\n"
            "- Do not reformat or rewrite files unrelated to the task.\n"
            "- Reuse existing modules, helpers, and patterns before adding new ones.\n"
            "- Frontend API calls must match the adopted contract in `.tolvar/contracts/openapi.yaml` (FE↔BE "
            "alignment).\n"
            "- Keep public APIs and on-disk formats backward-compatible unless asked.\n\n"
            "## Key decisions (non-obvious context)\n\n"
            "- A baseline API contract of 2 endpoint(s) was derived from the routes the backend serves; treat it as "
            "the current truth, not a wishlist.\n"
            "- 2 frontend call(s) reach no route the backend serves. They are gaps of the project, not part of the "
            "contract: fix the caller or add the route only when the task asks for it.\n"
            "  - `DELETE /api/items/:param (src/App.tsx)`\n"
            "  - `GET /api/profile (src/App.tsx)`\n"
            "- 6 source file(s) are indexed for retrieval under `.tolvar/project-source-index/`; prefer searching "
            "existing code over guessing.\n"
            "- This brief is generated by `tolvar adopt`; the authoritative project README and in-repo docs still "
            "apply.\n");

  const std::string json = read_file(root / ".tolvar" / "contracts" / "openapi.json");
  // The server's routes are the contract; the calls it does not serve are not.
  for (const char* id : {"getApiItems", "postApiItems"})
    EXPECT_NE(json.find(std::string("\"") + id + "\""), std::string::npos) << id << "\n" << json;
  for (const char* path : {"/api/profile", "/api/items/{id}", "/api/items/{param}"})
    EXPECT_EQ(json.find(std::string("\"") + path + "\""), std::string::npos) << path << "\n" << json;
  EXPECT_NE(json.find("Adopted API (reverse-derived from existing source)"), std::string::npos);
  EXPECT_EQ(json.find("never-seen"), std::string::npos);     // node_modules is not read
  EXPECT_EQ(json.find("commented-out"), std::string::npos);  // comments are not calls
}

// The operations of the stored contract as "METHOD /path".
std::vector<std::string> stored_operations(const fs::path& root) {
  std::vector<std::string> out;
  const auto spec = contract::read_stored_contract(root);
  if (!spec) return out;
  for (const contract::ApiEndpoint& e : spec->endpoints)
    out.push_back(std::string(contract::upper_name(e.method)) + " " + e.path);
  return out;
}

// An Express + React shop: routes in the server (one router mounted from its
// own file), calls in the client, some of which the server lacks.
TEST_F(AdoptScan, ExpressShopContractIsTheServedRoutesAndTheRestAreGaps) {
  const fs::path root = repo(
      "shop", {
                  {"package.json", R"({"scripts": {"dev": "node server/index.js"},
                                       "dependencies": {"express": "4", "react": "18"}})"},
                  {"server/index.js",
                   "const express = require('express');\n"
                   "const usersRouter = require('./routes/users');\n"
                   "const app = express();\n"
                   "app.use(express.json());\n"
                   "app.get('/api/health', (req, res) => res.json({ ok: true }));\n"
                   "app.get('/api/orders/:id', (req, res) => res.json(orders[req.params.id]));\n"
                   "app.put('/api/cart/:itemId', (req, res) => res.json(req.body));\n"
                   "app.use('/api/users', usersRouter);\n"
                   "// app.post('/api/wishlist', addToWishlist);\n"
                   "app.listen(process.env.PORT || 3000);\n"},
                  {"server/routes/users.js",
                   "const router = require('express').Router();\n"
                   "router.patch('/:id', (req, res) => res.json(req.body));\n"
                   "module.exports = router;\n"},
                  {"client/src/api.js",
                   "export const health = () => fetch('/api/health');\n"
                   "export const order = (id) => fetch(`/api/orders/${id}`);\n"
                   "export const wish = (item) => fetch('/api/wishlist', { method: 'POST', body: JSON.stringify(item) });\n"
                   "export const search = (q) => fetch(`/api/search?q=${q}`);\n"
                   "export const stats = () => fetch('/api/stats/summary');\n"
                   "export const rename = (id, name) => fetch(`/api/users/${id}`, { method: 'PATCH', body: name });\n"},
              });
  const AdoptReport r = adopt_project(root);
  EXPECT_EQ(stored_operations(root), (std::vector<std::string>{"PUT /api/cart/{itemId}", "GET /api/health",
                                                               "GET /api/orders/{id}", "PATCH /api/users/{id}"}));
  EXPECT_EQ(r.api_endpoints, 4u);
  EXPECT_EQ(r.api_gaps, (std::vector<std::string>{"POST /api/wishlist (client/src/api.js)",
                                                  "GET /api/search (client/src/api.js)",
                                                  "GET /api/stats/summary (client/src/api.js)"}));
  const std::string brief = read_file(root / "TOLVAR.md");
  EXPECT_NE(brief.find("A baseline API contract of 4 endpoint(s) was derived from the routes the backend serves"),
            std::string::npos)
      << brief;
  EXPECT_NE(brief.find("  - `GET /api/stats/summary (client/src/api.js)`"), std::string::npos) << brief;
}

// A FastAPI service and a Go service have no client at all: their contracts
// come from their routes alone.
TEST_F(AdoptScan, ServicesWithoutAClientGetTheirServedRoutes) {
  const fs::path api = repo(
      "inventory", {
                       {"requirements.txt", "fastapi\nuvicorn\n"},
                       {"app/__init__.py", ""},
                       {"app/main.py",
                        "from fastapi import FastAPI\nfrom app.routers import items\n\napp = FastAPI()\n\n"
                        "@app.get(\"/health\")\ndef health():\n    \"\"\"Liveness. Example: @app.get(\"/not-a-route\")\"\"\"\n"
                        "    return {}\n\napp.include_router(items.router, prefix=\"/api\")\n"},
                       {"app/routers/__init__.py", ""},
                       {"app/routers/items.py",
                        "from fastapi import APIRouter\nrouter = APIRouter(prefix=\"/items\")\n\n@router.get(\"\")\n"
                        "def list_items():\n    return []\n\n@router.delete(\"/{item_id}\")\ndef drop(item_id: int):\n"
                        "    return None\n"},
                   });
  const AdoptReport fastapi = adopt_project(api);
  EXPECT_EQ(stored_operations(api), (std::vector<std::string>{"GET /api/items", "DELETE /api/items/{item_id}",
                                                              "GET /health"}));
  EXPECT_EQ(fastapi.api_endpoints, 3u);
  EXPECT_TRUE(fastapi.api_gaps.empty());

  const fs::path go = repo("ledger", {
                                         {"go.mod", "module example.com/ledger\n\ngo 1.22\n"},
                                         {"cmd/server/main.go",
                                          "package main\n\nimport \"net/http\"\n\nfunc main() {\n"
                                          "\tmux := http.NewServeMux()\n"
                                          "\tmux.HandleFunc(\"GET /api/accounts/{id}\", getAccount)\n"
                                          "\tmux.HandleFunc(\"POST /api/accounts\", createAccount)\n"
                                          "\tmux.HandleFunc(\"GET /healthz\", health)\n"
                                          "\thttp.ListenAndServe(\":8080\", mux)\n}\n"},
                                     });
  const AdoptReport ledger = adopt_project(go);
  EXPECT_EQ(stored_operations(go), (std::vector<std::string>{"POST /api/accounts", "GET /api/accounts/{id}",
                                                             "GET /healthz"}));
  EXPECT_EQ(ledger.api_endpoints, 3u);
}

struct FixtureCase {
  std::string name;
  std::vector<fixtures::RepoFile> files;
  std::string stack;
  std::string dev_server;
  std::vector<std::string> commands;
  std::uint32_t api_endpoints;
  std::uint32_t indexed_files;
  std::vector<std::string> notes;
};

TEST_F(AdoptScan, FixtureRepositories) {
  const std::vector<FixtureCase> cases = {
      {"next", fixtures::nextjs_app_router(), "node", "Next.js dev server",
       {"install: pnpm install --frozen-lockfile --silent", "build: pnpm run build"}, 1, 4, {}},
      {"fastapi", fixtures::fastapi(), "python", "",
       {"install: pip install -e .", "lint: ruff check", "typecheck: mypy ."}, 1, 2, {}},
      {"flask", fixtures::flask(), "python", "", {"install: pip install -r requirements.txt", "lint: ruff check"}, 1,
       1, {}},
      {"django", fixtures::django(), "python", "", {"install: pip install -r requirements.txt", "lint: ruff check"},
       1, 3, {}},
      {"rust", fixtures::rust_crate(), "rust", "",
       {"fmt: cargo fmt --check --quiet", "clippy: cargo clippy --quiet -- -D warnings", "test: cargo test --quiet",
        "build: cargo build --release --quiet"},
       0, 2, {kNoRoutes}},
      {"go", fixtures::go_module(), "go", "", {"vet: go vet ./...", "test: go test ./...", "build: go build ./..."}, 0,
       1, {kNoRoutes}},
      {"spring", fixtures::spring(), "none", "", {}, 1, 2, {kNoManifest}},
      {"deno", fixtures::deno_app(), "deno", "Vite dev server",
       {"lint: deno lint", "test: deno test", "check: deno check ."}, 0, 3, {kNoRoutes}},
      {"backend-frontend", fixtures::backend_plus_frontend(), "node", "Vite dev server",
       {"install: npm install --no-audit --no-fund --silent", "test: npm run test"}, 0, 4, {kNoRoutes}},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = repo(c.name, c.files);
    const AdoptReport r = adopt_project(root);
    EXPECT_EQ(r.stack, c.stack);
    EXPECT_EQ(r.dev_server, c.dev_server);
    EXPECT_EQ(command_lines(r), c.commands);
    EXPECT_EQ(r.api_endpoints, c.api_endpoints);
    EXPECT_EQ(r.indexed_files, c.indexed_files);
    EXPECT_EQ(r.notes, c.notes);
    const bool contract = c.api_endpoints != 0;
    EXPECT_EQ(fs::exists(root / ".tolvar/contracts/openapi.json"), contract);
    EXPECT_EQ(fs::exists(root / ".tolvar/contracts/openapi.yaml"), contract);
    EXPECT_TRUE(fs::is_regular_file(root / ".tolvar/project-source-index/source.bin"));
    std::vector<std::string> artifacts = {".tolvar/project-source-index/source.bin"};
    if (contract) artifacts.insert(artifacts.end(), {".tolvar/contracts/openapi.json", ".tolvar/contracts/openapi.yaml"});
    artifacts.insert(artifacts.end(), {"TOLVAR.md", ".tolvar/adopt.json"});
    EXPECT_EQ(r.artifacts, artifacts);
    EXPECT_TRUE(load_adopt_report(root));
  }
}

// A backend that registers no route: the client's calls are gaps, and no
// contract is written from them.
TEST_F(AdoptScan, CallsTheBackendDoesNotServeAreGapsNotContract) {
  const fs::path root = repo("todo", fixtures::backend_plus_frontend());
  const AdoptReport r = adopt_project(root);
  EXPECT_EQ(r.api_endpoints, 0u);
  EXPECT_FALSE(fs::exists(root / ".tolvar/contracts/openapi.json"));
  // In the order the call extractor finds them: its fetch pattern first.
  EXPECT_EQ(r.api_gaps, (std::vector<std::string>{"GET /api/todos/:param (frontend/src/api.js)",
                                                  "GET /api/todos (frontend/src/api.js)",
                                                  "POST /api/todos (frontend/src/api.js)"}));
  const std::string brief = read_file(root / "TOLVAR.md");
  EXPECT_NE(brief.find("- 3 frontend call(s) reach no route the backend serves."), std::string::npos) << brief;
  EXPECT_NE(brief.find("  - `POST /api/todos (frontend/src/api.js)`\n"), std::string::npos) << brief;
  EXPECT_EQ(brief.find("current truth"), std::string::npos) << brief;
}

// The contract files of a few fixtures are valid OpenAPI, and the YAML form
// loads to the same document as the JSON form.
TEST_F(AdoptScan, ContractFilesPassRealValidators) {
  const fs::path validator = fs::path(TOLVAR_SOURCE_DIR) / "tests/tools/node_modules/.bin/validate-api";
  const bool have_validator = fs::exists(validator) && run("command -v node").status == 0;
  const bool have_yaml = run("python3 -c 'import yaml'").status == 0;
  if (!have_validator && !have_yaml) GTEST_SKIP() << "neither validate-api (with node) nor python3 yaml is available";
  const fs::path compare = dir.path() / "compare.py";
  write_file(compare,
             "import json, sys, yaml\n"
             "a = json.load(open(sys.argv[1], encoding='utf-8'))\n"
             "b = yaml.safe_load(open(sys.argv[2], encoding='utf-8'))\n"
             "sys.exit(0 if a == b else 1)\n");
  for (const auto& [name, files] : {std::pair{"shop", fixtures::express_vite_react()},
                                    std::pair{"fastapi", fixtures::fastapi()},
                                    std::pair{"django", fixtures::django()}}) {
    SCOPED_TRACE(name);
    const fs::path root = repo(name, files);
    (void)adopt_project(root);
    const fs::path json = root / ".tolvar/contracts/openapi.json";
    const fs::path yaml = root / ".tolvar/contracts/openapi.yaml";
    if (have_validator) {
      for (const fs::path& file : {json, yaml}) {
        const Outcome o = run(quote(validator) + " " + quote(file));
        EXPECT_EQ(o.status, 0) << file << "\n" << o.output;
        EXPECT_NE(o.output.find("\"valid\": true"), std::string::npos) << o.output;
      }
    }
    if (have_yaml) {
      const Outcome o = run("python3 " + quote(compare) + " " + quote(json) + " " + quote(yaml));
      EXPECT_EQ(o.status, 0) << o.output;
    }
  }
  if (!have_validator) GTEST_SKIP() << "validate-api (with node) is not available; only the YAML comparison ran";
  if (!have_yaml) GTEST_SKIP() << "python3 yaml is not available; only the validator ran";
}

TEST_F(AdoptScan, StateDirectoryAsAPlainFile) {
  std::vector<fixtures::RepoFile> files = fixtures::express_vite_react();
  const fs::path root = repo("plain", files);
  write_file(root / ".tolvar", "a file, not a directory");
  const AdoptReport r = adopt_project(root);
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_TRUE(r.notes[0].starts_with("source indexing skipped: create index dir: ")) << r.notes[0];
  EXPECT_TRUE(r.notes[1].starts_with("baseline marker skipped: create .tolvar: ")) << r.notes[1];
  EXPECT_EQ(r.api_endpoints, 2u);  // counted although the contract files could not be written
  EXPECT_EQ(r.indexed_files, 0u);
  EXPECT_EQ(r.indexed_chunks, 0u);
  EXPECT_EQ(r.artifacts, std::vector<std::string>{"TOLVAR.md"});
  EXPECT_EQ(read_file(root / ".tolvar"), "a file, not a directory");
  EXPECT_TRUE(fs::is_regular_file(root / "TOLVAR.md"));
}

TEST_F(AdoptScan, LinksPlantedInTheRepositoryAreNeverWrittenThrough) {
  const fs::path root = repo("hostile", fixtures::express_vite_react());
  const fs::path victim_dir = dir.path() / "victim";
  write_file(victim_dir / ".bashrc", "export KEEP=1\n");
  fs::create_symlink(victim_dir / ".bashrc", root / "TOLVAR.md");
  fs::create_directories(root / ".tolvar");
  fs::create_directory_symlink(victim_dir, root / ".tolvar" / "contracts");
  fs::create_directory_symlink(victim_dir, root / ".tolvar" / "project-source-index");

  const AdoptReport r = adopt_project(root);
  EXPECT_EQ(read_file(victim_dir / ".bashrc"), "export KEEP=1\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(victim_dir), fs::directory_iterator()), 1);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_TRUE(r.notes[0].starts_with("source indexing skipped: ")) << r.notes[0];
  // The linked brief is replaced by the brief; the linked folders are refused.
  EXPECT_EQ(r.artifacts, (std::vector<std::string>{"TOLVAR.md", ".tolvar/adopt.json"}));
  EXPECT_FALSE(fs::is_symlink(root / "TOLVAR.md"));

  // A linked state directory: the record goes nowhere either.
  const fs::path other = repo("hostile2", fixtures::flask());
  fs::create_directory_symlink(victim_dir, other / ".tolvar");
  const AdoptReport r2 = adopt_project(other);
  EXPECT_EQ(std::distance(fs::directory_iterator(victim_dir), fs::directory_iterator()), 1);
  ASSERT_FALSE(r2.notes.empty());
  EXPECT_TRUE(r2.notes.back().starts_with("baseline marker skipped: create .tolvar: ")) << r2.notes.back();
  EXPECT_EQ(r2.artifacts, std::vector<std::string>{"TOLVAR.md"});
}

TEST_F(AdoptScan, RerunOverwritesAndKeepsAnEarlierIndexWhenNothingIsIndexableNow) {
  const fs::path root = repo("again", fixtures::rust_crate());
  write_file(root / "TOLVAR.md", "hand-written\n");
  const AdoptReport first = adopt_project(root);
  EXPECT_EQ(first.indexed_files, 3u);  // the hand-written TOLVAR.md is a Markdown source like any other
  EXPECT_EQ(read_file(root / "TOLVAR.md"), brownfield_brief_text(first));
  const std::string first_record = read_file(root / ".tolvar/adopt.json");

  const AdoptReport second = adopt_project(root);
  EXPECT_EQ(read_file(root / "TOLVAR.md"), brownfield_brief_text(second));
  EXPECT_EQ(load_adopt_report(root)->commands, first.commands);
  const std::string index_before = read_file(root / ".tolvar/project-source-index/source.bin");

  for (const char* gone : {"src/main.rs", "Cargo.toml", "TOLVAR.md"}) fs::remove(root / gone);
  const AdoptReport third = adopt_project(root);
  EXPECT_EQ(third.stack, "none");
  EXPECT_EQ(third.indexed_files, 0u);
  EXPECT_EQ(third.notes, (std::vector<std::string>{kNoManifest, kNoSource, kNoRoutes}));
  EXPECT_TRUE(read_file(root / ".tolvar/project-source-index/source.bin") == index_before);
  EXPECT_EQ(load_adopt_report(root)->indexed_files, 0u);
  EXPECT_NE(read_file(root / ".tolvar/adopt.json"), first_record);
}

TEST_F(AdoptScan, FileSizeBoundAndBlankFiles) {
  const fs::path root = dir.path() / "sizes";
  std::string exact(kMaxSourceFileBytes, 'a');
  for (std::size_t i = 80; i < exact.size(); i += 81) exact[i] = '\n';
  write_file(root / "exact.md", exact);
  write_file(root / "over.md", exact + "b");
  write_file(root / "blank.ts", " \n\t\n");
  write_file(root / "binary.ts", "\xFF\xFE not utf-8");
  (void)adopt_project(root);
  const std::optional<knowledge::Bm25Index> index = load_source_index(root);
  ASSERT_TRUE(index);
  for (const knowledge::Chunk& c : index->chunks) EXPECT_EQ(c.meta.path, "exact.md");
  EXPECT_EQ(load_adopt_report(root)->indexed_files, 1u);

  // Only blank sources: no index at all.
  const fs::path blank = dir.path() / "blank";
  write_file(blank / "a.ts", "\n\n");
  const AdoptReport r = adopt_project(blank);
  EXPECT_EQ(r.notes[1], kNoSource);
  EXPECT_FALSE(fs::exists(blank / ".tolvar/project-source-index"));
}

TEST_F(AdoptScan, FileLimitTakesTheFirstFilesInWalkOrder) {
  const fs::path root = dir.path() / "many";
  for (int i = 0; i < 50; ++i) write_file(root / "src" / (std::to_string(100 + i) + ".ts"), "export const x = 1;\n");
  ScopedEnv ten("TOLVAR_ADOPT_MAX_FILES", "10");
  const AdoptReport r = adopt_project(root);
  EXPECT_EQ(r.indexed_files, 10u);
  const std::optional<knowledge::Bm25Index> index = load_source_index(root);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->chunks.back().meta.path, "src/109.ts");
  ScopedEnv none("TOLVAR_ADOPT_MAX_FILES", "0");
  fs::remove(root / "TOLVAR.md");  // the first scan's brief would be indexed too
  EXPECT_EQ(adopt_project(root).indexed_files, 50u);
}

// The served routes of a contract file, as "METHOD /path".
std::vector<std::string> contract_routes(const fs::path& root) {
  std::vector<std::string> out;
  const auto spec = contract::parse_openapi_json(read_file(root / ".tolvar/contracts/openapi.json"));
  if (!spec) return out;
  for (const contract::ApiEndpoint& e : spec->endpoints)
    out.push_back(std::string(contract::upper_name(e.method)) + " " + e.path);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(AdoptScan, PlainNodeHttpRoutesAreServedRoutesAndAChangeReachesTheContract) {
  const fs::path root = repo("notes", {{"package.json", R"({"name":"notes","scripts":{"start":"node server.js"}})"},
                                       {"server.js", "const http = require('node:http');\n"
                                                     "http.createServer((req, res) => {\n"
                                                     "  const url = new URL(req.url, 'http://x');\n"
                                                     "  if (url.pathname === '/api/items' && req.method === 'GET') return list(res);\n"
                                                     "  if (url.pathname === '/api/items' && req.method === 'POST') return add(req, res);\n"
                                                     "  res.end();\n"
                                                     "}).listen(3000);\n"},
                                       {"public/app.js", "fetch('/api/items');\n"}});
  const AdoptReport report = adopt_project(root);
  EXPECT_EQ(report.api_endpoints, 2u);
  EXPECT_TRUE(report.api_gaps.empty()) << ::testing::PrintToString(report.api_gaps);
  EXPECT_EQ(contract_routes(root), (std::vector<std::string>{"GET /api/items", "POST /api/items"}));

  // The small change adds a route; the adopted contract follows it.
  write_file(root / "server.js",
             read_file(root / "server.js")
                 .insert(read_file(root / "server.js").find("  res.end();"),
                         "  if (req.url === '/api/health' && req.method === 'GET') return ok(res);\n"));
  EXPECT_EQ(refresh_adopted_contract(root), 3u);
  EXPECT_EQ(contract_routes(root), (std::vector<std::string>{"GET /api/health", "GET /api/items", "POST /api/items"}));

  // A contract of the project's own documents is not the adopted one: left alone.
  const std::string own = R"({"openapi":"3.0.0","info":{"title":"Notes","version":"1"},"paths":{"/api/items":{"get":{}}}})";
  write_file(root / ".tolvar/contracts/openapi.json", own);
  EXPECT_EQ(refresh_adopted_contract(root), std::nullopt);
  EXPECT_EQ(read_file(root / ".tolvar/contracts/openapi.json"), own);

  // A project never adopted gets no contract from a refresh.
  const fs::path fresh = repo("fresh", {{"server.js", "if (req.url === '/a') {}\n"}});
  EXPECT_EQ(refresh_adopted_contract(fresh), std::nullopt);
  EXPECT_FALSE(fs::exists(fresh / ".tolvar/contracts/openapi.json"));
}

}  // namespace
}  // namespace tolvar::agent::adopt
