#pragma once

// A review seat: one discipline's look at a run's artifacts. A seat only
// composes two prompts and hands them to the judge its caller gives it; the
// judge runs one read-only turn on the base and reads the reply into a
// verdict. A seat never writes a file, never retries and never repairs a
// verdict: whatever the judge yields is the seat's verdict.

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/team/role_verdict.hpp"

namespace tolvar::agent::team {

// The seven texts a seat reviews, borrowed from the caller; any may be empty.
// There is no field for the authoring session's reasoning: reviewers see
// products only.
struct CriticArtifacts {
  std::string_view requirement = {};
  std::string_view prd = {};
  std::string_view architecture = {};    // including its API table
  std::string_view uiux = {};
  std::string_view code = {};            // the delivered source as one text
  std::string_view qa_floor = {};        // what the deterministic QA checks already flagged
  std::string_view security_floor = {};  // what the deterministic security checks already flagged
};

// The seat's access to the base. `judge` gets the seat id as role, the system
// prompt and the user prompt, and always yields a verdict: a base that fails,
// times out or answers malformed JSON is the judge's business. Every seat of a
// team may call one judge at the same time from its own thread.
class CriticJudge {
 public:
  virtual ~CriticJudge() = default;
  virtual RoleVerdict judge(std::string_view role, std::string_view system_prompt, std::string user_prompt,
                            std::stop_token stop) const = 0;
};

// A review seat. Seats are immutable, so one instance may review many bundles
// at once.
class RoleCritic {
 public:
  virtual ~RoleCritic() = default;

  // The seat id ("qa-engineer", or a custom agent's id); the judge's role.
  virtual std::string_view name() const = 0;
  virtual std::string system_prompt() const = 0;
  virtual std::string user_prompt(const CriticArtifacts& artifacts) const = 0;

  // Exactly one judge call with the seat's id as role; its verdict unchanged.
  RoleVerdict review(const CriticArtifacts& artifacts, const CriticJudge& judge, std::stop_token stop = {}) const {
    std::string user = user_prompt(artifacts);
    const std::string system = system_prompt();
    return judge.judge(name(), system, std::move(user), std::move(stop));
  }
};

// The seats of one review round, in review order.
using ReviewTeam = std::vector<std::unique_ptr<RoleCritic>>;

}  // namespace tolvar::agent::team
