/*
 * Writes one contract as an OpenAPI document in two notations. Both renderers first take a cleaned
 * copy of the spec, then use the same helpers to settle an operation's scheme name, request body
 * and response text, so the two outputs carry the same content. The JSON side builds a tree and
 * dumps it; the YAML side appends indented lines to one string and passes the spec's texts through
 * the quoting rules. The security schemes come from one function as a JSON value, which the YAML
 * side walks recursively. Nothing is kept between calls.
 */
#include "contract/openapi.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace tolvar::contract {

namespace {

using Json = nlohmann::json;  // objects keep their keys in byte order

constexpr std::string_view kDefaultTitle = "Tolvar API";

std::string valid_text(std::string_view text) {
  return text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text);
}

// A copy whose texts are all well-formed UTF-8 (ill-formed bytes become
// U+FFFD), so that both forms can always be written and always agree.
ApiSpec with_valid_text(const ApiSpec& spec) {
  ApiSpec clean = spec;
  clean.title = valid_text(spec.title);
  // Method and auth are enums, so these five strings are all an endpoint has to clean.
  for (ApiEndpoint& endpoint : clean.endpoints) {
    endpoint.path = valid_text(endpoint.path);
    endpoint.operation_id = valid_text(endpoint.operation_id);
    endpoint.description = valid_text(endpoint.description);
    endpoint.request = valid_text(endpoint.request);
    endpoint.response = valid_text(endpoint.response);
  }
  return clean;
}

// The view points into `spec` or at the constant, so the spec must outlive it; both renderers hold
// theirs in a local.
std::string_view title_of(const ApiSpec& spec) {
  return spec.title.empty() ? kDefaultTitle : std::string_view(spec.title);
}

// Gives the name used both in an operation's `security` entry and as the key in `securitySchemes`,
// so the two cannot drift apart. No value means the operation gets no `security` entry.
std::optional<std::string_view> scheme_name(AuthScheme scheme) {
  switch (scheme) {
    case AuthScheme::None:
      return std::nullopt;
    case AuthScheme::Bearer:
      return "bearerAuth";
    case AuthScheme::ApiKey:
      return "apiKeyAuth";
    case AuthScheme::OAuth:
      return "oauth2";
    case AuthScheme::Session:
      return "sessionAuth";
    case AuthScheme::Other:
      return "otherAuth";
  }
  return std::nullopt;
}

// Has to cover the same schemes as scheme_name: one named there but not handled here would be
// defined as an empty object. nlohmann reads a braced list of pairs that each begin with a string
// as an object, not as an array.
Json scheme_object(AuthScheme scheme) {
  switch (scheme) {
    case AuthScheme::Bearer:
      return {{"type", "http"}, {"scheme", "bearer"}, {"bearerFormat", "JWT"}};
    case AuthScheme::ApiKey:
      return {{"type", "apiKey"}, {"in", "header"}, {"name", "X-API-Key"}};
    case AuthScheme::OAuth:
      return {{"type", "oauth2"}, {"flows", Json::object()}};
    case AuthScheme::Session:
      return {{"type", "apiKey"}, {"in", "cookie"}, {"name", "session"}};
    case AuthScheme::Other:
      return {{"type", "http"}, {"scheme", "basic"}};
    case AuthScheme::None:
      break;
  }
  return Json::object();
}

// Both writers ask here, so they agree on when a body appears. A request text on GET, DELETE or
// HEAD is left out of the document; POST, PUT, PATCH and OPTIONS keep it.
bool takes_request_body(const ApiEndpoint& endpoint) {
  return !endpoint.request.empty() && endpoint.method != HttpMethod::Get && endpoint.method != HttpMethod::Delete &&
         endpoint.method != HttpMethod::Head;
}

std::string success_description(const ApiEndpoint& endpoint) {
  return "Successful response for " + endpoint.operation_id;
}

// Counterpart of write_operation_yaml: a member added or made conditional here has to change there
// too, or the two forms stop agreeing.
Json operation_object(const ApiEndpoint& endpoint) {
  Json op = Json::object();
  op["operationId"] = endpoint.operation_id;
  if (!endpoint.description.empty()) op["summary"] = endpoint.description;
  if (takes_request_body(endpoint)) {
    op["requestBody"] = {{"required", true},
                         {"content", {{"application/json", {{"schema", {{"description", endpoint.request}}}}}}}};
  }
  op["responses"] = {{"200", {{"description", success_description(endpoint)}}}};
  if (const auto name = scheme_name(endpoint.auth)) {
    Json requirement = Json::object();
    // The empty array is the requirement's list of scopes. For Bearer the whole entry becomes
    // [{"bearerAuth": []}].
    requirement[std::string(*name)] = Json::array();
    op["security"] = Json::array({requirement});
  }
  return op;
}

