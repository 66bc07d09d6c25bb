/*
 * Holds the contract model's shared rules: method names, endpoint keys, path shapes, auth wording,
 * and the reading and merging of endpoint tables. A Markdown table is read by finding its header
 * row, mapping columns by their titles, and turning each acceptable row into an endpoint, while
 * rows that do not fit are skipped without an error. Endpoints count as the same when endpoint_key
 * gives the same text for both, and the first one met is kept. Operation ids are made row by row
 * and become unique only in a last pass, which must run again after lists are merged.
 */
#include "contract/model.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "contract/text_search.hpp"
#include "core/text.hpp"

namespace tolvar::contract {

namespace {

// Indexed by the numeric value of HttpMethod, so this order must match the enumerators, and the
// upper-case table must keep the same order.
constexpr std::array<std::string_view, 7> kLowerNames = {"get", "post", "put", "delete", "patch", "options", "head"};
constexpr std::array<std::string_view, 7> kUpperNames = {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD"};

// True when at least one word occurs as a substring; an empty word list gives false.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(text, w); });
}

bool is_ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_unicode_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// Alphabetic or numeric in the Unicode sense (letters of every script, CJK
// included, and the Nd, Nl and No digits).
bool is_alphanumeric(char32_t c) {
  // Settles ASCII without a Unicode property lookup. The underscore is not included here, so it
  // separates words.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto cp = static_cast<UChar32>(c);
  // Digits are not alphabetic in Unicode, so the number categories are asked for separately; "²",
  // for example, is accepted only through U_OTHER_NUMBER.
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// "{…}" or "<…>" of at least `min_size` bytes.
bool is_bracketed(std::string_view segment, std::size_t min_size) {
  // Also keeps front() and back() off an empty segment, as long as min_size is at least 1.
  if (segment.size() < min_size) return false;
  return (segment.front() == '{' && segment.back() == '}') || (segment.front() == '<' && segment.back() == '>');
}

// The cells of one table row. A backslash before "|" makes it part of the
// cell; any other backslash stays as written.
std::vector<std::string> split_row(std::string_view line) {
  // Whole runs of pipes are removed at both ends, so a row may yield fewer cells than the header:
  // "| a | |" gives two cells, "| a ||" only one.
  std::string_view body = text::trim(line);
  while (!body.empty() && body.front() == '|') body.remove_prefix(1);
  while (!body.empty() && body.back() == '|') body.remove_suffix(1);

  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '|') {
      cells.emplace_back(text::trim(cell));
      cell.clear();
    } else if (c == '\\' && i + 1 < body.size()) {
      if (body[i + 1] != '|') cell += '\\';
      // Takes the escaped character together with its backslash, so an escaped pipe never reaches
      // the separator test. The text a\|b stays one cell and reads a|b.
      cell += body[++i];
    } else {
      cell += c;
    }
  }
  // No pipe ends the last cell, so it is added here; even an empty row therefore gives one empty
  // cell.
  cells.emplace_back(text::trim(cell));
  return cells;
}

std::string normalized_header_cell(std::string_view cell) { return text::to_lower_ascii(text::trim(cell)); }

// The leftmost matching header cell wins, whatever the order of the words.
std::optional<std::size_t> col_any(const std::vector<std::string>& header, std::initializer_list<std::string_view> words) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (contains_any(normalized_header_cell(header[i]), words)) return i;
  return std::nullopt;
}

// Compares the whole cell, so a header "Request body" is not taken for "request".
std::optional<std::size_t> col_exact(const std::vector<std::string>& header, std::string_view word) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (normalized_header_cell(header[i]) == word) return i;
  return std::nullopt;
}

std::optional<std::size_t> col_auth(const std::vector<std::string>& header) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string cell = normalized_header_cell(header[i]);
    if (contains(cell, "auth") || cell == "protected" || cell == "security" || contains(cell, "鉴权") ||
        contains(cell, "权限"))
      return i;
  }
  return std::nullopt;
}

// Expects a trimmed line, since the pipe must be its first character.
bool is_header_line(std::string_view trimmed_line) {
  const std::string lower = text::to_lower_ascii(trimmed_line);
  return lower.starts_with('|') && contains_any(lower, {"method", "verb"}) &&
         contains_any(lower, {"path", "endpoint", "url", "route"});
}

// A row of dashes (and white space) between pipes. An alignment row with ":"
// is not one; its "method" cell is then refused as no method.
bool is_separator_row(std::string_view trimmed_line) {
  std::string rest;
  for (char c : trimmed_line)
    if (c != '|') rest += c;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    // Decodes whole code points, so white space outside ASCII is recognised too. A row with
    // nothing but pipes and blanks also counts as a separator.
    const char32_t c = text::next_code_point(rest, pos);
    if (c != U'-' && !is_unicode_white_space(c)) return false;
  }
  return true;
}

