#pragma once

// The API contract of a run: the HTTP endpoints its architecture document
// declares in an API table, plus the small helpers every part of the contract
// code shares (method words, auth schemes, path shapes). Pure computation over
// text: nothing here reads a file or fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvar::contract {

// The values and their order are fixed: keys, operation ids and documents use them.
enum class HttpMethod : std::uint8_t { Get = 0, Post = 1, Put = 2, Delete = 3, Patch = 4, Options = 5, Head = 6 };

// "get", "post", … as written into keys, operation ids and OpenAPI documents.
std::string_view lower_name(HttpMethod method);
// "GET", "POST", …
std::string_view upper_name(HttpMethod method);

enum class AuthScheme : std::uint8_t { None = 0, Bearer = 1, ApiKey = 2, OAuth = 3, Session = 4, Other = 5 };

struct ApiEndpoint {
  HttpMethod method = HttpMethod::Get;
  std::string path;  // begins with "/"; parameters as written (":id", "{id}", "<id>")
  std::string operation_id;
  std::string description;
  std::string request;
  std::string response;
  AuthScheme auth = AuthScheme::None;

  bool operator==(const ApiEndpoint&) const = default;
};

struct ApiSpec {
  std::vector<ApiEndpoint> endpoints;  // no two share (lower-case method, path) or operation id
  std::string title;                   // renderers use "Tolvar API" when empty

  bool operator==(const ApiSpec&) const = default;
};

// The endpoint's identity: (lower-case method, path), compared byte for byte.
std::string endpoint_key(HttpMethod method, std::string_view path);

// The API table of a Markdown document as a contract titled `title`; no
// usable table gives no endpoints.
ApiSpec extract_endpoints_from_table(std::string_view markdown, std::string_view title);

// `spec`'s endpoints, then each of `extra` whose key is new, ids made unique.
ApiSpec build_contract_model(const ApiSpec& spec, const std::vector<ApiEndpoint>& extra);

// Exactly one of the seven method words after trimming and ASCII upper-casing.
std::optional<HttpMethod> parse_http_method(std::string_view word);

AuthScheme auth_scheme_from_text(std::string_view cell);

// ":id"-style, "{id}" or "<id>" (at least three bytes).
bool is_path_param(std::string_view segment);

// One entry of a path's shape: a lower-cased literal segment or a parameter.
struct PathParam {
  bool operator==(const PathParam&) const = default;
};
using PathSegment = std::variant<std::string, PathParam>;

// The shape of `path` for comparisons: query and fragment cut, empty pieces
// dropped, parameters (and "*rest", "{}", "<>") marked, literals ASCII-lower-cased.
std::vector<PathSegment> path_segments(std::string_view path);

// Makes the operation ids unique in place: "<id>_2", "<id>_3", … for repeats.
void dedupe_operation_ids(std::vector<ApiEndpoint>& endpoints);

// The maximal runs of characters of `text` that are alphabetic or numeric in
// the Unicode sense (a run of CJK characters is one word), as views into it.
std::vector<std::string_view> alphanumeric_words(std::string_view text);

}  // namespace tolvar::contract
