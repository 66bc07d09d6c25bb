/*
 * Pins down how a frontend's API calls, and the routes a document mentions, are held against the
 * endpoints a contract declares. Calls are matched by path and end up fine, undeclared or with a
 * method mismatch; route mentions are pulled from text, cut into meaningful pieces and compared by
 * their last piece. Expected issues are compared as whole lists, so wording, order and duplicates
 * all count. One test runs the extractors over a repository made in a temporary directory; the
 * others use literals.
 */
#include "contract/validate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/endpoint_builder.hpp"
#include "contract/fixture_repos.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::contract {
namespace {

namespace fx = test_support::fixtures;
using test_support::endpoint;
using test_support::TempDir;

// The aggregate takes the method after the flag that says whether it is known, the reverse of the
// parameters here.
FrontendCall api_call(HttpMethod method, std::string path, bool method_known = true) {
  return FrontendCall{"web/src/api.ts", std::move(path), method_known, method};
}

ContractIssue undeclared(std::string detail) { return {std::move(detail), ContractIssueKind::UndeclaredCall}; }
ContractIssue mismatch(std::string detail) { return {std::move(detail), ContractIssueKind::MethodMismatch}; }
ContractIssue unmatched(std::string detail) { return {std::move(detail), ContractIssueKind::UnmatchedRoute}; }

TEST(PathsMatch, ContractPiecesAreParametersOrEqualBytes) {
  struct Case {
    std::string contract;
    std::string call;
    bool match;
  };
  const std::vector<Case> cases = {
      {"/api/todos/{id}", "/api/todos/:param", true},
      {"/api/todos/:id", "/api/todos/42", true},
      {"/api/todos/<id>", "/api/todos/x", true},
      {"/api/todos/me", "/api/todos/:param", false},  // the call's pieces are never parameters
      {"/api/todos", "/api/todos/", true},
      {"/api/todos/", "/api/todos", true},
      {"/api/todos", "/api/todos?page=2#top", true},
      {"/api/todos", "/api/todos#x", true},
      {"/api/todos", "/todos", false},
      {"/api/todos", "/API/todos", false},
      {"/api/todos", "/api/todos/1", false},
      {"/api//todos", "/api//todos", true},
      {"/api//todos", "/api/todos", false},
      {"/", "/", true},
      {"/", "", true},
      {"/:id", "/", false},
      {"/{}", "/x", false},
      {"/:", "/x", false},
      {"/*", "/x", false},
      {"api/todos", "/api/todos", false},
  };
  for (const Case& c : cases) EXPECT_EQ(paths_match(c.contract, c.call), c.match) << c.contract << " vs " << c.call;
}

TEST(ValidateFrontendVsContract, ReportsUndeclaredCallsAndMethodMismatches) {
  // /api/items/me and /api/items/:id differ in method, so matching the call /api/items/:param to
  // the wrong one would lose a mismatch.
  const std::vector<ApiEndpoint> endpoints = {
      endpoint(HttpMethod::Get, "/api/todos"),      endpoint(HttpMethod::Post, "/api/todos"),
      endpoint(HttpMethod::Get, "/api/todos/{id}"), endpoint(HttpMethod::Delete, "/api/todos/{id}"),
      endpoint(HttpMethod::Get, "/api/items/me"),   endpoint(HttpMethod::Put, "/api/items/:id"),
  };
  const std::vector<FrontendCall> calls = {
      api_call(HttpMethod::Get, "/api/todos/:param"),
      api_call(HttpMethod::Delete, "/api/todos/:param"),
      api_call(HttpMethod::Put, "/api/todos"),
      api_call(HttpMethod::Get, "/api/todos/"),
      api_call(HttpMethod::Get, "/todos"),
      api_call(HttpMethod::Patch, "/api/users"),
      api_call(HttpMethod::Get, "/api/v1"),
      api_call(HttpMethod::Post, "/api/:param"),
      api_call(HttpMethod::Get, "/api/items/:param"),  // matches /api/items/:id, whose method is PUT
      api_call(HttpMethod::Get, "/api/reports", false),
      api_call(HttpMethod::Get, "/api/todos/:param", false),
  };
  EXPECT_EQ(validate_frontend_vs_contract(calls, endpoints),
            (std::vector{
                mismatch("frontend uses PUT /api/todos but contract declares a different method at /api/todos"),
                undeclared("GET /todos \u2014 not declared in openapi contract"),
                undeclared("PATCH /api/users \u2014 not declared in openapi contract"),
                mismatch("frontend uses GET /api/items/:param but contract declares a different method at "
                         "/api/items/:id"),
                undeclared("GET /api/reports \u2014 not declared in openapi contract"),
            }));
}

TEST(ValidateFrontendVsContract, MismatchNamesTheFirstMatchingEndpoint) {
  // Both endpoints match the path through their parameter piece, so a DELETE could be blamed on
  // either; the first in the contract's order is named. A method is a mismatch only when no
  // matching endpoint has it, which is why PUT passes although the first match is GET.
  const std::vector<ApiEndpoint> endpoints = {endpoint(HttpMethod::Get, "/api/todos/{id}"),
                                              endpoint(HttpMethod::Put, "/api/todos/:todo")};
  EXPECT_EQ(validate_frontend_vs_contract(std::vector{api_call(HttpMethod::Delete, "/api/todos/:param")}, endpoints),
            (std::vector{mismatch("frontend uses DELETE /api/todos/:param but contract declares a different method "
                                  "at /api/todos/{id}")}));
  // Either declared method at the path is fine.
  EXPECT_TRUE(
      validate_frontend_vs_contract(std::vector{api_call(HttpMethod::Put, "/api/todos/:param")}, endpoints).empty());
}

TEST(ValidateFrontendVsContract, EmptyInputs) {
  // Even with no endpoints /api/v2/:id passes, since nothing is left of it after the prefix, the
  // version and the parameter.
  const std::vector<FrontendCall> calls = {api_call(HttpMethod::Get, "/api/orders"),
                                           api_call(HttpMethod::Get, "/api/v2/:id"),
                                           api_call(HttpMethod::Head, "/x", false)};
  EXPECT_EQ(validate_frontend_vs_contract(calls, {}),
            (std::vector{undeclared("GET /api/orders \u2014 not declared in openapi contract"),
                         undeclared("HEAD /x \u2014 not declared in openapi contract")}));
  EXPECT_TRUE(validate_frontend_vs_contract({}, std::vector{endpoint(HttpMethod::Get, "/a")}).empty());
}

TEST(ValidateFrontendVsContract, ExtractedCallsOfARepositoryAgainstItsContract) {
  TempDir tmp;
  fx::make_git_repo(tmp.path() / "repo", fx::express_vite_react());
  // Five data rows should give five endpoints: the heading, the column titles and the rule under
  // them add none, and the backquotes are not part of a path.
  const ApiSpec spec = extract_endpoints_from_table(R"(# Architecture

| Method | Path | Description |
|---|---|---|
| GET | `/api/todos` | List todos |
| POST | `/api/todos` | Create a todo |
| PATCH | `/api/todos/{id}` | Update a todo |
| DELETE | `/api/todos/{id}` | Delete a todo |
| GET | `/api/users/me` | Current user |
)",
                                                    "todo API");
  ASSERT_EQ(spec.endpoints.size(), 5u);
  EXPECT_EQ(validate_frontend_vs_contract(extract_frontend_calls(tmp.path() / "repo"), spec.endpoints),
            (std::vector{undeclared("PATCH /api/profile \u2014 not declared in openapi contract"),
                         mismatch("frontend uses PUT /api/todos/:param but contract declares a different method at "
                                  "/api/todos/{id}")}));
}

