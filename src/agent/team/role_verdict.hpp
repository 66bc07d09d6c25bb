#pragma once

// One critic seat's review verdict.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/evidence.hpp"

namespace tolvar::agent::team {

struct RoleVerdict {
  std::string role;  // the reviewing seat's id
  bool accepts = false;
  // Why no review happened (no base to ask, the call failed, the reply was
  // not a readable verdict, the fork never came up); empty when the seat did
  // review. A seat that did not review neither accepts nor blocks.
  std::string not_reviewed;
  std::vector<std::string> blocking;     // must-fix findings
  std::vector<std::string> remediation;  // aligned by position with `blocking`
  std::vector<std::string> advisory;
  std::vector<std::string> evidence;
  std::vector<records::Provenance> provenance;
};

// The verdict of a seat whose review did not come through: it holds nothing
// against the work and says nothing for it either.
inline RoleVerdict not_reviewed_verdict(std::string role, std::string why) {
  RoleVerdict verdict;
  verdict.role = std::move(role);
  verdict.not_reviewed = why.empty() ? std::string("no verdict came back") : std::move(why);
  return verdict;
}

inline bool was_reviewed(const RoleVerdict& verdict) { return verdict.not_reviewed.empty(); }

// Why-texts shared by the judges.
inline constexpr std::string_view kNoBaseToAsk = "no base to ask (offline)";
inline constexpr std::string_view kNoReadableVerdict = "the call failed or its reply was not a valid verdict";
inline constexpr std::string_view kReviewFailed = "the review failed before it gave a verdict";

}  // namespace tolvar::agent::team
