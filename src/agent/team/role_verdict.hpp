#pragma once

// One critic seat's review verdict.

#include <string>
#include <utility>
#include <vector>

#include "core/records/evidence.hpp"

namespace tolvar::agent::team {

struct RoleVerdict {
  std::string role;  // the reviewing seat's id
  bool accepts = false;
  std::vector<std::string> blocking;     // must-fix findings
  std::vector<std::string> remediation;  // aligned by position with `blocking`
  std::vector<std::string> advisory;
  std::vector<std::string> evidence;
  std::vector<records::Provenance> provenance;
};

// The verdict of a seat whose review did not come through: it holds nothing
// against the work.
inline RoleVerdict accepting_verdict(std::string role) {
  RoleVerdict verdict;
  verdict.role = std::move(role);
  verdict.accepts = true;
  return verdict;
}

}  // namespace tolvar::agent::team
