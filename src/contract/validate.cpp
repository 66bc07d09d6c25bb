/*
 * Compares paths as text, piece by piece between slashes, and turns each disagreement into a
 * finding with a one-line detail. Frontend calls are held against whole endpoint paths, where a
 * contract parameter stands for whatever piece the call has there. Document text is first cut into
 * mentions, and a mention is then judged by its last meaningful segment alone, a much looser test.
 * Findings keep the order and the repeats of their input.
 */
#include "contract/validate.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>

#include "contract/backend_routes.hpp"
#include "contract/text_search.hpp"
#include "core/text.hpp"

namespace tolvar::contract {
namespace {

// The pieces of `path` between "/"s, empty ones kept ("" gives one empty piece).
std::vector<std::string_view> split_pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // "/a/b" gives "", "a" and "b". The empty first piece counts, so "a/b" with its two pieces
    // never matches "/a/b" with three.
    pieces.push_back(path.substr(start, slash == npos ? npos : slash - start));
    if (slash == npos) return pieces;
    start = slash + 1;
  }
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// Leading spaces and the tree-drawing characters ─ │ └ ├ that outline a file or route tree.
std::string_view without_tree_prefix(std::string_view line) {
  static constexpr std::string_view kTreeChars[] = {"\u2500", "\u2502", "\u2514", "\u251C"};
  while (!line.empty()) {
    if (line.front() == ' ') {
      line.remove_prefix(1);
      continue;
    }
    const auto* tree = std::find_if(std::begin(kTreeChars), std::end(kTreeChars),
                                    [&](std::string_view c) { return line.starts_with(c); });
    if (tree == std::end(kTreeChars)) break;
    // Each of these characters is three bytes in UTF-8; the whole sequence goes at once, so the
    // rest still starts on a character.
    line.remove_prefix(tree->size());
  }
  return line;
}

// `text` up to its first Unicode white-space character.
std::string_view up_to_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves `pos` past the character, so its start is kept to cut before the white space.
    const std::size_t start = pos;
    if (u_isUWhiteSpace(static_cast<UChar32>(text::next_code_point(text, pos)))) return text.substr(0, start);
  }
  return text;
}

bool is_home_path(std::string_view mention) {
  const std::string lowered = text::to_lower_ascii(mention);
  // The slash in the second test keeps "/homepage" a route, while "/Home/ann" is left out.
  return lowered == "/home" || lowered.starts_with("/home/");
}

const ApiEndpoint* first_matching(std::span<const ApiEndpoint> endpoints, std::string_view call_path) {
  for (const ApiEndpoint& endpoint : endpoints) {
    if (paths_match(endpoint.path, call_path)) return &endpoint;
  }
  return nullptr;
}

}  // namespace

std::string_view wire_name(ContractIssueKind kind) {
  switch (kind) {
    case ContractIssueKind::UndeclaredCall:
      return "undeclared_call";
    case ContractIssueKind::MethodMismatch:
      return "method_mismatch";
    case ContractIssueKind::UnmatchedRoute:
      return "unmatched_route";
  }
  return "unknown";
}

std::vector<ContractIssue> validate_frontend_vs_contract(std::span<const FrontendCall> calls,
                                                         std::span<const ApiEndpoint> endpoints) {
  std::vector<ContractIssue> issues;
  for (const FrontendCall& call : calls) {
    const ApiEndpoint* declared = first_matching(endpoints, call.path);
    // Serves the messages alone; the comparison below takes `call.method` as it stands.
    const std::string method(upper_name(call.method));
    if (declared == nullptr) {
      // A path made only of "api", versions and parameters names nothing to declare.
      if (has_resource_segment(call.path)) {
        issues.push_back({method + " " + call.path + " \u2014 not declared in openapi contract",
                          ContractIssueKind::UndeclaredCall});
      }
      continue;
    }
    // Comes after the undeclared check, so a call whose method is unknown can still be reported as
    // undeclared.
    if (!call.method_known) continue;
    // `declared` is merely the first endpoint whose path fits. The same path may be listed once
    // for GET and again for POST, so all endpoints are searched before a mismatch is reported.
    const bool method_declared = std::any_of(endpoints.begin(), endpoints.end(), [&](const ApiEndpoint& endpoint) {
      return endpoint.method == call.method && paths_match(endpoint.path, call.path);
    });
    if (!method_declared) {
      issues.push_back({"frontend uses " + method + " " + call.path +
                            " but contract declares a different method at " + declared->path,
                        ContractIssueKind::MethodMismatch});
    }
  }
  return issues;
}

