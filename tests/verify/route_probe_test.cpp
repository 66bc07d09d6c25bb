#include "agent/proof/record_probe.hpp"
#include "agent/proof/route_probe.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "scanner_test_support.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::proof {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

void write_contract(const fs::path& root, std::string_view text) {
  write_file(root / ".tolvar/contracts/openapi.json", text);
}

adopt::DevServer vite() { return {"npm run dev", "Vite dev server", "http://localhost:5173"}; }

// The status server of tests/fixtures/proof on a free loopback port; ends
// with its process group when dropped.
class StatusServer {
 public:
  explicit StatusServer(fs::path script = fs::path(TOLVAR_FIXTURES_DIR) / "proof/status_server.py") {
    const auto python = platform::find_on_path("python3");
    if (!python) return;
    platform::SpawnOptions options;
    options.program = *python;
    options.args = {script.string()};
    options.stderr_mode = platform::Stdio::Null;
    child_.emplace(platform::Child::spawn(options));
    // The first line is the port; give the interpreter a generous while to start.
    std::string line;
    const auto until = platform::Deadline::after(2 * test_support::kEventWait);
    while (line.find('\n') == std::string::npos && !until.expired()) {
      pollfd fd{child_->stdout_pipe().get(), POLLIN, 0};
      if (::poll(&fd, 1, until.poll_timeout_ms()) <= 0) break;
      char buffer[64];
      const auto n = platform::read_some(fd.fd, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    if (line.find('\n') != std::string::npos) base_ = "http://127.0.0.1:" + line.substr(0, line.find('\n'));
  }
  bool running() const { return !base_.empty(); }
  const std::string& base() const { return base_; }

 private:
  std::optional<platform::Child> child_;
  std::string base_;
};

// A directory holding only the fake curl (and what else a test adds).
class FakeCurl {
 public:
  explicit FakeCurl(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    fs::create_symlink(fs::path(TOLVAR_FIXTURES_DIR) / "proof/fake-curl", dir_ / "curl");
  }
  void answer(const std::string& url, int exit_code, const std::string& printed) {
    answers_ += url + " " + std::to_string(exit_code) + " " + printed + "\n";
    write_file(dir_ / "curl.answers", answers_);
  }
  std::string args() const { return read_file(dir_ / "curl.args"); }
  std::string search_path() const { return dir_.string(); }

 private:
  fs::path dir_;
  std::string answers_;
};

TEST(ContractRoutes, ReadsTheContractsPathsInByteOrderMadeConcreteAndDistinct) {
  struct Case {
    const char* name;
    std::optional<std::string> contract;  // none: no file at all
    std::vector<std::string> routes;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, {}},
      {"not JSON", "{\"paths\": ", {}},
      {"not UTF-8", "{\"paths\": {\"/\xff\": {}}}", {}},
      {"top level array", "[{\"paths\": {\"/a\": {}}}]", {}},
      {"no paths", "{\"openapi\": \"3.0.0\"}", {}},
      {"paths not an object", "{\"paths\": [\"/a\"]}", {}},
      {"one resource three ways",
       R"({"paths": {"/users/{id}": {"get": {}}, "/users/:id": {}, "/users/{id}/": {}}})",
       {"/users/1"}},
      {"descending in the file", R"({"paths": {"/zeta": {}, "/beta": {}, "/alpha": {}}})",
       {"/alpha", "/beta", "/zeta"}},
      {"only slashes and no leading slash", R"({"paths": {"///": {}, "/": {}, "items": {}}})", {"/", "/items"}},
      {"a brace that is not a whole piece", R"({"paths": {"/files/{name}.json": {}, "/a/{": {}}})",
       {"/a/{", "/files/{name}.json"}},
  };
  for (const auto& c : cases) {
    TempDir root;
    if (c.contract) write_contract(root.path(), *c.contract);
    EXPECT_EQ(contract_routes(root.path()), c.routes) << c.name;
  }
}

TEST(JoinBaseUrl, TrimsTheBasesSlashesAndAddsExactlyOne) {
  struct Case {
    std::string base, route, url;
  };
  const std::vector<Case> cases = {
      {"http://localhost:3000", "/", "http://localhost:3000/"},
      {"http://localhost:3000///", "/", "http://localhost:3000/"},
      {"http://localhost:3000/", "/api/users", "http://localhost:3000/api/users"},
      {"http://localhost:3000/", "", "http://localhost:3000"},
      {"http://localhost:3000", "api", "http://localhost:3000/api"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_base_url(c.base, c.route), c.url) << c.base << " + " << c.route;
}

TEST(ParseHttpCode, AcceptsOnlyANonZeroSixteenBitDecimal) {
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
      {"200", 200},       {" 404\n", 404},     {"+301", 301},          {"65535", 65535},
      {"0200", 200},      {"000", std::nullopt}, {"0", std::nullopt},   {"65536", std::nullopt},
      {"+", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},    {"2 00", std::nullopt},
      {"200x", std::nullopt}, {"++200", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [printed, status] : cases) EXPECT_EQ(parse_http_code(printed), status) << '"' << printed << '"';
}

TEST(CurlStatus, ReadsRealAnswersFromALoopbackServerWithoutFollowingRedirects) {
  if (!platform::find_on_path("curl")) GTEST_SKIP() << "curl is not installed";
  StatusServer server;
  if (!server.running()) GTEST_SKIP() << "python3 could not start the test server";
  EXPECT_EQ(curl_status(server.base() + "/", 10), 200);
  EXPECT_EQ(curl_status(server.base() + "/s/404", 10), 404);
  EXPECT_EQ(curl_status(server.base() + "/s/500", 10), 500);
  EXPECT_EQ(curl_status(server.base() + "/s/301", 10), 301);
  // URL globbing is off: the brackets are sent, not expanded into many requests.
  EXPECT_EQ(curl_status(server.base() + "/s/[200-201]", 10), 404);
}

TEST(CurlStatus, NoListenerMeansNoStatus) {
  if (!platform::find_on_path("curl")) GTEST_SKIP() << "curl is not installed";
  std::optional<std::string> gone;
  {
    StatusServer server;
    if (!server.running()) GTEST_SKIP() << "python3 could not start the test server";
    gone = server.base();
  }  // the server is stopped, so nothing listens on its port now
  EXPECT_EQ(curl_status(*gone + "/", 5), std::nullopt);
}

TEST(CurlStatus, PassesTheUrlAndLimitAndReadsOnlyASuccessfulRun) {
  TempDir tmp;
  FakeCurl curl(tmp.path() / "bin");
  ScopedEnv path("PATH", curl.search_path().c_str());
  curl.answer("http://127.0.0.1:1/ok", 0, "200");
  curl.answer("http://127.0.0.1:1/failed", 22, "404");
  curl.answer("http://127.0.0.1:1/words", 0, "hello");
  curl.answer("http://127.0.0.1:1/zeros", 0, "000");

  EXPECT_EQ(curl_status("http://127.0.0.1:1/ok", 7), 200);
  EXPECT_EQ(read_file(tmp.path() / "bin/curl.args"),
            "-s\n-o\n/dev/null\n-w\n%{http_code}\n--max-time\n7\n--globoff\n--proto\n=http,https\n"
            "--noproxy\n*\n--url\nhttp://127.0.0.1:1/ok\n--\n");
  EXPECT_EQ(curl_status("http://127.0.0.1:1/failed", 10), std::nullopt);
  EXPECT_EQ(curl_status("http://127.0.0.1:1/words", 10), std::nullopt);
  EXPECT_EQ(curl_status("http://127.0.0.1:1/zeros", 10), std::nullopt);
}

TEST(CurlStatus, NoCurlOnThePathMeansNoStatus) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "empty");
  ScopedEnv path("PATH", (tmp.path() / "empty").c_str());
  EXPECT_EQ(curl_status("http://127.0.0.1:1/", 1), std::nullopt);
}

TEST(ProbeRunningApp, ProbesEveryContractRouteAgainstARealServer) {
  if (!platform::find_on_path("curl")) GTEST_SKIP() << "curl is not installed";
  StatusServer server;
  if (!server.running()) GTEST_SKIP() << "python3 could not start the test server";
  TempDir root;
  write_contract(root.path(), R"({"paths": {"/s/404": {}, "/s/301": {}, "/s/200/": {}}})");

  const auto before = timefmt::Clock::now();
  const auto proof = probe_running_app(1234, server.base() + "/", root.path(), vite());
  // A declared route that is not there fails the proof, however well the rest answers.
  EXPECT_FALSE(proof.verified);
  EXPECT_EQ(proof.reason, "1 of 3 declared route(s) missing or failing: GET /s/404 → 404");
  ASSERT_EQ(proof.routes.size(), 3u);
  EXPECT_EQ(proof.routes[0].path, "/s/200");
  EXPECT_EQ(proof.routes[0].status, 200);
  EXPECT_TRUE(proof.routes[0].ok);
  EXPECT_EQ(proof.routes[1].path, "/s/301");
  EXPECT_EQ(proof.routes[1].status, 301);
  EXPECT_TRUE(proof.routes[1].ok);
  EXPECT_EQ(proof.routes[2].path, "/s/404");
  EXPECT_EQ(proof.routes[2].status, 404);
  EXPECT_FALSE(proof.routes[2].ok);
  for (const auto& probe : proof.routes) EXPECT_EQ(probe.method, "GET");
  EXPECT_EQ(proof.dev_server, "Vite dev server");
  EXPECT_EQ(proof.command, "npm run dev");
  EXPECT_EQ(proof.base_url, server.base() + "/");
  EXPECT_EQ(proof.ready_ms, 1234u);
  EXPECT_FALSE(proof.e2e.has_value());
  const auto stamp = timefmt::parse_utc_timestamp(proof.timestamp);
  ASSERT_TRUE(stamp.has_value()) << proof.timestamp;
  EXPECT_GE(*stamp, std::chrono::floor<std::chrono::seconds>(before));
}

TEST(ProbeRunningApp, TheVerdictNeedsEveryDeclaredRouteThere) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> answers;  // route, printed status (exit 0)
    std::string reason;                                          // empty: verified
    std::vector<bool> ok;                                        // /a, /b
  };
  const std::vector<Case> cases = {
      {"both answer", {{"/a", "200"}, {"/b", "204"}}, "", {true, true}},
      {"a body-less call refused by the app", {{"/a", "400"}, {"/b", "422"}}, "", {true, true}},
      {"every route 404", {{"/a", "404"}, {"/b", "404"}},
       "2 of 2 declared route(s) missing or failing: GET /a → 404, GET /b → 404", {false, false}},
      {"wrong method", {{"/a", "200"}, {"/b", "405"}},
       "1 of 2 declared route(s) missing or failing: GET /b → 405", {true, false}},
      {"every route 500", {{"/a", "500"}, {"/b", "503"}}, std::string(kNoRouteAnsweredReason), {false, false}},
      {"no answer at all", {}, std::string(kNoRouteAnsweredReason), {false, false}},
      {"one 200, the rest unreachable", {{"/b", "200"}},
       "1 of 2 declared route(s) missing or failing: GET /a → no response", {false, true}},
      {"one 499 beside a 500", {{"/a", "500"}, {"/b", "499"}},
       "1 of 2 declared route(s) missing or failing: GET /a → 500", {false, true}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    FakeCurl curl(tmp.path() / "bin");
    for (const auto& [route, printed] : c.answers) curl.answer("http://127.0.0.1:9/app" + route, 0, printed);
    ScopedEnv path("PATH", curl.search_path().c_str());
    const fs::path root = tmp.path() / "project";
    write_contract(root, R"({"paths": {"/b": {}, "/a": {}}})");

    const auto proof = probe_running_app(std::nullopt, "http://127.0.0.1:9/app", root, vite());
    EXPECT_EQ(proof.verified, c.reason.empty()) << c.name;
    EXPECT_EQ(proof.reason, c.reason) << c.name;
    ASSERT_EQ(proof.routes.size(), 2u) << c.name;
    EXPECT_EQ((std::vector<bool>{proof.routes[0].ok, proof.routes[1].ok}), c.ok) << c.name;
    EXPECT_FALSE(proof.ready_ms.has_value()) << c.name;
  }
}

// An API that answers each route only on its own methods, as the common
// frameworks do: a wrong method is 405, an unknown path 404 with the path
// echoed, an unknown record 404 with the app's own words.
constexpr const char* kMethodServer = R"py(import http.server, json
deleted = []
class Handler(http.server.BaseHTTPRequestHandler):
    def reply(self, status, text):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def route(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = self.path
        if path == "/api/items":
            if method == "GET": return self.reply(200, "[]")
            if method == "POST": return self.reply(400 if not body.strip() else 201, '{"error": "name required"}')
            return self.reply(405, "Method Not Allowed")
        if path.startswith("/api/items/"):
            item = path[len("/api/items/"):]
            if method == "GET" and item == "1": return self.reply(200, '{"id": 1}')
            if method == "DELETE" and item == "1":
                deleted.append(item)
                return self.reply(204, "")
            if method in ("GET", "DELETE"): return self.reply(404, '{"error": "no such item"}')
            return self.reply(405, "Method Not Allowed")
        if path == "/deleted": return self.reply(200, json.dumps(deleted))
        self.reply(404, "Cannot %s %s" % (method, path))
    def do_GET(self): self.route("GET")
    def do_POST(self): self.route("POST")
    def do_PUT(self): self.route("PUT")
    def do_PATCH(self): self.route("PATCH")
    def do_DELETE(self): self.route("DELETE")
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)py";

TEST(ContractOperations, EachPathWithItsMethodsAndAPlainPathAsGet) {
  TempDir root;
  write_contract(root.path(), R"({"paths": {"/z": {}, "/items/{id}": {"delete": {}, "get": {}, "summary": "x"},
                                            "/items": {"post": {}, "patch": {}, "head": {}}}})");
  // Paths in byte order; within one, the methods in the order a path item lists its operations.
  EXPECT_EQ(contract_operations(root.path()),
            (std::vector<ContractOperation>{{"POST", "/items"}, {"HEAD", "/items"}, {"PATCH", "/items"},
                                            {"GET", "/items/{id}"}, {"DELETE", "/items/{id}"}, {"GET", "/z"}}));
  // A probe that may change data never names a record that could exist.
  EXPECT_EQ(probe_route("/items/{id}", "GET"), "/items/1");
  EXPECT_EQ(probe_route("/items/:id/tags/<tag>", "HEAD"), "/items/1/tags/1");
  EXPECT_EQ(probe_route("/items/{id}", "DELETE"), "/items/tolvar-probe-none");
  EXPECT_EQ(probe_route("/items/{id}", "PUT"), "/items/tolvar-probe-none");
  EXPECT_TRUE(has_path_parameter("/a/{id}/b"));
  EXPECT_FALSE(has_path_parameter("/a/b"));
}

