#pragma once

// The reply records of judge and critic calls, and their readers. A reader
// takes the one JSON object cut from a reply (extract_json_object) and is
// lenient about what is missing, strict about what is present: absent keys
// take neutral defaults, unknown keys are skipped, a value of the wrong kind
// or a repeated key makes the object unreadable (none).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/team/role_verdict.hpp"

namespace tolvar::agent::team {

struct IntakePlan {
  std::string product_type;
  std::string complexity;
  std::vector<std::string> core_features;
  std::vector<std::string> key_risks;
  bool operator==(const IntakePlan&) const = default;
};

struct DocsVerdict {
  std::string biggest_risk;
  std::vector<std::string> missing;
  bool ready = false;
  bool operator==(const DocsVerdict&) const = default;
};

struct AcceptanceVerdict {
  std::vector<std::string> unmet;
  bool commercial_ready = false;
  std::string notes;
  bool operator==(const AcceptanceVerdict&) const = default;
};

struct DesignVerdict {
  std::vector<std::string> issues;
  bool commercial_grade = false;
  bool operator==(const DesignVerdict&) const = default;
};

std::optional<RoleVerdict> deserialize_role_verdict(std::string_view object_text);
std::optional<IntakePlan> deserialize_intake_plan(std::string_view object_text);
std::optional<DocsVerdict> deserialize_docs_verdict(std::string_view object_text);
std::optional<AcceptanceVerdict> deserialize_acceptance_verdict(std::string_view object_text);
// Also reads the two-element array form `[issues, commercial_grade]`.
std::optional<DesignVerdict> deserialize_design_verdict(std::string_view text);

// Dispatch for `ask_advisory_json<R>`.
template <class R>
std::optional<R> read_verdict(std::string_view text);
template <> inline std::optional<RoleVerdict> read_verdict(std::string_view t) { return deserialize_role_verdict(t); }
template <> inline std::optional<IntakePlan> read_verdict(std::string_view t) { return deserialize_intake_plan(t); }
template <> inline std::optional<DocsVerdict> read_verdict(std::string_view t) { return deserialize_docs_verdict(t); }
template <> inline std::optional<AcceptanceVerdict> read_verdict(std::string_view t) {
  return deserialize_acceptance_verdict(t);
}
template <> inline std::optional<DesignVerdict> read_verdict(std::string_view t) {
  return deserialize_design_verdict(t);
}

}  // namespace tolvar::agent::team
