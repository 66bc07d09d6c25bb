#pragma once

// Where the API contract and the code disagree: frontend calls the contract
// does not declare or declares with another method, and routes a requirements
// document names that no contract endpoint covers. Deterministic text
// comparisons over inputs already in memory; nothing here fails.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/frontend_calls.hpp"
#include "contract/model.hpp"

namespace tolvar::contract {

enum class ContractIssueKind : std::uint8_t { UndeclaredCall = 0, MethodMismatch = 1, UnmatchedRoute = 2 };

// "undeclared_call", "method_mismatch", "unmatched_route": the names under
// which findings are reported to other tools.
std::string_view wire_name(ContractIssueKind kind);

struct ContractIssue {
  std::string detail;  // one line
  ContractIssueKind kind = ContractIssueKind::UndeclaredCall;

  bool operator==(const ContractIssue&) const = default;
};

// For each call in order: undeclared when no endpoint's path matches it (and
// its path names a resource); a method mismatch when endpoints match its
// path but none with its method. A bare request's method is never compared.
std::vector<ContractIssue> validate_frontend_vs_contract(std::span<const FrontendCall> calls,
                                                         std::span<const ApiEndpoint> endpoints);

// Whether `call_path` (query and fragment cut) is an instance of
// `contract_path`: trailing "/" ignored, same number of pieces, each contract
// piece a parameter or equal byte for byte.
bool paths_match(std::string_view contract_path, std::string_view call_path);

// The routes a document names at the start of a line ("/dashboard  …", also
// under tree-drawing characters), in order, repeats included; "/home…" and
// mentions shorter than three bytes are left out.
std::vector<std::string> extract_doc_route_mentions(std::string_view text);

// One finding for each mention whose route name (its last meaningful piece)
// appears as a literal piece of no endpoint's path.
std::vector<ContractIssue> routes_missing_from_contract(std::span<const std::string> mentions,
                                                        std::span<const ApiEndpoint> endpoints);

// The meaningful pieces of a mention: not empty, not a parameter, not "api",
// not a version piece ("v" and digits).
std::vector<std::string_view> route_segments(std::string_view mention);

}  // namespace tolvar::contract
