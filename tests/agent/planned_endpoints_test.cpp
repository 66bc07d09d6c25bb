// Which planned endpoints of the architecture's API table the backend lacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/quality/planned_endpoints.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

using contract::ApiEndpoint;
using contract::BackendRoute;
using contract::HttpMethod;
using test_support::TempDir;
using test_support::write_file;
using Lines = std::vector<std::string>;

// Only the method and path are set; the other fields keep their defaults.
ApiEndpoint planned(HttpMethod method, std::string path) {
  ApiEndpoint endpoint;
  endpoint.method = method;
  endpoint.path = std::move(path);
  return endpoint;
}

// An empty method stands for a route that answers every method, as the `DELETE` case below relies
// on.
BackendRoute route(std::optional<HttpMethod> method, std::string path) { return BackendRoute{"server.js", path, method}; }

TEST(RouteRegistered, MatchesByMethodAndAlignedLiteralSegments) {
  struct Case {
    ApiEndpoint endpoint;
    BackendRoute registered;
    bool expected;
  };
  // Paths are lined up from their last segment. For `/api/users/{id}` and `/users/:id`, the
  // parameters pair up, then `users` with `users`, and the leftover `api` passes as a mount
  // prefix. At least one pair of equal literals is needed, so `/:id` matches nothing here and
  // neither does `/`. Parameter spellings are interchangeable, letter case is ignored and a query
  // string is dropped.
  const std::vector<Case> cases = {
      {planned(HttpMethod::Get, "/api/users/{id}"), route(HttpMethod::Get, "/users/:id"), true},  // mount prefix
      {planned(HttpMethod::Get, "/api/users/:id"), route(HttpMethod::Get, "/api/users"), false},
      {planned(HttpMethod::Delete, "/api/users/:id"), route(std::nullopt, "/users/:id"), true},  // any method
      {planned(HttpMethod::Get, "/api/users"), route(HttpMethod::Post, "/api/users"), false},
      {planned(HttpMethod::Get, "/users"), route(HttpMethod::Get, "/Users"), true},
      {planned(HttpMethod::Get, "/api/users/:id"), route(HttpMethod::Get, "/:id"), false},  // no literal pair
      {planned(HttpMethod::Get, "/api/users/<id>/posts"), route(HttpMethod::Get, "/users/{uid}/posts"), true},
      {planned(HttpMethod::Get, "/api/users/:id"), route(HttpMethod::Get, "/v1/users/:id"), false},  // api vs v1
      {planned(HttpMethod::Get, "/"), route(HttpMethod::Get, "/"), false},
      {planned(HttpMethod::Get, "/api/orders?x=1"), route(HttpMethod::Get, "/orders"), true},
  };
  for (const auto& c : cases) {
    // The unrelated route comes first, so a match has to be found beyond the start of the list.
    const std::vector<BackendRoute> routes = {route(HttpMethod::Head, "/elsewhere"), c.registered};
    EXPECT_EQ(route_registered(c.endpoint, routes), c.expected) << c.endpoint.path << " vs " << c.registered.path;
  }
}

class PlannedEndpoints : public ::testing::Test {
 protected:
  TempDir dir;
  void write(const std::string& relative, const std::string& text) const { write_file(dir.path() / relative, text); }
  // Writes the document under the project name that `status` asks for. Each call replaces the
  // earlier document.
  void plan(const std::vector<std::string>& rows) const {
    std::string text = "# Architecture\n\n## API\n\n| Method | Path | Description |\n|---|---|---|\n";
    for (const auto& row : rows) text += row + "\n";
    write("output/shop-architecture.md", text);
  }
  Lines status() const { return planned_endpoint_status(dir.path(), "shop"); }
};