TEST(ProbeRunningApp, EachRouteIsProbedWithItsOwnMethodAgainstARealServer) {
  if (!platform::find_on_path("curl")) GTEST_SKIP() << "curl is not installed";
  TempDir root;
  write_file(root.path() / "server.py", kMethodServer);
  StatusServer server(root.path() / "server.py");
  if (!server.running()) GTEST_SKIP() << "python3 could not start the test server";
  write_contract(root.path(), R"({"paths": {
      "/api/items": {"get": {}, "post": {}, "put": {}},
      "/api/items/{id}": {"get": {}, "delete": {}},
      "/api/missing": {"get": {}},
      "/api/orders/{id}": {"get": {}}}})");

  const auto proof = probe_running_app(10, server.base(), root.path(), vite());
  std::vector<std::string> probes;
  for (const RouteProbe& r : proof.routes)
    probes.push_back(r.method + " " + r.path + " " + std::to_string(r.status) + (r.ok ? " ok" : " !!"));
  EXPECT_EQ(probes, (std::vector<std::string>{
                        "GET /api/items 200 ok",
                        "PUT /api/items 405 !!",  // the route is not there under this method
                        "POST /api/items 400 ok",  // a body-less call refused: the route is there
                        "GET /api/items/1 200 ok",
                        // the app's own "no such item": the route is there, but nothing was exercised
                        "DELETE /api/items/tolvar-probe-none 404 !!",
                        "GET /api/missing 404 !!",
                        "GET /api/orders/1 404 !!",  // the same page as for any unknown path
                    }));
  EXPECT_FALSE(proof.verified);
  EXPECT_EQ(proof.reason,
            "4 of 7 declared route(s) missing or failing: PUT /api/items → 405, DELETE /api/items/tolvar-probe-none → "
            "404 (answered for an unknown record — not exercised), GET /api/missing → 404, GET /api/orders/1 → 404");
  // The probes deleted nothing.
  EXPECT_EQ(curl_request("GET", server.base() + "/deleted", 10).body_tail, "[]");
}