// --- YAML -------------------------------------------------------------------

bool is_yaml_indicator(char c) {
  constexpr std::string_view kIndicators = "@`!\"#%&'*,:>[]{|}";
  return kIndicators.find(c) != std::string_view::npos;
}

// Characters YAML cannot carry as they are (controls, the Unicode line
// separators a YAML 1.1 reader breaks lines at, the byte-order mark and the
// non-characters): only the escaped double-quoted form keeps them.
bool needs_escape(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
         c == 0xFFFE || c == 0xFFFF;
}

bool has_unprintable(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (needs_escape(text::next_code_point(text, pos))) return true;
  return false;
}

// Prefers quoting too much to too little: an indicator counts anywhere in the text, not just where
// YAML gives it a meaning. "/notes" stays plain, "/notes/{id}" is quoted for its brace and "200"
// for its leading digit.
bool needs_quotes(std::string_view text) {
  if (text.empty()) return true;
  for (char c : text)
    if (is_yaml_indicator(c) || c == '\t' || c == '\n' || c == '\r') return true;
  const char first = text.front();
  if (first == '-' || first == '?' || (first >= '0' && first <= '9')) return true;
  // White space at either end would be dropped from a plain scalar.
  if (first == ' ' || text.back() == ' ' || text.back() == '\t') return true;
  // The reserved check catches what passes the tests above, such as "true", "~" or "+1".
  return has_unprintable(text) || is_yaml_reserved(text);
}

std::string double_quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(text, pos);
    switch (c) {
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      default:
        if (!needs_escape(c)) out.append(text, start, pos - start);
        else if (c < 0x100) out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
        else out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
    }
  }
  out += '"';
  return out;
}

// Digits with one optional "." and an optional exponent, as a float parser
// that knows no "inf" or "nan" reads it; one sign allowed in front.
bool parses_as_float(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  // Digits on both sides of the dot are added up, so "5." and ".5" pass while a lone "." fails.
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent mark without digits is no number: "1e5" passes, "1e" and "1e+" do not.
    if (digits() == 0) return false;
  }
  // Leftover text rules a number out: "1.2.3" stops at its second dot.
  return i == s.size();
}

void append_line(std::string& out, std::size_t indent, std::string_view content) {
  out.append(indent, ' ');
  out += content;
  out += '\n';
}

// The indents are absolute and assume that the path key was just written at indent 2. Key order
// differs from the JSON form, which sorts its keys, but the members and their conditions are the
// same.
void write_operation_yaml(std::string& out, const ApiEndpoint& endpoint) {
  append_line(out, 4, fmt::format("{}:", lower_name(endpoint.method)));
  append_line(out, 6, "operationId: " + yaml_scalar(endpoint.operation_id));
  if (!endpoint.description.empty()) append_line(out, 6, "summary: " + yaml_scalar(endpoint.description));
  if (takes_request_body(endpoint)) {
    append_line(out, 6, "requestBody:");
    append_line(out, 8, "required: true");
    append_line(out, 8, "content:");
    append_line(out, 10, "application/json:");
    append_line(out, 12, "schema:");
    append_line(out, 14, "description: " + yaml_scalar(endpoint.request));
  }
  append_line(out, 6, "responses:");
  // Quoted because a plain 200 would be read as an integer key, while the JSON form has a string.
  append_line(out, 8, "'200':");
  append_line(out, 10, "description: " + yaml_scalar(success_description(endpoint)));
  if (const auto name = scheme_name(endpoint.auth)) {
    append_line(out, 6, "security:");
    append_line(out, 8, fmt::format("- {}: []", *name));
  }
}

// The endpoints of each distinct path, paths in byte order, endpoints in list
// order. A later endpoint with the same path and method takes the place of the
// earlier one, as in the JSON form, so no mapping key is written twice.
std::map<std::string, std::vector<const ApiEndpoint*>> group_by_path(const std::vector<ApiEndpoint>& endpoints) {
  // The groups hold pointers into `endpoints`, so that vector must outlive the map and stay
  // unchanged while it is used.
  std::map<std::string, std::vector<const ApiEndpoint*>> groups;
  for (const ApiEndpoint& endpoint : endpoints) {
    auto& group = groups[endpoint.path];
    const auto same_method = std::find_if(group.begin(), group.end(),
                                          [&](const ApiEndpoint* other) { return other->method == endpoint.method; });
    // The replacement keeps the earlier one's position: GET a, POST b, GET c on one path gives GET
    // c, POST b.
    if (same_method != group.end()) *same_method = &endpoint;
    else group.push_back(&endpoint);
  }
  return groups;
}

}  // namespace