TEST(ExtractDocRouteMentions, RoutesAtTheStartOfLines) {
  // A route is taken when only blanks or tree-drawing characters come before it, and it ends at a
  // blank, tab, carriage return or the wide space U+3000. /home and /Home/settings are dropped but
  // /homepage stays, so that piece is compared whole and without regard to case. The last line
  // counts though no newline ends it.
  const std::string doc =
      "# Pages\r\n"
      "\u251c\u2500\u2500 /dashboard  Main dashboard\n"
      "\u2502   \u2514\u2500\u2500 /dashboard/settings\u3000(nested)\n"
      "  /orders/:id\tOrder detail\n"
      "- /not-a-mention\n"
      "/a\n"
      "/home\n"
      "/Home/settings\n"
      "/homepage\n"
      "/dashboard\r\n"
      "see /inline for more\n"
      "/\n"
      "  \n"
      "/api/v1/users";
  // /dashboard appears twice because repeated mentions are kept, in the order of the lines.
  EXPECT_EQ(extract_doc_route_mentions(doc),
            (std::vector<std::string>{"/dashboard", "/dashboard/settings", "/orders/:id", "/homepage", "/dashboard",
                                      "/api/v1/users"}));
  EXPECT_TRUE(extract_doc_route_mentions("").empty());
}

