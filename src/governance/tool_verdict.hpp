#pragma once

// The one judgement of a proposed write or shell command, shared by every
// entry that governs a tool call: the `hook` the base calls, the MCP verdict
// tools and `tolvar ci`. Each entry reads its own input (a hook payload, MCP
// arguments, files on disk) into the calls below; what is allowed is decided
// here only, so the entries never disagree.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "governance/decision.hpp"
#include "governance/governed_place.hpp"
#include "governance/policy.hpp"

namespace tolvar::governance {

struct WriteCall {
  // Every value given for the target, duplicates kept, in order. Empty when
  // the call names none.
  std::vector<std::string> paths;
  // When no target is named: the call's other strings, each tried as the
  // target for the path tests.
  std::vector<std::string> other_strings;
  // The text the write puts into the file.
  std::string content;
  // Where the first target lands, when the caller knows it already (a walk
  // of the project that opened every folder without following a link): it
  // is not resolved again, folder by folder.
  std::optional<PlacedPath> first_target_placed;
  // A target outside the project is denied, not passed: for an entry with no
  // kernel floor behind its verdict (the MCP tools answer for the project alone).
  bool deny_outside = false;
};

// Which findings of the rule table block: the hook blocks only on the
// irreversible clauses (the rest is the base's to show), the MCP tools and
// `ci` report every finding.
enum class RuleScope : std::uint8_t { HardBlocks, AllFindings };

// The `static_frontend_only` setting that applies to a written path.
using FrontendFlag = std::function<bool(std::string_view path)>;

// A proposed write. Each target is placed first (links, "..", /proc): a
// target under /proc that cannot be resolved, or another name (hard link) of
// a governance file, is blocked wherever it points; a governance file
// outside the project too; any other target outside the project passes.
// Inside, the write floor judges the target as given and where it really
// lands; then the rule table judges the last target inside (or the text alone).
Decision judge_write(const WriteCall& call, const GovernedPlace& place, const GovernancePolicy& policy,
                     RuleScope scope, const FrontendFlag& static_frontend_only = {});

// Every finding of a proposed write, for a report that lists them all: the
// floor's finding when it fires, then each finding of the rule table in slot
// order under the policy (on the last target inside, with no front-end
// setting), each clause once: what judge_write (AllFindings) gives, then
// what it gives with each reported clause switched off in turn, in one pass
// of the table. A floor finding on a clause the policy disables ends the
// list, since nothing can switch it off. Empty when the write passes.
std::vector<Decision> judge_write_findings(const WriteCall& call, const GovernedPlace& place,
                                           const GovernancePolicy& policy);

// Proposed shell commands (every value a call gives), each with the
// destructive-command check where it runs; the first that fires decides.
// Without a place the commands are judged from their text alone.
Decision judge_commands(const std::vector<std::string>& commands, const GovernedPlace* place);

}  // namespace tolvar::governance
