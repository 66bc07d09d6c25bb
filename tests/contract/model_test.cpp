/*
 * Pins the contract model from raw text to a finished endpoint list. Small parsers turn cell words
 * into methods and auth schemes and paths into segments; table extraction uses Markdown rows to
 * build an ApiSpec; the merge then appends further endpoints behind the table's own. Two rules run
 * through it: an endpoint is identified by its parsed method plus the exact path, with the first
 * holder kept, and a repeated operation id stays in the list under a numbered suffix. The tests
 * share no state, and most walk a list of input and expected output pairs.
 */
#include "contract/model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "contract/endpoint_builder.hpp"

namespace tolvar::contract {
namespace {

using test_support::endpoint;

// Turns each endpoint into text such as "GET /users" in spec order, so a single vector comparison
// checks which rows were accepted, which were dropped and how they are ordered.
std::vector<std::string> paths_of(const ApiSpec& spec) {
  std::vector<std::string> paths;
  // Building a std::string first makes both + operators string concatenations; a view or a C
  // string on the left would not join with the literal.
  for (const auto& e : spec.endpoints) paths.push_back(std::string(upper_name(e.method)) + " " + e.path);
  return paths;
}

// Keeps list order, because a suffix depends on which endpoint with the same id came earlier.
std::vector<std::string> ids_of(const std::vector<ApiEndpoint>& endpoints) {
  std::vector<std::string> ids;
  for (const auto& e : endpoints) ids.push_back(e.operation_id);
  return ids;
}

// --- method words, auth cells, path shapes --------------------------------

TEST(ContractModel, MethodNamesFollowTheFixedOrder) {
  // The position in this list doubles as the enumerator's numeric value: index 3 is cast to
  // HttpMethod and must name "delete". Reordering the enumerators therefore breaks this test even
  // if every name is still right.
  const std::vector<std::pair<std::string_view, std::string_view>> names = {
      {"get", "GET"}, {"post", "POST"}, {"put", "PUT"}, {"delete", "DELETE"},
      {"patch", "PATCH"}, {"options", "OPTIONS"}, {"head", "HEAD"}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto method = static_cast<HttpMethod>(i);
    EXPECT_EQ(lower_name(method), names[i].first);
    EXPECT_EQ(upper_name(method), names[i].second);
    // Parsing has to undo lower_name, so each method survives a round trip through its lower-case
    // word.
    EXPECT_EQ(parse_http_method(names[i].first), method);
  }
}

TEST(ContractModel, ParseHttpMethodAcceptsExactlyTheSevenWords) {
  // The word is trimmed and compared without regard to ASCII case, but it must match as a whole:
  // "GETS" and "GET /x" contain a method and still give nullopt. Backticks are not stripped here,
  // although the table reader strips them from path cells.
  const std::vector<std::pair<std::string, std::optional<HttpMethod>>> cases = {
      {" get ", HttpMethod::Get},
      {"Post", HttpMethod::Post},
      {"\t\xE3\x80\x80PATCH\xE3\x80\x80", HttpMethod::Patch},  // ideographic spaces are white space
      {"options", HttpMethod::Options},
      {"HEAD\r", HttpMethod::Head},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"`GET`", std::nullopt},
      {"GET /x", std::nullopt},
      {"GET/POST", std::nullopt},
      {"GETS", std::nullopt},
      {"CONNECT", std::nullopt},
      {"ＧＥＴ", std::nullopt},  // full-width letters are not ASCII
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(parse_http_method(word), expected) << "word: " << word;
}

TEST(ContractModel, AuthSchemeFromCellText) {
  // The words for "no auth" count only when they fill the cell, so " NO " gives None while "no
  // auth" falls through to Other. "key" is likewise matched whole ("keys" is Other), whereas "api
  // key in header" is found by containment. Text that is present but not recognised, even "-",
  // gives Other and not None, so the endpoint still counts as protected.
  const std::vector<std::pair<std::string, AuthScheme>> cases = {
      {"", AuthScheme::None},
      {"  ", AuthScheme::None},
      {"none", AuthScheme::None},
      {"Public", AuthScheme::None},
      {" NO ", AuthScheme::None},
      {"Bearer JWT", AuthScheme::Bearer},
      {"access token", AuthScheme::Bearer},
      {"OAuth2 + JWT", AuthScheme::Bearer},  // bearer is tested before oauth
      {"API-Key", AuthScheme::ApiKey},
      {"api key in header", AuthScheme::ApiKey},
      {"ApiKey", AuthScheme::ApiKey},
      {"key", AuthScheme::ApiKey},
      {"keys", AuthScheme::Other},
      {"OAuth 2", AuthScheme::OAuth},
      {"Session cookie", AuthScheme::Session},
      {"cookie", AuthScheme::Session},
      {"-", AuthScheme::Other},
      {"yes", AuthScheme::Other},
      {"required", AuthScheme::Other},
      {"no auth", AuthScheme::Other},
      {"是", AuthScheme::Other},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(auth_scheme_from_text(cell), expected) << "cell: " << cell;
}

TEST(ContractModel, IsPathParam) {
  // The colon form needs an ASCII letter, digit or underscore right after the colon, which is why
  // ":-x" and ":é" fail. The bracketed forms need a matching pair with something between. "{}" and
  // "*rest" are false here, yet path_segments below turns both into parameters.
  const std::vector<std::pair<std::string, bool>> cases = {
      {":id", true}, {":_x", true},  {":9", true},  {"{id}", true},   {"<id>", true},  {"{a}", true},
      {":", false},  {":-x", false}, {"{}", false}, {"<>", false},    {"*", false},    {"*rest", false},
      {"id", false}, {"{id", false}, {"id}", false}, {"<id}", false}, {"", false},     {":é", false},
  };
  for (const auto& [segment, expected] : cases) EXPECT_EQ(is_path_param(segment), expected) << "segment: " << segment;
}

TEST(ContractModel, PathSegmentsGiveTheShapeOfAPath) {
  // Parameters carry no name in a shape, so ":id", "<n>" and "{}" all compare equal to this one
  // value.
  const PathSegment param = PathParam{};
  // Query and fragment are cut off before the split at slashes: "/q?a=/b#c" gives just "q", and
  // the slash inside the query starts no new segment. Empty segments vanish, so "//a///b//" gives
  // a and b, and a lone ":" stays a literal.
  const std::vector<std::pair<std::string, std::vector<PathSegment>>> cases = {
      {"/API/Users/{id}?x=1", {std::string("api"), std::string("users"), param}},
      {"/api/items/*rest", {std::string("api"), std::string("items"), param}},
      {"", {}},
      {"/", {}},
      {"//a///b//", {std::string("a"), std::string("b")}},
      {"/a/{}/<>/:id/<n>", {std::string("a"), param, param, param, param}},
      {"/docs#Section/x", {std::string("docs")}},
      {"/q?a=/b#c", {std::string("q")}},
      {"relative/Path", {std::string("relative"), std::string("path")}},
      {"/Ünï/X", {std::string("Ünï"), std::string("x")}},  // only ASCII is lower-cased
      {"/a/:/b", {std::string("a"), std::string(":"), std::string("b")}},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(path_segments(path), expected) << "path: " << path;
}

TEST(ContractModel, EndpointKeysCompareMethodCaseFreeAndPathsByteForByte) {
  // The dereference relies on "get" being one of the seven accepted words; parse_http_method
  // returns an empty optional for others.
  EXPECT_EQ(endpoint_key(HttpMethod::Get, "/users"), endpoint_key(*parse_http_method("get"), "/users"));
  // Unlike path_segments, the key does not treat parameter styles as equal, so these two spellings
  // stay separate endpoints.
  EXPECT_NE(endpoint_key(HttpMethod::Get, "/users/:id"), endpoint_key(HttpMethod::Get, "/users/{id}"));
  EXPECT_NE(endpoint_key(HttpMethod::Get, "/Users"), endpoint_key(HttpMethod::Get, "/users"));
  EXPECT_NE(endpoint_key(HttpMethod::Get, "/users"), endpoint_key(HttpMethod::Post, "/users"));
}

TEST(ContractModel, AlphanumericWordsSplitAtEverythingElse) {
  // The words come back as string_views, so the text they were cut from has to outlive the
  // comparison; here it is an element of this list. The last literal is split in two because a hex
  // escape takes every hex digit that follows, and "b" is one.
  const std::vector<std::pair<std::string, std::vector<std::string_view>>> cases = {
      {"List users (admin)", {"List", "users", "admin"}},
      {"获取用户列表", {"获取用户列表"}},
      {"用户：列表，订单", {"用户", "列表", "订单"}},  // full-width colon separates
      {"item_list-v2", {"item", "list", "v2"}},
      {"Ⅻ²x", {"Ⅻ²x"}},  // letter numbers and other numbers count
      {"", {}},
      {" \t", {}},
      {"a\xFF" "b", {"a", "b"}},  // an ill-formed byte separates
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(alphanumeric_words(text), expected) << "text: " << text;
}

// --- table extraction -------------------------------------------------------

TEST(ContractTable, DocumentWithoutHeaderGivesNoEndpoints) {
  // A header counts only if its line starts with a pipe and it names both a method and a path
  // column. Rows that look usable, such as "| GET | /users |", are not enough by themselves.
  const std::vector<std::string> documents = {
      "",
      "# API\n\nGET /users lists users.\n",
      "| Name | Path |\n|---|---|\n| GET | /users |\n",         // no method column named
      "| Method | Name |\n|---|---|\n| GET | /users |\n",         // no path column named
      "Method and path: | GET | /users |\n| GET | /users |\n",  // header must begin with "|"
  };
  for (const auto& doc : documents) {
    const ApiSpec spec = extract_endpoints_from_table(doc, "Shop API");
    EXPECT_TRUE(spec.endpoints.empty()) << doc;
    // The title is passed through even when no table is found.
    EXPECT_EQ(spec.title, "Shop API");
  }
}

TEST(ContractTable, HeaderFoundByContainmentAndRowReadWhole) {
  const std::string doc =
      "# Architecture\n\n"
      "| HTTP Method | API Path | Auth | Description |\n"
      "| --- | --- | --- | --- |\n"
      "| get | `/api/items` | Bearer JWT | List items |\n";
  const ApiSpec spec = extract_endpoints_from_table(doc, "");
  ASSERT_EQ(spec.endpoints.size(), 1u);
  // Comparing the whole endpoint covers every conversion at once: "get" is parsed, the backticks
  // around the path are gone, "Bearer JWT" becomes a scheme and the id is made from the
  // description.
  EXPECT_EQ(spec.endpoints[0],
            endpoint(HttpMethod::Get, "/api/items", "list_items", "List items", "", AuthScheme::Bearer));
  // An empty title is kept as it is; the renderers are the ones that put "Tolvar API" in its
  // place, as openapi_test.cpp expects.
  EXPECT_EQ(spec.title, "");
}

TEST(ContractTable, RequestResponseAndDescriptionColumnsNeedExactNames) {
  // Containment is enough for the method and path headers, but not for these: "Response body" is
  // ignored even though it contains "response".
  const std::string doc =
      "| Method | Path | Request | Response body | Description | Notes |\n"
      "|---|---|---|---|---|---|\n"
      "| POST | /api/orders | { items } | { id } | Place order | x |\n"
      "| GET | /api/orders |\n";  // short row: missing cells are empty
  const ApiSpec spec = extract_endpoints_from_table(doc, "t");
  ASSERT_EQ(spec.endpoints.size(), 2u);
  EXPECT_EQ(spec.endpoints[0].request, "{ items }");
  EXPECT_EQ(spec.endpoints[0].response, "");  // "response body" is not the response column
  EXPECT_EQ(spec.endpoints[0].description, "Place order");
  EXPECT_EQ(spec.endpoints[0].operation_id, "place_order");
  EXPECT_EQ(spec.endpoints[1].description, "");
  // With no description to draw on, the id falls back to the method and path.
  EXPECT_EQ(spec.endpoints[1].operation_id, "get_api_orders");
}

TEST(ContractTable, AuthenticationColumnHeaders) {
  // None of these documents has a delimiter row, so a table is read without one. "Verb" and
  // "Route" also serve as method and path headers. A cell saying only "是" shows that access is
  // guarded but not how, hence Other.
  const std::vector<std::pair<std::string, AuthScheme>> cases = {
      {"| Verb | Route | 鉴权 |\n| GET | /x | 是 |\n", AuthScheme::Other},
      {"| Verb | Route | 权限要求 |\n| GET | /x | token |\n", AuthScheme::Bearer},
      {"| Method | Path | Protected |\n| GET | /x | cookie |\n", AuthScheme::Session},
      {"| Method | Path | Security |\n| GET | /x | oauth |\n", AuthScheme::OAuth},
      {"| Method | Path | Authorization |\n| GET | /x | api key |\n", AuthScheme::ApiKey},
      {"| Method | Path | Protected? |\n| GET | /x | cookie |\n", AuthScheme::None},  // not exactly "protected"
      {"| Method | Path | Auth |\n| GET | /x |\n", AuthScheme::None},                  // row lacks the cell
  };
  for (const auto& [doc, expected] : cases) {
    const ApiSpec spec = extract_endpoints_from_table(doc, "t");
    // ASSERT rather than EXPECT, because the next line indexes element 0 and must not run on an
    // empty list.
    ASSERT_EQ(spec.endpoints.size(), 1u) << doc;
    EXPECT_EQ(spec.endpoints[0].auth, expected) << doc;
  }
}

TEST(ContractTable, UnusableRowsAreSkippedWithoutEndingTheTable) {
  // Three delimiter rows come first, then five rejects: two cells that are not a single bare
  // method, a path without a leading slash, a row with no path cell, and a path that is empty once
  // its backticks are removed. In the last three rows only the backslash before a pipe is
  // consumed, so /a\|b becomes /a|b while /c\d keeps its backslash.
  const std::string doc =
      "| Method | Path | Description |\n"
      "| --- | --- | --- |\n"
      "|---|---|---|\n"
      "|:---|---:|:-:|\n"
      "| GET/POST | /both | x |\n"
      "| GET | api/users | no slash |\n"
      "| GET |\n"
      "| `GET` | /quoted-method | x |\n"
      "| GET | `` | empty path |\n"
      "| POST | /a\\|b | escaped pipe |\n"
      "| PUT | ``/api/x`` | doubled quotes |\n"
      "| DELETE | /c\\d | backslash kept |\n";
  const ApiSpec spec = extract_endpoints_from_table(doc, "t");
  EXPECT_EQ(paths_of(spec), (std::vector<std::string>{"POST /a|b", "PUT /api/x", "DELETE /c\\d"}));
  EXPECT_EQ(spec.endpoints[0].description, "escaped pipe");
}

TEST(ContractTable, RowSplittingEdgeCases) {
  // "||" after the path leaves an empty description; a trailing backslash stays.
  const std::string doc =
      "| Method | Path | Description |\n"
      "|| GET | /one ||\n"
      "| GET | /two | ends with \\\n"
      "| GET | /three | a \\| b |\n";
  const ApiSpec spec = extract_endpoints_from_table(doc, "t");
  // The first row opens with two pipes and is still accepted, so the extra pipe must not produce
  // an empty leading cell; that would push GET into the path column. The second row has no closing
  // pipe and is read to the end of its line.
  ASSERT_EQ(spec.endpoints.size(), 3u);
  EXPECT_EQ(spec.endpoints[0].description, "");
  EXPECT_EQ(spec.endpoints[1].description, "ends with \\");
  EXPECT_EQ(spec.endpoints[2].description, "a | b");
}

TEST(ContractTable, DuplicateKeysKeepTheFirstRow) {
  // The second row repeats the first one's key because "get" is compared after parsing, and it is
  // dropped whole, auth included. A trailing slash or a capital letter makes a different path, so
  // the last two rows stay.
  const std::string doc =
      "| Method | Path | Description | Auth |\n"
      "|---|---|---|---|\n"
      "| GET | /users | First | bearer |\n"
      "| get | /users | Second | none |\n"
      "| GET | /users/ | Slash |  |\n"
      "| GET | /Users | Upper |  |\n";
  const ApiSpec spec = extract_endpoints_from_table(doc, "t");
  EXPECT_EQ(paths_of(spec), (std::vector<std::string>{"GET /users", "GET /users/", "GET /Users"}));
  EXPECT_EQ(spec.endpoints[0].description, "First");
  EXPECT_EQ(spec.endpoints[0].auth, AuthScheme::Bearer);
}

TEST(ContractTable, BlankLinesEndTheTableOnlyAfterAnAcceptedRow) {
  // Line ends are CRLF, so a line holding only "\r" has to count as blank. The first blank line
  // and the prose come before any accepted row and are passed over; the blank after /second ends
  // the reading.
  const std::string doc =
      "| Method | Path |\r\n"
      "|---|---|\r\n"
      "\r\n"
      "Some prose between header and rows.\r\n"
      "| GET | /first |\r\n"
      "| GET | /second |\r\n"
      "\r\n"
      "| GET | /after-blank |\r\n";
  const ApiSpec spec = extract_endpoints_from_table(doc, "t");
  EXPECT_EQ(paths_of(spec), (std::vector<std::string>{"GET /first", "GET /second"}));
}

TEST(ContractTable, AllUnusableRowsLetReadingRunIntoLaterTables) {
  // "n/a" is no method, so nothing is accepted before the first blank line and reading goes on.
  // The second table's rows are then judged by the first header's columns: GET /later fits, "| x |
  // y |" is skipped, and the next blank line ends the reading before /not-read.
  const std::string doc =
      "| Method | Path |\n"
      "|---|---|\n"
      "| n/a | n/a |\n"
      "\n"
      "| Name | Value |\n"
      "|---|---|\n"
      "| GET | /later |\n"
      "| x | y |\n"
      "\n"
      "| POST | /not-read |\n";
  EXPECT_EQ(paths_of(extract_endpoints_from_table(doc, "t")), (std::vector<std::string>{"GET /later"}));
}

TEST(ContractTable, TablesInsideCodeFencesAreReadLikeAnyOther) {
  // The opening fence does not hide the table. Once /fenced is accepted, reading stops before the
  // second table, so /outside is not collected.
  const std::string doc =
      "```markdown\n"
      "| Method | Path |\n"
      "|---|---|\n"
      "| GET | /fenced |\n"
      "```\n"
      "| Method | Path |\n"
      "| GET | /outside |\n";
  EXPECT_EQ(paths_of(extract_endpoints_from_table(doc, "t")), (std::vector<std::string>{"GET /fenced"}));
}

TEST(ContractTable, OperationIdsFromDescriptionOrMethodAndPath) {
  // Words of the description are lower-cased and joined with underscores. If it has no words, as
  // with "(!)" or "—", the id is the lower-case method plus the path, where slashes become
  // underscores, colon segments drop out and case is kept: "//API//Items/:id/" gives
  // "delete_API_Items". A braced segment stays, and "/" leaves just "get_".
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      // method, path, description, id
      {"GET", "/users", "List users (admin)", "list_users_admin"},
      {"GET", "/users", "获取用户列表", "获取用户列表"},
      {"GET", "/users", "获取：用户 列表", "获取_用户_列表"},
      {"GET", "/users", "ÄRGER Über", "ärger_über"},
      {"GET", "/users", "İstanbul", "i\xCC\x87stanbul"},  // full case mapping adds the combining dot
      {"GET", "/users", "Ⅻ Items", "ⅻ_items"},
      {"GET", "/users", "  --create--new  ", "create_new"},
      {"GET", "/api/users/:id", "", "get_api_users"},
      {"GET", "/users/{id}", "", "get_users_{id}"},
      {"GET", "/", "", "get_"},
      {"DELETE", "//API//Items/:id/", "(!)", "delete_API_Items"},
      {"PATCH", "/a/:x/b", "—", "patch_a_b"},
  };
  // Every case gets a document of its own; in a shared one the repeated GET /users rows would be
  // dropped as duplicates.
  for (const auto& [method, path, description, id] : cases) {
    const std::string doc =
        "| Method | Path | Description |\n| " + method + " | " + path + " | " + description + " |\n";
    const ApiSpec spec = extract_endpoints_from_table(doc, "t");
    ASSERT_EQ(spec.endpoints.size(), 1u) << doc;
    EXPECT_EQ(spec.endpoints[0].operation_id, id) << doc;
  }
}

TEST(ContractTable, RepeatedIdsGetNumberSuffixes) {
  // Suffixes start at 2 and belong to the id being repeated. Row /d brings its own "get_user_2",
  // which /b already holds, so it becomes "get_user_2_2"; row /e then carries on the first series
  // with "get_user_4".
  const std::string doc =
      "| Method | Path | Description |\n"
      "| GET | /a | Get user |\n"
      "| GET | /b | Get user |\n"
      "| GET | /c | Get user |\n"
      "| GET | /d | Get user 2 |\n"
      "| GET | /e | Get user |\n";
  const ApiSpec spec = extract_endpoints_from_table(doc, "t");
  EXPECT_EQ(ids_of(spec.endpoints),
            (std::vector<std::string>{"get_user", "get_user_2", "get_user_3", "get_user_2_2", "get_user_4"}));
}

TEST(ContractModel, DedupeKeepsTheFirstAndSkipsTakenCandidates) {
  // The second "x" cannot take "x_2", which /b holds by itself, so it moves on to "x_3". The empty
  // id follows the same rule: the first stays empty and the second becomes "_2".
  std::vector<ApiEndpoint> endpoints = {
      endpoint(HttpMethod::Get, "/a", "x"),   endpoint(HttpMethod::Get, "/b", "x_2"),
      endpoint(HttpMethod::Get, "/c", "x"),   endpoint(HttpMethod::Get, "/d", "x"),
      endpoint(HttpMethod::Get, "/e", ""),    endpoint(HttpMethod::Get, "/f", ""),
  };
  dedupe_operation_ids(endpoints);
  EXPECT_EQ(ids_of(endpoints), (std::vector<std::string>{"x", "x_2", "x_3", "x_4", "", "_2"}));
}

TEST(ContractModel, DedupeOfManyRepeatsGivesTheFirstFreeSuffixEachTime) {
  // Many rows of one PRD table sharing a description, with ids that take
  // some of the suffixes ahead of their turn: each repeat still gets the
  // first suffix not yet taken, as a walk from "_2" would give.
  std::vector<ApiEndpoint> endpoints;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    endpoints.push_back(endpoint(HttpMethod::Get, "/r" + std::to_string(i), "get_user"));
  }
  // Inserting at index 10 moves every later "get_user" up by one. Index 19 thus holds the 19th
  // repeat and gets _19, while index 20 holds the 20th, finds _20 taken and gets _21. From there
  // the numbers run one ahead, up to _3001 for the 3000th.
  endpoints.insert(endpoints.begin() + 10, endpoint(HttpMethod::Get, "/taken", "get_user_20"));
  endpoints.push_back(endpoint(HttpMethod::Get, "/late", "get_user_5"));
  dedupe_operation_ids(endpoints);
  std::unordered_set<std::string> ids;
  // insert().second is false when the id is already in the set, so this checks uniqueness across
  // the whole list.
  for (const ApiEndpoint& e : endpoints) EXPECT_TRUE(ids.insert(e.operation_id).second) << e.operation_id;
  EXPECT_EQ(endpoints[0].operation_id, "get_user");
  EXPECT_EQ(endpoints[9].operation_id, "get_user_10");
  EXPECT_EQ(endpoints[10].operation_id, "get_user_20");
  EXPECT_EQ(endpoints[19].operation_id, "get_user_19");
  EXPECT_EQ(endpoints[20].operation_id, "get_user_21");  // _20 was taken ahead of its turn
  EXPECT_EQ(endpoints[3000].operation_id, "get_user_3001");
  // "get_user_5" went to the fifth repeat long before this endpoint came up, so the suffix is
  // added to the full id.
  EXPECT_EQ(endpoints[3001].operation_id, "get_user_5_2");
}

// --- merge -------------------------------------------------------------------

TEST(ContractMerge, TableEndpointsWinAndExtrasFollowInOrder) {
  ApiSpec table;
  table.title = "shop API";
  table.endpoints = {endpoint(HttpMethod::Get, "/api/users", "list_users", "From table", "", AuthScheme::None),
                     endpoint(HttpMethod::Post, "/api/users", "create_user", "Create")};
  // A copy taken before the merge, to compare with afterwards.
  const ApiSpec before = table;
  const std::vector<ApiEndpoint> extra = {
      endpoint(HttpMethod::Get, "/api/users", "list_users", "Inferred", "", AuthScheme::Bearer),  // same key: dropped
      endpoint(HttpMethod::Get, "/api/users/:id", "list_users", "Inferred get"),                  // id taken: suffixed
      endpoint(HttpMethod::Get, "/api/users/:id", "other", "Duplicate in extra"),                 // dropped
      endpoint(HttpMethod::Delete, "/api/users/:id", "delete_users", "Inferred delete"),
  };

  // The table's GET /api/users has no auth and the extra one asks for Bearer. The table row must
  // win whole, with no field filled in from the endpoint that is dropped.
  const ApiSpec merged = build_contract_model(table, extra);

  EXPECT_EQ(merged.title, "shop API");
  EXPECT_EQ(paths_of(merged), (std::vector<std::string>{"GET /api/users", "POST /api/users", "GET /api/users/:id",
                                                        "DELETE /api/users/:id"}));
  EXPECT_EQ(merged.endpoints[0].description, "From table");
  EXPECT_EQ(merged.endpoints[0].auth, AuthScheme::None);
  // "list_users_2" also shows the order of the steps: duplicates go first, ids are made unique
  // after. The other way round, the dropped GET /api/users would use up _2 and this endpoint would
  // get _3.
  EXPECT_EQ(ids_of(merged.endpoints),
            (std::vector<std::string>{"list_users", "create_user", "list_users_2", "delete_users"}));
  EXPECT_EQ(table, before);  // inputs untouched
}

TEST(ContractMerge, EmptyInputs) {
  EXPECT_TRUE(build_contract_model(ApiSpec{}, {}).endpoints.empty());
  const std::vector<ApiEndpoint> extra = {endpoint(HttpMethod::Get, "/x", "a"), endpoint(HttpMethod::Get, "/y", "a")};
  // Ids are made unique among the extras too, even with no table endpoint to clash with.
  EXPECT_EQ(ids_of(build_contract_model(ApiSpec{}, extra).endpoints), (std::vector<std::string>{"a", "a_2"}));
}

}  // namespace
}  // namespace tolvar::contract