// The second trim removes blanks that stood inside the backquotes. The result is a view into the
// cell, which must outlive it.
std::string_view strip_backquotes(std::string_view cell) {
  std::string_view path = text::trim(cell);
  while (!path.empty() && path.front() == '`') path.remove_prefix(1);
  while (!path.empty() && path.back() == '`') path.remove_suffix(1);
  return text::trim(path);
}

std::string join(const std::vector<std::string_view>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

// Prefers the description: "List all users" gives "list_all_users". Without any word in it, the
// method and the fixed path pieces are used, so GET "/api/users/:id" gives "get_api_users".
std::string operation_id_for(const ApiEndpoint& endpoint) {
  std::string from_description = text::to_lower(join(alphanumeric_words(endpoint.description), "_"));
  if (!from_description.empty()) return from_description;

  std::string_view path = endpoint.path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // A missing slash is clamped to the end of the path, so the last piece is handled too, and the
  // start then moves past the end and stops the loop.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view piece = path.substr(start, slash - start);
    if (!piece.empty() && piece.front() != ':') pieces.push_back(piece);
    start = slash + 1;
  }
  return std::string(lower_name(endpoint.method)) + "_" + join(pieces, "_");
}

// Covers both a column the header lacks and a row too short to reach it.
std::string cell_or_empty(const std::vector<std::string>& cells, std::optional<std::size_t> column) {
  return column && *column < cells.size() ? cells[*column] : std::string();
}

}  // namespace

// The bounds-checked at() throws for a value outside the seven methods.
std::string_view lower_name(HttpMethod method) { return kLowerNames.at(static_cast<std::size_t>(method)); }

std::string_view upper_name(HttpMethod method) { return kUpperNames.at(static_cast<std::size_t>(method)); }

// Gives, for example, "get /users". Method names hold no space, so two different pairs cannot
// share a key. The path is taken as written, so ":id" and "{id}" make different keys.
std::string endpoint_key(HttpMethod method, std::string_view path) {
  std::string key(lower_name(method));
  key += ' ';
  key += path;
  return key;
}

// Accepts any letter case and surrounding blanks, but the cell must hold one method alone: "GET,
// POST" gives nothing. The index found is cast back to the enumerator, which relies on the table
// order.
std::optional<HttpMethod> parse_http_method(std::string_view word) {
  std::string upper(text::trim(word));
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (std::size_t i = 0; i < kUpperNames.size(); ++i)
    if (upper == kUpperNames[i]) return static_cast<HttpMethod>(i);
  return std::nullopt;
}

// The first matching rule decides, so the order of the tests matters: "OAuth token" is Bearer,
// because "token" is tested before "oauth". Text that fits no rule, such as "yes", becomes Other.
AuthScheme auth_scheme_from_text(std::string_view cell) {
  const std::string t = text::to_lower_ascii(text::trim(cell));
  if (t.empty() || t == "no" || t == "none" || t == "public") return AuthScheme::None;
  if (contains_any(t, {"bearer", "jwt", "token"})) return AuthScheme::Bearer;
  if (contains_any(t, {"api key", "apikey", "api-key"}) || t == "key") return AuthScheme::ApiKey;
  if (contains(t, "oauth")) return AuthScheme::OAuth;
  if (contains_any(t, {"session", "cookie"})) return AuthScheme::Session;
  return AuthScheme::Other;
}

// A colon needs a word character after it, and brackets need something between them, so ":" and
// "{}" are not parameters here.
bool is_path_param(std::string_view segment) {
  if (segment.size() >= 2 && segment[0] == ':' && is_ascii_word_char(segment[1])) return true;
  return is_bracketed(segment, 3);
}

// Reduces a path to a form for comparison. "/Users/{id}/?x=1" is cut to "/Users/{id}/" and gives
// "users" and one parameter; empty pieces from doubled or trailing slashes vanish, and parameter
// names are dropped.
std::vector<PathSegment> path_segments(std::string_view path) {
  path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
  std::vector<PathSegment> shape;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view piece = path.substr(start, slash - start);
    start = slash + 1;
    if (piece.empty()) continue;
    // Wildcards and empty brackets stand for a variable piece as well, so they are added to what
    // is_path_param accepts.
    if (is_path_param(piece) || piece.front() == '*' || is_bracketed(piece, 2)) shape.emplace_back(PathParam{});
    else shape.emplace_back(text::to_lower_ascii(piece));
  }
  return shape;
}