// Someone else's single-page app: the same page, 200, whatever the path.
constexpr const char* kCatchAllServer = R"py(import http.server
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        data = b"<!doctype html><div id=root></div>"
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)py";

TEST(ServesDeclaredRoute, TellsTheAppFromAServerThatAnswersEveryPath) {
  if (!platform::find_on_path("curl")) GTEST_SKIP() << "curl is not installed";
  TempDir root;
  write_file(root.path() / "server.py", kMethodServer);
  write_file(root.path() / "catch_all.py", kCatchAllServer);
  StatusServer api(root.path() / "server.py");
  StatusServer catch_all(root.path() / "catch_all.py");
  StatusServer statuses;  // answers 200 on "/", 404 elsewhere
  if (!api.running() || !catch_all.running() || !statuses.running())
    GTEST_SKIP() << "python3 could not start the test servers";
  write_contract(root.path(), R"({"paths": {"/api/items": {"get": {}}, "/": {"get": {}}}})");
  EXPECT_TRUE(serves_declared_route(api.base(), root.path(), 10));
  EXPECT_FALSE(serves_declared_route(statuses.base(), root.path(), 10));   // only the root answers
  EXPECT_FALSE(serves_declared_route(catch_all.base(), root.path(), 10));  // every path alike
  TempDir no_contract;
  EXPECT_FALSE(serves_declared_route(api.base(), no_contract.path(), 10));
}

