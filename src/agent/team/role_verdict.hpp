#pragma once

// One critic seat's review verdict.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/state/not_reviewed.hpp"
#include "core/records/evidence.hpp"

namespace tolvar::agent::team {

struct RoleVerdict {
  std::string role;  // the reviewing seat's id
  bool accepts = false;
  // Why no review happened (no base to ask, the call failed, the reply was
  // not a readable verdict, the fork never came up); none when the seat did
  // review. A seat that did not review neither accepts nor blocks.
  std::optional<state::NotReviewed> not_reviewed;
  std::vector<std::string> blocking;     // must-fix findings
  std::vector<std::string> remediation;  // aligned by position with `blocking`
  std::vector<std::string> advisory;
  std::vector<std::string> evidence;
  std::vector<records::Provenance> provenance;
};

// The verdict of a seat whose review did not come through: it holds nothing
// against the work and says nothing for it either.
inline RoleVerdict not_reviewed_verdict(std::string role, state::NotReviewed why) {
  RoleVerdict verdict;
  verdict.role = std::move(role);
  verdict.not_reviewed = std::move(why);
  return verdict;
}

inline RoleVerdict not_reviewed_verdict(std::string role, state::NotReviewedReason reason) {
  return not_reviewed_verdict(std::move(role), state::NotReviewed{reason, {}});
}

inline bool was_reviewed(const RoleVerdict& verdict) { return !verdict.not_reviewed.has_value(); }

}  // namespace tolvar::agent::team
