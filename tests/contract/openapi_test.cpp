/*
 * Checks the OpenAPI 3.1 documents rendered from an ApiSpec, first as exact text and then by
 * handing them to outside programs. The JSON and YAML forms carry the same content in different
 * order: JSON sorts all its keys, while YAML sorts the paths but keeps operations in list order
 * and their fields in a fixed sequence. Much of the YAML part is about quoting, since plain text
 * such as No or 1.0 would load as another type. The peer tests at the end write both forms to a
 * temporary directory, run a validator and a Python comparison on them, and skip themselves when
 * those tools are absent.
 */
#include "contract/openapi.hpp"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract/endpoint_builder.hpp"
#include "contract/infer.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::contract {
namespace {

namespace fs = std::filesystem;
using test_support::endpoint;
using test_support::TempDir;
using test_support::write_file;

// Takes both arguments by value and moves them in. Leaving out the title gives an empty one, which
// the renderers replace with "Tolvar API".
ApiSpec spec_of(std::vector<ApiEndpoint> endpoints, std::string title = {}) {
  ApiSpec spec;
  spec.endpoints = std::move(endpoints);
  spec.title = std::move(title);
  return spec;
}

// Ends every part with a newline, the last included, so a comparison against it also demands that
// the YAML end in a newline.
std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto part : parts) {
    out += part;
    out += '\n';
  }
  return out;
}