TEST_F(PlannedEndpoints, NothingToJudgeWithoutATable) {
  // The backend has a route from the start, so the empty results come from the missing table and
  // not from missing source.
  write("src/server.js", "app.get('/api/health', h);\n");
  EXPECT_EQ(status(), Lines{}) << "no document";
  write("output/shop-architecture.md", "   \n");
  EXPECT_EQ(status(), Lines{}) << "blank document";
  write("output/shop-architecture.md", "# Architecture\nNo table here.\n");
  EXPECT_EQ(status(), Lines{}) << "no API table";
}

TEST_F(PlannedEndpoints, JudgedAgainstRegisteredRoutesInTableOrder) {
  plan({"| GET | /api/users/{id} | Read a user |", "| POST | /api/orders | Place an order |",
        "| DELETE | /api/orders/:id |  |", "| GET | /api/v1 | Version |", "| GET | /api/{id} | Anything |",
        "| GET | /api/invoices | Invoices |"});
  write("server/app.js",
        "const app = express();\n"
        "app.get('/users/:id', h);\n"
        "router.all('/orders/:id', h);\n"
        "app.get('/orders', h);\n");
  // `POST /api/orders` is listed because only `GET` is registered on that path, and the invoices
  // because no route has them. `router.all` covers the `DELETE`. Neither `/api/v1` nor `/api/{id}`
  // has a route, yet both are left out of the result.
  EXPECT_EQ(status(), (Lines{"post /api/orders — Place an order", "get /api/invoices — Invoices"}));
}

TEST_F(PlannedEndpoints, OversizedBackendFileIsNotReadForRoutes) {
  plan({"| GET | /api/orders/{id} | One order |"});
  std::string big = "app.get('/api/orders/:id', h);\n";
  // The 3 taken off are the two slashes and the newline, which brings the file to exactly 600000
  // bytes.
  big += "//" + std::string(600000 - big.size() - 3, 'x') + "\n";
  ASSERT_EQ(big.size(), 600000u);
  write("server/app.js", big);
  EXPECT_EQ(status(), Lines{}) << "a file of exactly the cap is read";
  // The extra character goes in before the final newline, so the comment line grows and the file
  // is one byte over the cap.
  big.insert(big.size() - 1, "x");
  write("server/app.js", big);
  // No route left: the fallback finds the literal prefix in the source text.
  EXPECT_EQ(status(), Lines{});
  // The first 10 characters are `app.get('/`, which cuts the path off after its first slash. With
  // `/api/orders` gone from the text, the fallback finds nothing either and the endpoint is
  // reported.
  write("server/app.js", big.substr(0, 10) + std::string(600000, 'x') + "\n");
  EXPECT_EQ(status(), (Lines{"get /api/orders/{id} — One order"}));
}

TEST_F(PlannedEndpoints, FallbackLooksForLiteralPrefixesInTheSource) {
  plan({"| GET | /api/orders/{id} | One order |", "| GET | /{id} | Root item |", "| POST | /api/payments |  |",
        "| GET | /API/Carts | Carts |"});
  write("web/src/api.ts", "export const load = (id: string) => fetch(`/api/orders/${id}`);\n");
  // `/api/orders` is found as the part before `${id}` in the template string. `/{id}` has no
  // literal part to look for and is not reported. The method is printed in lower case while the
  // path keeps its spelling, and an empty description still leaves the dash and a space.
  EXPECT_EQ(status(), (Lines{"post /api/payments — ", "get /API/Carts — Carts"}));
}

TEST_F(PlannedEndpoints, NoSourceAtAllListsEveryPlannedEndpoint) {
  plan({"| GET | /api/orders/{id} | One order |", "| GET | /{id} | Root item |", "| GET | /api/v1 |  |"});
  write("README.md", "# Shop\n");
  // A README does not count as source. With no source to compare against, even `/{id}` and
  // `/api/v1` are listed, although the tests above leave such paths out.
  EXPECT_EQ(status(), (Lines{"get /api/orders/{id} — One order", "get /{id} — Root item", "get /api/v1 — "}));
}

}  // namespace
}  // namespace tolvar::agent::quality