TEST(RouteSegments, MeaningfulPiecesInOrder) {
  struct Case {
    std::string mention;
    std::vector<std::string_view> pieces;
  };
  // The api piece is dropped in lower case only, a version in either case: /API/V2/Items keeps API
  // and loses V2. A version needs v and then digits to the end of the piece, so v and v1beta stay.
  const std::vector<Case> cases = {
      {"/api/v1/orders", {"orders"}},
      {"/users/:id/posts/", {"users", "posts"}},
      {"//a//b//", {"a", "b"}},
      {"/API/V2/Items", {"API", "Items"}},
      {"/v/x", {"v", "x"}},
      {"/v1beta", {"v1beta"}},
      {"/{id}/<slug>/:_", {}},
      {"/api", {}},
      {"/", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(route_segments(c.mention), c.pieces) << c.mention;
}

TEST(RoutesMissingFromContract, LastPieceMustBeALiteralOfSomeEndpoint) {
  const std::vector<ApiEndpoint> endpoints = {endpoint(HttpMethod::Get, "/api/users/{id}/orders"),
                                              endpoint(HttpMethod::Get, "/api/{orders_list}"),
                                              endpoint(HttpMethod::Post, "/api/sessions")};
  // The last meaningful piece decides. /users/:id falls back to users and is covered,
  // /sessions/new fails on new although sessions is declared, and /Orders fails because case
  // matters. /api, /v2 and /:id have no such piece and are skipped.
  const std::vector<std::string> mentions = {"/api/v1/orders", "/Orders", "/users/:id", "/sessions/new",
                                             "/api",           "/v2",     "/:id",       "/Orders"};
  EXPECT_EQ(routes_missing_from_contract(mentions, endpoints),
            (std::vector{unmatched("PRD route `/Orders` has no matching contract endpoint"),
                         unmatched("PRD route `/sessions/new` has no matching contract endpoint"),
                         unmatched("PRD route `/Orders` has no matching contract endpoint")}));
}

TEST(RoutesMissingFromContract, ParameterPiecesOfEndpointsDoNotCover) {
  // The parameter {orders} contains the text orders but is not a literal piece, so it covers
  // nothing.
  EXPECT_EQ(routes_missing_from_contract(std::vector<std::string>{"/orders"},
                                         std::vector{endpoint(HttpMethod::Get, "/api/{orders}")}),
            (std::vector{unmatched("PRD route `/orders` has no matching contract endpoint")}));
  EXPECT_EQ(routes_missing_from_contract(std::vector<std::string>{"/orders", "/api"}, {}),
            (std::vector{unmatched("PRD route `/orders` has no matching contract endpoint")}));
  EXPECT_TRUE(routes_missing_from_contract({}, std::vector{endpoint(HttpMethod::Get, "/x")}).empty());
}

TEST(ContractIssueKind, WireNames) {
  // The names are pinned as text, so renaming an enumerator must leave them as they are.
  EXPECT_EQ(wire_name(ContractIssueKind::UndeclaredCall), "undeclared_call");
  EXPECT_EQ(wire_name(ContractIssueKind::MethodMismatch), "method_mismatch");
  EXPECT_EQ(wire_name(ContractIssueKind::UnmatchedRoute), "unmatched_route");
}

}  // namespace
}  // namespace tolvar::contract