bool paths_match(std::string_view contract_path, std::string_view call_path) {
  // The query must go before the slashes are trimmed: "/users/?page=2" becomes "/users/" and then
  // "/users". Without "?" or "#" the search gives npos and the path stays whole.
  call_path = call_path.substr(0, call_path.find_first_of("?#"));
  const auto contract_pieces = split_pieces(without_trailing_slashes(contract_path));
  const auto call_pieces = split_pieces(without_trailing_slashes(call_path));
  if (contract_pieces.size() != call_pieces.size()) return false;
  for (std::size_t i = 0; i < contract_pieces.size(); ++i) {
    // The test is one-sided: a contract parameter accepts even an empty piece, but a parameter in
    // the call path meets a literal contract piece only when the text is equal.
    if (!is_path_param(contract_pieces[i]) && contract_pieces[i] != call_pieces[i]) return false;
  }
  return true;
}

std::vector<std::string> extract_doc_route_mentions(std::string_view text) {
  std::vector<std::string> mentions;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t feed = text.find('\n', start);
    std::string_view line = text.substr(start, feed == npos ? npos : feed - start);
    // One past the size ends the loop after the last line; the size itself would satisfy the
    // condition again and read an empty line forever.
    start = feed == npos ? text.size() + 1 : feed + 1;
    // Trimming also takes the carriage return of a CR LF line end.
    line = without_tree_prefix(text::trim(line));
    if (!line.starts_with('/')) continue;
    const std::string_view mention = up_to_white_space(line);
    // "/" and "/a" are dropped here, "/ab" is kept.
    if (mention.size() < 3 || is_home_path(mention)) continue;
    mentions.emplace_back(mention);
  }
  return mentions;
}

std::vector<ContractIssue> routes_missing_from_contract(std::span<const std::string> mentions,
                                                        std::span<const ApiEndpoint> endpoints) {
  std::vector<ContractIssue> issues;
  for (const std::string& mention : mentions) {
    const auto segments = route_segments(mention);
    // A mention such as "/api/v1" leaves no segment to look for and so gives no finding.
    if (segments.empty()) continue;
    const std::string_view name = segments.back();
    // The name may stand anywhere in an endpoint's path: "/api/v1/users" counts as covered by
    // "/admin/users/export".
    const bool covered = std::any_of(endpoints.begin(), endpoints.end(), [&](const ApiEndpoint& endpoint) {
      const auto pieces = split_pieces(endpoint.path);
      return std::any_of(pieces.begin(), pieces.end(),
                         [&](std::string_view piece) { return piece == name && !is_path_param(piece); });
    });
    if (!covered) {
      issues.push_back({"PRD route `" + mention + "` has no matching contract endpoint",
                        ContractIssueKind::UnmatchedRoute});
    }
  }
  return issues;
}

std::vector<std::string_view> route_segments(std::string_view mention) {
  while (mention.starts_with('/')) mention.remove_prefix(1);
  while (mention.ends_with('/')) mention.remove_suffix(1);
  // The kept pieces are views into `mention`, so its text must outlive the result.
  std::vector<std::string_view> kept;
  for (std::string_view piece : split_pieces(mention)) {
    if (piece.empty() || is_path_param(piece) || piece == "api" || is_version_segment(piece)) continue;
    kept.push_back(piece);
  }
  return kept;
}

}  // namespace tolvar::contract