TEST(ProbeRunningApp, WithoutAContractOnlyTheRootIsProbedWithATenSecondLimit) {
  TempDir tmp;
  FakeCurl curl(tmp.path() / "bin");
  curl.answer("http://127.0.0.1:9/", 0, "200");
  ScopedEnv path("PATH", curl.search_path().c_str());
  const auto proof = probe_running_app(0, "http://127.0.0.1:9//", tmp.path() / "project", vite());
  ASSERT_EQ(proof.routes.size(), 1u);
  EXPECT_EQ(proof.routes[0], (RouteProbe{"/", 200, proof.routes[0].ms, true}));
  EXPECT_TRUE(proof.verified);
  EXPECT_NE(curl.args().find("--max-time\n10\n"), std::string::npos) << curl.args();
}

TEST(ProbeRunningApp, WithoutCurlEveryRouteIsUnansweredAndTheEndToEndStepStillRuns) {
  TempDir tmp;
  const fs::path root = tmp.path() / "project";
  write_contract(root, R"({"paths": {"/a": {}, "/b/{id}": {}}})");
  write_file(root / "playwright.config.ts", "export default {}\n");
  test_support::FakeScanners bin(tmp.path() / "bin");  // no curl in it
  bin.add("npx", "2 passed\n");
  ScopedEnv path("PATH", bin.search_path().c_str());

  const auto proof = probe_running_app(5, "http://127.0.0.1:9", root, vite());
  EXPECT_FALSE(proof.verified);
  EXPECT_EQ(proof.reason, kNoRouteAnsweredReason);
  ASSERT_EQ(proof.routes.size(), 2u);
  EXPECT_EQ(proof.routes[1].path, "/b/1");
  for (const auto& probe : proof.routes) {
    EXPECT_EQ(probe.status, 0);
    EXPECT_FALSE(probe.ok);
  }
  ASSERT_TRUE(proof.e2e.has_value());
  EXPECT_EQ(proof.e2e->command, "npx playwright test");
  EXPECT_TRUE(proof.e2e->passed);
  EXPECT_EQ(proof.e2e->output, "2 passed\n");
  EXPECT_EQ(bin.args("npx"), "playwright\ntest\n");
}