// The words are views into the argument, so its text must outlive them. "List users, v2" gives
// "List", "users" and "v2".
std::vector<std::string_view> alphanumeric_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Saved before decoding moves pos forward, so a word ends just before the character that
    // closes it.
    const std::size_t start = pos;
    // Ill-formed bytes decode as U+FFFD, which is no letter: they separate words.
    if (is_alphanumeric(text::next_code_point(text, pos))) {
      if (word_start == std::string_view::npos) word_start = start;
    } else if (word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

// The first holder of an id keeps it. The ids get, get, get_2, get become get, get_2, get_2_2,
// get_3: the made-up "get_2" is already taken when the real one arrives.
void dedupe_operation_ids(std::vector<ApiEndpoint>& endpoints) {
  std::unordered_set<std::string> seen;
  // For each repeated id, the suffix to try first next time: every smaller
  // one is taken already (ids are only ever added to `seen`), so the k-th
  // repeat of one id does not walk past the k - 1 suffixes before it.
  std::unordered_map<std::string, std::size_t> next_suffix;
  for (ApiEndpoint& endpoint : endpoints) {
    if (seen.insert(endpoint.operation_id).second) continue;
    // A reference into the map, so each increment below is remembered for the next repeat of this
    // id.
    std::size_t& n = next_suffix.try_emplace(endpoint.operation_id, 2).first->second;
    for (;; ++n) {
      std::string candidate = endpoint.operation_id + "_" + std::to_string(n);
      if (seen.insert(candidate).second) {
        endpoint.operation_id = std::move(candidate);
        ++n;
        break;
      }
    }
  }
}

// Reads only the first table with a fitting header; without one, the result has a title and no
// endpoints.
ApiSpec extract_endpoints_from_table(std::string_view markdown, std::string_view title) {
  ApiSpec spec;
  spec.title = std::string(title);

  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= markdown.size();) {
    const std::size_t end = std::min(markdown.find('\n', start), markdown.size());
    lines.push_back(markdown.substr(start, end - start));
    start = end + 1;
  }

  const auto header_it =
      std::find_if(lines.begin(), lines.end(), [](std::string_view line) { return is_header_line(text::trim(line)); });
  if (header_it == lines.end()) return spec;

  const std::vector<std::string> header = split_row(*header_it);
  const auto method_col = col_any(header, {"method", "verb"});
  const auto path_col = col_any(header, {"path", "endpoint", "url", "route"});
  // The columns are dereferenced below without another check, so both must be present.
  if (!method_col || !path_col) return spec;
  const auto request_col = col_exact(header, "request");
  const auto response_col = col_exact(header, "response");
  const auto description_col = col_exact(header, "description");
  const auto auth_col = col_auth(header);
  // With the method in column 0 and the path in column 1 this is 2. Shorter rows are skipped,
  // which keeps both lookups in range; the other columns may be missing.
  const std::size_t min_cells = std::max(*method_col, *path_col) + 1;

  std::set<std::string> keys;
  for (auto it = header_it + 1; it != lines.end(); ++it) {
    const std::string_view line = text::trim(*it);
    if (line.empty() || line.front() != '|') {
      // Text between the header and the first accepted row is passed over, but after that row the
      // first line without a leading pipe ends the table.
      if (!spec.endpoints.empty()) break;
      continue;
    }
    if (is_separator_row(line)) continue;

    const std::vector<std::string> cells = split_row(line);
    if (cells.size() < min_cells) continue;
    const auto method = parse_http_method(cells[*method_col]);
    if (!method) continue;
    const std::string_view path = strip_backquotes(cells[*path_col]);
    if (path.empty() || path.front() != '/') continue;
    // Runs after the other checks, so a refused row cannot claim a key; of two rows with the same
    // method and path, the first stays.
    if (!keys.insert(endpoint_key(*method, path)).second) continue;

    ApiEndpoint endpoint;
    endpoint.method = *method;
    endpoint.path = std::string(path);
    endpoint.description = cell_or_empty(cells, description_col);
    endpoint.request = cell_or_empty(cells, request_col);
    endpoint.response = cell_or_empty(cells, response_col);
    endpoint.auth = auth_col && *auth_col < cells.size() ? auth_scheme_from_text(cells[*auth_col]) : AuthScheme::None;
    // Must follow the assignments above, since the id is built from the description, method and
    // path.
    endpoint.operation_id = operation_id_for(endpoint);
    spec.endpoints.push_back(std::move(endpoint));
  }

  dedupe_operation_ids(spec.endpoints);
  return spec;
}

// Endpoints of the spec come first and win over extras with the same key. Repeats inside the spec
// itself are kept, since only extras are filtered.
ApiSpec build_contract_model(const ApiSpec& spec, const std::vector<ApiEndpoint>& extra) {
  ApiSpec merged;
  merged.title = spec.title;
  merged.endpoints = spec.endpoints;
  std::set<std::string> keys;
  for (const ApiEndpoint& endpoint : spec.endpoints) keys.insert(endpoint_key(endpoint.method, endpoint.path));
  for (const ApiEndpoint& endpoint : extra)
    if (keys.insert(endpoint_key(endpoint.method, endpoint.path)).second) merged.endpoints.push_back(endpoint);
  // An extra may bring an id the spec already uses. The spec's endpoints stand first, so ids that
  // were unique among them stay unchanged and the extra is renamed.
  dedupe_operation_ids(merged.endpoints);
  return merged;
}

}  // namespace tolvar::contract