// Returns what follows the first occurrence of the marker, which lets a test compare just the tail
// of a document. A missing marker gives an empty string, so the comparison fails instead of
// throwing.
std::string after(const std::string& text, std::string_view marker) {
  const auto at = text.find(marker);
  // npos has to be caught before the addition: npos is the largest size_t, so adding the 7
  // characters of "paths:\n" would wrap round to 6 and return unrelated text.
  return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

// --- JSON form ----------------------------------------------------------------

TEST(OpenApiJson, EmptySpecIsACompleteDocument) {
  // Even with no endpoints, "paths" and "securitySchemes" are written as empty objects. The text
  // has two-space indents and no newline after the last brace.
  EXPECT_EQ(render_openapi_json(ApiSpec{}),
            "{\n"
            "  \"components\": {\n"
            "    \"securitySchemes\": {}\n"
            "  },\n"
            "  \"info\": {\n"
            "    \"title\": \"Tolvar API\",\n"
            "    \"version\": \"1.0.0\"\n"
            "  },\n"
            "  \"openapi\": \"3.1.0\",\n"
            "  \"paths\": {}\n"
            "}");
}

TEST(OpenApiJson, OperationLayoutAndKeyOrder) {
  const ApiSpec spec = spec_of(
      {endpoint(HttpMethod::Post, "/api/items", "create_item", "Create item", "{ name }", AuthScheme::Bearer)},
      "Shop API");
  // Keys are in sorted order at every level, so "components" comes before "openapi" and "summary"
  // comes last. The request cell is not interpreted: "{ name }" becomes the description of a
  // schema. The response text is built from the operation id.
  EXPECT_EQ(render_openapi_json(spec),
            "{\n"
            "  \"components\": {\n"
            "    \"securitySchemes\": {\n"
            "      \"bearerAuth\": {\n"
            "        \"bearerFormat\": \"JWT\",\n"
            "        \"scheme\": \"bearer\",\n"
            "        \"type\": \"http\"\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"info\": {\n"
            "    \"title\": \"Shop API\",\n"
            "    \"version\": \"1.0.0\"\n"
            "  },\n"
            "  \"openapi\": \"3.1.0\",\n"
            "  \"paths\": {\n"
            "    \"/api/items\": {\n"
            "      \"post\": {\n"
            "        \"operationId\": \"create_item\",\n"
            "        \"requestBody\": {\n"
            "          \"content\": {\n"
            "            \"application/json\": {\n"
            "              \"schema\": {\n"
            "                \"description\": \"{ name }\"\n"
            "              }\n"
            "            }\n"
            "          },\n"
            "          \"required\": true\n"
            "        },\n"
            "        \"responses\": {\n"
            "          \"200\": {\n"
            "            \"description\": \"Successful response for create_item\"\n"
            "          }\n"
            "        },\n"
            "        \"security\": [\n"
            "          {\n"
            "            \"bearerAuth\": []\n"
            "          }\n"
            "        ],\n"
            "        \"summary\": \"Create item\"\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(OpenApiJson, PathsAndMethodsInByteOrderAndLaterDuplicateWins) {
  // "é" is the bytes C3 A9, and C3 is greater than the 62 of "b", so byte order puts that path
  // last.
  const ApiSpec spec = spec_of({
      endpoint(HttpMethod::Get, "/b", "get_b"),
      endpoint(HttpMethod::Post, "/a", "post_a"),
      endpoint(HttpMethod::Get, "/a", "get_a"),
      endpoint(HttpMethod::Get, "/\xC3\xA9", "get_e_acute"),
      endpoint(HttpMethod::Get, "/b", "get_b_again"),
  });
  // ordered_json keeps keys as they stand in the text. Plain nlohmann::json would sort them while
  // parsing, and the order checks below would pass whatever the renderer wrote.
  const auto doc = nlohmann::ordered_json::parse(render_openapi_json(spec));
  std::vector<std::string> paths;
  for (const auto& [path, _] : doc["paths"].items()) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/b", "/\xC3\xA9"}));
  std::vector<std::string> methods;
  for (const auto& [method, _] : doc["paths"]["/a"].items()) methods.push_back(method);
  EXPECT_EQ(methods, (std::vector<std::string>{"get", "post"}));
  // The renderer keeps the last of two equal endpoints, the opposite of table extraction and
  // merging, which keep the first.
  EXPECT_EQ(doc["paths"]["/b"]["get"]["operationId"], "get_b_again");
}

TEST(OpenApiJson, RequestBodyOnlyForMethodsThatCarryOne) {
  // All seven methods share one path and the same request text, so the method alone decides who
  // gets a body. The eighth entry turns this round: POST may carry a body, but its empty request
  // text gives none.
  const ApiSpec spec = spec_of({
      endpoint(HttpMethod::Post, "/p", "p", "", "{ a }", AuthScheme::ApiKey),
      endpoint(HttpMethod::Put, "/p", "u", "", "{ a }"),
      endpoint(HttpMethod::Patch, "/p", "pa", "", "{ a }"),
      endpoint(HttpMethod::Options, "/p", "o", "", "{ a }"),
      endpoint(HttpMethod::Get, "/p", "g", "", "{ a }"),
      endpoint(HttpMethod::Delete, "/p", "d", "", "{ a }"),
      endpoint(HttpMethod::Head, "/p", "h", "", "{ a }"),
      endpoint(HttpMethod::Post, "/q", "q", "", ""),
  });
  const auto doc = nlohmann::json::parse(render_openapi_json(spec));
  for (const char* method : {"post", "put", "patch", "options"})
    EXPECT_TRUE(doc["paths"]["/p"][method].contains("requestBody")) << method;
  for (const char* method : {"get", "delete", "head"})
    EXPECT_FALSE(doc["paths"]["/p"][method].contains("requestBody")) << method;
  EXPECT_FALSE(doc["paths"]["/q"]["post"].contains("requestBody"));
  // Absent values leave the key out altogether; no empty "summary" or "security" is written.
  EXPECT_FALSE(doc["paths"]["/p"]["get"].contains("summary"));
  EXPECT_FALSE(doc["paths"]["/p"]["get"].contains("security"));
  // The name used in an operation's "security" must be one defined under "securitySchemes", so
  // both sides are checked for "apiKeyAuth".
  EXPECT_EQ(doc["paths"]["/p"]["post"]["security"], nlohmann::json::parse(R"([{"apiKeyAuth": []}])"));
  EXPECT_EQ(doc["components"]["securitySchemes"],
            nlohmann::json::parse(R"({"apiKeyAuth": {"type": "apiKey", "in": "header", "name": "X-API-Key"}})"));
}

TEST(OpenApiJson, UnicodeWrittenAsIsAndControlsEscaped) {
  const ApiSpec spec = spec_of({endpoint(HttpMethod::Get, "/x", "x", "获取\"列表\"\n\x01")}, "商城 API");
  const std::string json = render_openapi_json(spec);
  EXPECT_NE(json.find("\"title\": \"商城 API\""), std::string::npos);
  EXPECT_NE(json.find("\"summary\": \"获取\\\"列表\\\"\\n\\u0001\""), std::string::npos);
}

TEST(OpenApiJson, IllFormedBytesBecomeReplacementCharacters) {
  // Four ways to be ill-formed: a byte that UTF-8 does not use, a two-byte character cut after its
  // first byte, a three-byte one cut after its second, and a lone continuation byte.
  const ApiSpec spec = spec_of({endpoint(HttpMethod::Get, "/bad\xFF", "id\xC3", "d\xE2\x82")}, "T\x80");
  const std::string json = render_openapi_json(spec);
  const auto doc = nlohmann::json::parse(json);  // would throw on ill-formed output
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. The bad byte is replaced rather than
  // dropped, so the text still shows where it was.
  EXPECT_EQ(doc["info"]["title"], "T\xEF\xBF\xBD");
  EXPECT_TRUE(doc["paths"].contains("/bad\xEF\xBF\xBD"));
  const std::string yaml = render_openapi_yaml(spec);
  EXPECT_NE(yaml.find("  /bad\xEF\xBF\xBD:\n"), std::string::npos);
}

TEST(OpenApiSchemes, EveryProtectedSchemeOnceEach) {
  const std::vector<ApiEndpoint> endpoints = {
      endpoint(HttpMethod::Get, "/a", "a", "", "", AuthScheme::Other),
      endpoint(HttpMethod::Get, "/b", "b", "", "", AuthScheme::Bearer),
      endpoint(HttpMethod::Get, "/c", "c", "", "", AuthScheme::Session),
      endpoint(HttpMethod::Get, "/d", "d", "", "", AuthScheme::OAuth),
      endpoint(HttpMethod::Get, "/e", "e", "", "", AuthScheme::ApiKey),
      endpoint(HttpMethod::Get, "/f", "f", "", "", AuthScheme::Bearer),
      endpoint(HttpMethod::Get, "/g", "g", "", "", AuthScheme::None),
  };
  // Bearer is used by two endpoints and defined once, and None adds nothing. Both sides are plain
  // json objects, so this compares content and not key order. Other is written as HTTP basic,
  // which gives its operations a definition to refer to.
  EXPECT_EQ(security_schemes(endpoints), nlohmann::json::parse(R"({
    "bearerAuth": {"type": "http", "scheme": "bearer", "bearerFormat": "JWT"},
    "apiKeyAuth": {"type": "apiKey", "in": "header", "name": "X-API-Key"},
    "oauth2": {"type": "oauth2", "flows": {}},
    "sessionAuth": {"type": "apiKey", "in": "cookie", "name": "session"},
    "otherAuth": {"type": "http", "scheme": "basic"}
  })"));
  // The last endpoint has AuthScheme::None, so a list holding just that one needs no schemes.
  EXPECT_TRUE(security_schemes({endpoints.back()}).empty());
  EXPECT_TRUE(security_schemes({}).empty());
}

// --- YAML form ----------------------------------------------------------------

TEST(OpenApiYaml, EmptySpec) {
  // An empty mapping is written as "{}" on a line of its own. A bare "paths:" would load as null
  // and no longer equal the empty object in the JSON form.
  EXPECT_EQ(render_openapi_yaml(ApiSpec{}), lines({"openapi: 3.1.0", "info:", "  title: Tolvar API",
                                                    "  version: 1.0.0", "paths:", "  {}", "components:",
                                                    "  securitySchemes:", "    {}"}));
}

TEST(OpenApiYaml, CreateItemBlock) {
  const ApiSpec spec = spec_of(
      {endpoint(HttpMethod::Post, "/api/items", "create_item", "Create item", "{ name }", AuthScheme::Bearer)});
  // Operation fields follow a fixed sequence with operationId and summary first, unlike the sorted
  // JSON. The quotes around '200' matter: without them YAML loads the key as an integer, while
  // JSON keys are strings.
  EXPECT_EQ(after(render_openapi_yaml(spec), "paths:\n"),
            lines({"  /api/items:",
                   "    post:",
                   "      operationId: create_item",
                   "      summary: Create item",
                   "      requestBody:",
                   "        required: true",
                   "        content:",
                   "          application/json:",
                   "            schema:",
                   "              description: \"{ name }\"",
                   "      responses:",
                   "        '200':",
                   "          description: Successful response for create_item",
                   "      security:",
                   "        - bearerAuth: []",
                   "components:",
                   "  securitySchemes:",
                   "    bearerAuth:",
                   "      bearerFormat: JWT",
                   "      scheme: bearer",
                   "      type: http"}));
}

TEST(OpenApiYaml, PathsSortedButOperationsKeepListOrder) {
  const ApiSpec spec = spec_of({
      endpoint(HttpMethod::Get, "/b", "get_b"),
      endpoint(HttpMethod::Post, "/a", "post_a"),
      endpoint(HttpMethod::Get, "/a", "get_a"),
  });
  // Under /a, post stays ahead of get because it comes first in the list; the JSON form of the
  // same pair has get first.
  EXPECT_EQ(after(render_openapi_yaml(spec), "paths:\n"),
            lines({"  /a:", "    post:", "      operationId: post_a", "      responses:", "        '200':",
                   "          description: Successful response for post_a", "    get:", "      operationId: get_a",
                   "      responses:", "        '200':", "          description: Successful response for get_a",
                   "  /b:", "    get:", "      operationId: get_b", "      responses:", "        '200':",
                   "          description: Successful response for get_b", "components:", "  securitySchemes:",
                   "    {}"}));
}

TEST(OpenApiYaml, RepeatedPathAndMethodWrittenOnceWithTheLaterOperation) {
  const ApiSpec spec = spec_of({
      endpoint(HttpMethod::Get, "/a", "first"),
      endpoint(HttpMethod::Post, "/a", "post_a"),
      endpoint(HttpMethod::Get, "/a", "second"),
  });
  const std::string yaml = render_openapi_yaml(spec);
  // The repeated GET keeps the place of its first appearance, ahead of POST, but is filled from
  // the later endpoint. It has to be written once, since keys in a YAML mapping must be unique.
  EXPECT_TRUE(after(yaml, "paths:\n").starts_with("  /a:\n    get:\n      operationId: second\n      responses:\n"))
      << yaml;
  EXPECT_EQ(yaml.find("first"), std::string::npos);
  EXPECT_NE(yaml.find("operationId: post_a"), std::string::npos);
}

TEST(OpenApiYaml, OAuthSchemeHasEmptyFlows) {
  const ApiSpec spec = spec_of({endpoint(HttpMethod::Get, "/x", "x", "", "", AuthScheme::OAuth)});
  // Inside a scheme, an empty object goes on the same line as its key, unlike the empty "paths"
  // and "securitySchemes" blocks.
  EXPECT_EQ(after(render_openapi_yaml(spec), "components:\n"),
            lines({"  securitySchemes:", "    oauth2:", "      flows: {}", "      type: oauth2"}));
  const auto doc = nlohmann::json::parse(render_openapi_json(spec));
  EXPECT_EQ(doc["components"]["securitySchemes"]["oauth2"]["flows"], nlohmann::json::object());
}

TEST(OpenApiYaml, TextsQuotedWhereNeeded) {
  // Every text here would be misread or altered if written plain: "No" and "true" as booleans,
  // "1.0" as a number, and the trailing space would be lost.
  const ApiSpec spec = spec_of({
      endpoint(HttpMethod::Get, "/users/:id", "get_user", "No"),
      endpoint(HttpMethod::Get, "/users/{id}", "true", "ends in space "),
      endpoint(HttpMethod::Get, "/users", "list", "1.0"),
  });
  const std::string yaml = render_openapi_yaml(spec);
  // Quoting is decided for the whole value. The id "true" is quoted on its own, but "Successful
  // response for true" is ordinary text and stays plain.
  for (const char* line : {"  \"/users/:id\":\n", "  \"/users/{id}\":\n", "  /users:\n", "      summary: \"No\"\n",
                           "      operationId: \"true\"\n", "      summary: \"ends in space \"\n",
                           "      summary: \"1.0\"\n", "          description: Successful response for true\n"})
    EXPECT_NE(yaml.find(line), std::string::npos) << line;
  // Quoting is a matter for the YAML form; in JSON the same text is a string anyway.
  EXPECT_NE(render_openapi_json(spec).find("\"summary\": \"No\""), std::string::npos);
}

TEST(OpenApiYaml, TitleThatYamlWouldMisreadIsQuoted) {
  // Left plain, the ": " would start a nested mapping and " #" a comment. The second title shows
  // that parentheses and an inner hyphen need no quotes.
  EXPECT_NE(render_openapi_yaml(spec_of({}, "Shop: admin # v2")).find("  title: \"Shop: admin # v2\"\n"),
            std::string::npos);
  EXPECT_NE(render_openapi_yaml(spec_of({}, "Adopted API (reverse-derived from existing source)"))
                .find("  title: Adopted API (reverse-derived from existing source)\n"),
            std::string::npos);
}

TEST(OpenApiYaml, ScalarQuoting) {
  // Text stays plain only if nothing in it could be taken for syntax. Some characters force quotes
  // wherever they stand, even where YAML would allow them, as in "wow!" or "a@b"; others matter at
  // the start, such as "-" in "-flag" against "a-b". Empty text, outer white space and reserved
  // words are quoted too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/users", "/users"},
      {"Create item", "Create item"},
      {"获取用户列表", "获取用户列表"},
      {"a-b", "a-b"},
      {"x=1", "x=1"},
      {"", "\"\""},
      {"/users/:id", "\"/users/:id\""},
      {"/users/{id}", "\"/users/{id}\""},
      {"a@b", "\"a@b\""},
      {"`code`", "\"`code`\""},
      {"wow!", "\"wow!\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"#tag", "\"#tag\""},
      {"100%", "\"100%\""},
      {"a & b", "\"a & b\""},
      {"*star", "\"*star\""},
      {"a, b", "\"a, b\""},
      {"> quote", "\"> quote\""},
      {"[x]", "\"[x]\""},
      {"it's", "\"it's\""},
      {"a|b", "\"a|b\""},
      {"tab\there", "\"tab\\there\""},
      {"two\nlines\r", "\"two\\nlines\\r\""},
      {"-flag", "\"-flag\""},
      {"?maybe", "\"?maybe\""},
      {"3 items", "\"3 items\""},
      {"trailing ", "\"trailing \""},
      {"trailing\t", "\"trailing\\t\""},
      {" leading", "\" leading\""},
      {"No", "\"No\""},
      {"~", "\"~\""},
      {"+1", "\"+1\""},
      {".5", "\".5\""},
      {"bell\x07", "\"bell\\x07\""},
      {"del\x7F", "\"del\\x7F\""},
      {"nel\xC2\x85", "\"nel\\x85\""},
      {"ls\xE2\x80\xA8", "\"ls\\u2028\""},
      {"\xEF\xBB\xBF" "bom", "\"\\uFEFFbom\""},
  };
  // In the quoted form, characters that may not stand as they are become escapes by code point and
  // not by byte: the two bytes C2 85 are the single character U+0085 and come out as \x85, while
  // U+2028 needs the four-digit form.
  for (const auto& [text, expected] : cases) EXPECT_EQ(yaml_scalar(text), expected) << "text: " << text;
}

TEST(OpenApiYaml, ReservedWords) {
  // Words match in any case but must fill the text: "yess" and "nope" are not reserved, and inf
  // and nan need their dot. A number needs at least one digit, and digits after any exponent sign,
  // so "." and "1e+" are out. "+-1" counts although it is no proper number. An empty string is not
  // reserved here, yet yaml_scalar still quotes it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"No", true},     {"TRUE", true},   {"~", true},      {"1e3", true},   {"+.5", true},    {"12", true},
      {"y", true},      {"N", true},      {"On", true},     {"OFF", true},   {"Null", true},   {".Inf", true},
      {".NaN", true},   {"-.inf", true},  {"+.inf", true},  {".5", true},    {"5.", true},     {"1E-7", true},
      {"-12.5e+3", true}, {"+-1", true},
      {"1.2.3", false}, {"e5", false},    {"", false},      {"+", false},    {"-", false},     {".", false},
      {"1e", false},    {"1e+", false},   {"nope", false},  {"inf", false},  {"nan", false},   {"0x1F", false},
      {"1_000", false}, {"--", false},    {"yess", false},  {"12 ", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_yaml_reserved(text), expected) << "text: " << text;
}

TEST(OpenApiYaml, WriteYamlValueNestsObjects) {
  // The keys are given out of order, but nlohmann::json keeps them sorted, so "a" is written
  // first.
  const auto value = nlohmann::json::parse(R"({"b": {"c": "x: y", "d": {}}, "a": "plain", "e": {"f": {"g": "1"}}})");
  std::string out = "root:\n";
  // Appends to the text already in `out`, starting at the given indent and going two spaces deeper
  // for each nested object, so "g" ends up at six. Strings follow yaml_scalar's rules, which is
  // why "1" is quoted and stays a string.
  write_yaml_value(out, value, 2);
  EXPECT_EQ(out, lines({"root:", "  a: plain", "  b:", "    c: \"x: y\"", "    d: {}", "  e:", "    f:",
                        "      g: \"1\""}));
}

// --- real peers ---------------------------------------------------------------

struct Outcome {
  // Stays -1 if the command could not be started, and is also -1 if it did not exit normally. Real
  // exit codes run from 0 to 255, so the two cannot be confused.
  int status = -1;
  std::string output;
};

// Wraps the text in single quotes, inside which the shell expands nothing. A single quote cannot
// be escaped there, so each one closes the string, adds an escaped quote and reopens it: it's
// becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs one command through the shell and returns its exit code together with everything it
// printed. The command goes to the shell as given, so callers pass paths through shell_quote
// first.
Outcome run(const std::string& command) {
  Outcome outcome;
  // Sends stderr into the same pipe, since error messages and Python tracebacks go there and
  // belong in the failure text. The redirection is added at the end, so in a chain of commands it
  // would cover the last one alone.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
  // pclose waits for the command to finish, so the output must be read to its end first; otherwise
  // a command with much to print could be cut off by the closed pipe.
  const int status = ::pclose(pipe);
  // pclose returns a wait status, not an exit code, and the code can be taken out only after a
  // normal exit. A command ended by a signal gives -1.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Contracts that exercise every scheme, Unicode and texts YAML would misread.
std::vector<std::pair<std::string, ApiSpec>> peer_specs() {
  // Each name later becomes a file name, so names must be distinct and usable as one.
  std::vector<std::pair<std::string, ApiSpec>> specs;
  specs.emplace_back("empty", ApiSpec{});
  // One endpoint for each method and each auth scheme, with all three parameter styles in the
  // paths. The HEAD entry has request text that must not turn into a body.
  specs.emplace_back(
      "schemes",
      spec_of({endpoint(HttpMethod::Post, "/api/items", "create_item", "Create item", "{ name }", AuthScheme::Bearer),
               endpoint(HttpMethod::Put, "/api/items/:id", "replace_item", "Replace", "{ name }", AuthScheme::ApiKey),
               endpoint(HttpMethod::Patch, "/api/items/{id}", "patch_item", "", "x", AuthScheme::OAuth),
               endpoint(HttpMethod::Delete, "/api/items/<id>", "delete_item", "", "", AuthScheme::Session),
               endpoint(HttpMethod::Options, "/api/items", "options_items", "-", "", AuthScheme::Other),
               endpoint(HttpMethod::Head, "/api/items", "head_items", "", "ignored", AuthScheme::None),
               endpoint(HttpMethod::Get, "/api/items", "list_items", "List items")},
              "Shop API"));
  // Ids and summaries such as "yes", "on", "1e3" and "~" would load as a boolean, a number or null
  // if left unquoted. The entries for /e, /f and /g cover outer spaces, control characters and
  // YAML's punctuation, and the title itself contains ": " and " #".
  specs.emplace_back(
      "texts",
      spec_of({endpoint(HttpMethod::Get, "/用户/列表", "获取用户列表", "获取用户列表：全部"),
               endpoint(HttpMethod::Get, "/a", "yes", "No"),
               endpoint(HttpMethod::Get, "/b", "on", "null"),
               endpoint(HttpMethod::Get, "/c", "1e3", "~"),
               endpoint(HttpMethod::Get, "/d", "+.5", "12"),
               endpoint(HttpMethod::Post, "/e", "e", " leading and trailing ", "tab\there\nnew \"line\" \\ back"),
               endpoint(HttpMethod::Post, "/f", "f", "ctl\x01\x7F nel\xC2\x85 ls\xE2\x80\xA8 bom\xEF\xBB\xBF", "#x"),
               endpoint(HttpMethod::Get, "/g?x=1#frag", "g", "a: b # c, [d] {e} & *f !g %h @i `j` 'k' >l |m"),
               endpoint(HttpMethod::Get, "/TRUE", "TRUE", ".inf"),
               endpoint(HttpMethod::Get, "/h", "-.inf", "- dash"),
               endpoint(HttpMethod::Get, "/i", "?q", "= ok")},
              "Tolvar: \"quoted\" # title"));
  // These endpoints come from a one-sentence requirement for a shop with users, products and
  // orders, so the output of inference is put to the same checks as the specs written by hand.
  specs.emplace_back("inferred", spec_of(infer_endpoints_from_requirement("做一个电商网站，包含用户、商品、订单"),
                                         "shop API"));
  return specs;
}

TEST(OpenApiPeers, ValidatorAcceptsBothForms) {
  const fs::path validator = fs::path(TOLVAR_SOURCE_DIR) / "tests/tools/node_modules/.bin/validate-api";
  // A missing tool skips the test rather than failing it, so the suite can run on machines without
  // node or the validator.
  if (!fs::exists(validator)) GTEST_SKIP() << "validate-api is not installed at " << validator;
  // "command -v" is answered by the shell itself and gives a non-zero code when node cannot be
  // found.
  if (run("command -v node").status != 0) GTEST_SKIP() << "node is not on PATH";
  TempDir dir;
  for (const auto& [name, spec] : peer_specs()) {
    const fs::path json = dir.path() / (name + ".json");
    const fs::path yaml = dir.path() / (name + ".yaml");
    write_file(json, render_openapi_json(spec));
    write_file(yaml, render_openapi_yaml(spec));
    // Both forms of each spec are checked, which makes eight validator runs for the four specs.
    for (const fs::path& file : {json, yaml}) {
      const Outcome outcome = run(shell_quote(validator.string()) + " " + shell_quote(file.string()));
      EXPECT_EQ(outcome.status, 0) << file << "\n" << outcome.output;
      // The exit code alone is not relied on: the tool must also state its verdict, so one that
      // exits with 0 without validating still fails the test.
      EXPECT_NE(outcome.output.find("\"valid\": true"), std::string::npos) << file << "\n" << outcome.output;
    }
  }
}

TEST(OpenApiPeers, YamlLoadsToTheSameDocumentAsJson) {
  // This fails if either Python or its yaml module is missing, and both are needed.
  if (run("python3 -c 'import yaml'").status != 0) GTEST_SKIP() << "python3 with yaml is not available";
  TempDir dir;
  // Python compares dictionaries without regard to key order, so the different order of operations
  // in the two forms does no harm. Types do count: an unquoted 200 would load as a number and
  // differ from the string "200", and null differs from an empty object. On a mismatch both
  // documents are printed with sorted keys, which makes them easy to compare.
  const std::string script =
      "import json, sys, yaml\n"
      "a = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "b = yaml.safe_load(open(sys.argv[2], encoding='utf-8'))\n"
      "if a != b:\n"
      "    print(json.dumps(a, ensure_ascii=False, sort_keys=True))\n"
      "    print(json.dumps(b, ensure_ascii=False, sort_keys=True))\n"
      "    sys.exit(1)\n";
  const fs::path script_file = dir.path() / "compare.py";
  write_file(script_file, script);
  for (const auto& [name, spec] : peer_specs()) {
    const fs::path json = dir.path() / (name + ".json");
    const fs::path yaml = dir.path() / (name + ".yaml");
    write_file(json, render_openapi_json(spec));
    write_file(yaml, render_openapi_yaml(spec));
    // The JSON file must come first, because the script reads its first argument as JSON and its
    // second as YAML. A file that does not load raises an exception, which also gives a non-zero
    // exit code, and the traceback appears in the output.
    const Outcome outcome = run("python3 " + shell_quote(script_file.string()) + " " + shell_quote(json.string()) +
                                " " + shell_quote(yaml.string()));
    EXPECT_EQ(outcome.status, 0) << name << "\n" << outcome.output;
  }
}

}  // namespace
}  // namespace tolvar::contract