// Endpoints that share a scheme write the same key with an equal object, so repeats change
// nothing.
Json security_schemes(const std::vector<ApiEndpoint>& endpoints) {
  Json schemes = Json::object();
  for (const ApiEndpoint& endpoint : endpoints)
    if (const auto name = scheme_name(endpoint.auth)) schemes[std::string(*name)] = scheme_object(endpoint.auth);
  return schemes;
}

std::string render_openapi_json(const ApiSpec& raw_spec) {
  try {
    const ApiSpec spec = with_valid_text(raw_spec);
    Json paths = Json::object();
    // Indexing creates the path's object on first use; a repeated path and method overwrites the
    // earlier operation.
    for (const ApiEndpoint& endpoint : spec.endpoints)
      paths[endpoint.path][std::string(lower_name(endpoint.method))] = operation_object(endpoint);
    Json document = Json::object();
    document["openapi"] = "3.1.0";
    document["info"] = {{"title", title_of(spec)}, {"version", "1.0.0"}};
    document["paths"] = std::move(paths);
    document["components"] = {{"securitySchemes", security_schemes(spec.endpoints)}};
    // Strict handling throws on ill-formed UTF-8, which the cleaned copy no longer contains.
    return document.dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception&) {
    // This fallback has no `paths`, so parse_openapi_json does not take it for a contract.
    return "{}";
  }
}

std::string render_openapi_yaml(const ApiSpec& raw_spec) {
  // This copy has to live to the end of the function, since the groups point at its endpoints.
  const ApiSpec spec = with_valid_text(raw_spec);
  std::string out;
  append_line(out, 0, "openapi: 3.1.0");
  append_line(out, 0, "info:");
  // Quoted like every other text when needed: a title such as "Shop: admin"
  // would otherwise turn into a different document.
  append_line(out, 2, "title: " + yaml_scalar(title_of(spec)));
  // Plain is enough here: with two dots it does not read as a number.
  append_line(out, 2, "version: 1.0.0");
  append_line(out, 0, "paths:");
  const auto groups = group_by_path(spec.endpoints);
  // Without the explicit empty mapping, `paths:` would read back as null; `securitySchemes:` below
  // gets the same treatment.
  if (groups.empty()) append_line(out, 2, "{}");
  for (const auto& [path, endpoints] : groups) {
    append_line(out, 2, yaml_scalar(path) + ":");
    for (const ApiEndpoint* endpoint : endpoints) write_operation_yaml(out, *endpoint);
  }
  append_line(out, 0, "components:");
  append_line(out, 2, "securitySchemes:");
  // Kept in a named variable because items() refers to the value it iterates over and would dangle
  // on a temporary.
  const Json schemes = security_schemes(spec.endpoints);
  if (schemes.empty()) append_line(out, 4, "{}");
  for (const auto& [name, scheme] : schemes.items()) {
    append_line(out, 4, yaml_scalar(name) + ":");
    write_yaml_value(out, scheme, 6);
  }
  return out;
}

// Cleans the text itself because it can also be called directly, not just with text the renderers
// have cleaned.
std::string yaml_scalar(std::string_view raw) {
  const std::string text = valid_text(raw);
  return needs_quotes(text) ? double_quoted(text) : text;
}

// Words match in any letter case, so "Yes" and "NULL" count. For numbers one sign is set aside
// first: "+1e3" is tested as "1e3".
bool is_yaml_reserved(std::string_view text) {
  static constexpr std::string_view kWords[] = {"n",    "y",    "~",    "no",    "on",    "yes",   "off",
                                                "true", "null", ".inf", ".nan", "false", "-.inf", "+.inf"};
  const std::string lower = text::to_lower_ascii(text);
  if (std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords)) return true;
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  // A lone sign is no number; needs_quotes still quotes "-" for its first character.
  if (rest.empty()) return false;
  const bool number_chars = rest.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
  return number_chars && parses_as_float(rest);
}

// A value that is not an object writes nothing. For the OAuth scheme at indent 6 this gives
// "flows: {}" and then "type: oauth2", each on its own line.
void write_yaml_value(std::string& out, const Json& object, std::size_t indent) {
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items()) {
    const std::string name = yaml_scalar(key);
    // The empty object is tested before the general one, since a bare "flows:" with nothing below
    // it would read as null.
    if (value.is_string()) append_line(out, indent, name + ": " + yaml_scalar(value.get_ref<const std::string&>()));
    else if (value.is_object() && value.empty()) append_line(out, indent, name + ": {}");
    else if (value.is_object()) {
      append_line(out, indent, name + ":");
      write_yaml_value(out, value, indent + 2);
    } else {
      // Numbers, booleans, null and lists: their JSON text is valid YAML flow.
      append_line(out, indent, name + ": " + value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
  }
}

}  // namespace tolvar::contract