TEST(RecordProbe, TheCreateBodyFollowsTheShapeAndTheIdIsReadBack) {
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"{ title: string, url: string, done: boolean }", R"({"title":"tolvar probe","url":"https://example.com/","done":true})"},
      {"`{title, priority: number, tags: string[]}`", R"({"title":"tolvar probe","priority":1,"tags":[]})"},
      {R"({"text": "hello"})", R"({"text":"hello"})"},
      {"{ text: string }", R"({"text":"tolvar probe"})"},
      {"-", "{}"},
  };
  for (const auto& [shape, body] : shapes) EXPECT_EQ(probe_body_from_text(shape), body) << shape;
  EXPECT_EQ(probe_body(json::Value::parse(R"({"type":"object","properties":{"name":{"type":"string"},"n":{"type":"integer"}}})")),
            R"({"name":"tolvar probe","n":1})");

  const std::vector<std::pair<std::string, std::optional<std::string>>> replies = {
      {R"({"id": 7, "text": "a"})", "7"},
      {R"({"data": {"_id": "a1b2"}})", "a1b2"},
      {R"({"note": {"id": "n-3"}, "ok": true})", "n-3"},
      {R"({"ok": true})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [reply, id] : replies) EXPECT_EQ(created_record_id(reply), id) << reply;
}

}  // namespace
}  // namespace tolvar::agent::proof
