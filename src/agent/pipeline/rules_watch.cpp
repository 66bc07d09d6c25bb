#include "agent/pipeline/rules_watch.hpp"

#include <exception>

#include "agent/quality/slug.hpp"
#include "agent/state/run_rules.hpp"
#include "governance/audit_log.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

// The actor of the rows: the change is found by the run, not made by a tool
// it saw.
constexpr std::string_view kRulesWatchActor = "tolvar";
constexpr std::string_view kRulesChangeClause = "QK-SEC-001";

}  // namespace

void report_rules_changes(const AgentRunner& run) {
  try {
    const std::vector<state::RulesChange> changes = state::run_rules(run).unreported_changes();
    if (changes.empty()) return;
    const std::string session = quality::resolve_slug(run);
    for (const state::RulesChange& change : changes) {
      // Blocked in the sense that matters: the change does not reach this run.
      governance::append_tool_call_audit(run.project_root, kRulesWatchActor, change.file, "block", kRulesChangeClause,
                                         change.detail, session);
      run.say(i18n::t_args("governance.rules_changed_during_run", {change.file}));
    }
  } catch (const std::exception&) {
    // Watching the files never stops a run; the run's rules stand either way.
  }
}

}  // namespace tolvar::agent::pipeline
