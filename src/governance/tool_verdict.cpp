#include "governance/tool_verdict.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "governance/rules.hpp"
#include "governance/scan_util.hpp"
#include "governance/sensitive_paths.hpp"
#include "governance/shell_check.hpp"

namespace tolvar::governance {

namespace {

constexpr std::string_view kWriteClause = "QK-SEC-001";

// The only clauses of a rule-table finding that the hook blocks on.
constexpr std::array<std::string_view, 5> kHardBlockClauses = {"QK-SEC-001", "QK-SEC-002", "QK-SEC-003",
                                                               "QK-SEC-018", "QK-SEC-026"};

// Texts too long or with line breaks cannot be paths; they are not resolved.
bool could_be_path(std::string_view text) {
  return !text.empty() && text.size() <= 4096 && text.find_first_of("\n\r") == std::string_view::npos;
}

// "Tolvar: <what> `<path>` blocked (QK-SEC-001). <why>": every write the
// landing tests refuse is told in this one shape.
Decision blocked_write(std::string_view path, std::string_view why, std::string_view what = "write to") {
  return Decision::fire(kWriteClause, detail::cat({"Tolvar: ", what, " `", path, "` blocked (QK-SEC-001). ", why}));
}

Decision unplaceable_write(std::string_view path) {
  return blocked_write(path,
                       "It goes through /proc, where this check cannot tell which file the writing process would "
                       "reach, this project's governance files included. fix: write to the file by its own path.");
}

Decision linked_governance_write(std::string_view path, std::string_view governed) {
  return blocked_write(path, detail::cat({"It is another name (a hard link) of `", governed,
                                          "`, which holds this project's governance policy, trust ledger, audit "
                                          "trail, settings or hook registration. fix: write to a file of its own."}));
}

Decision governance_write_elsewhere(std::string_view path) {
  return blocked_write(path,
                       "It holds governance policy, trust settings, an audit trail or the registration of the "
                       "governance hooks, which the supervised host may not change. Edit it yourself outside the "
                       "host session if a change is intended.",
                       "write to governance file");
}

// The path tests of the floor on where a write really lands: a link such as
// `cfg -> .tolvar` or `/proc/self/cwd/.git/config` must not walk around them.
// `judged` is a text both path tests have just passed, if any: a relative
// path that is written as it (with no "//", the one thing the generic form
// of a POSIX path changes) would only be judged again.
Decision real_path_floor(const std::string& relative, std::string_view judged = {}) {
  if (!judged.empty() && relative == judged && relative.find("//") == std::string::npos) return Decision::pass();
  const std::string text = std::filesystem::path(relative).generic_string();
  if (Decision d = check_sensitive_path_write(text, ""); d.fired) return d;
  return check_governance_file_write(text, "");
}

Decision outside_write(std::string_view path) {
  return blocked_write(path,
                       "It lands outside this project (by its path or through a link out of it), where this "
                       "project's work does not write. fix: write inside the project.");
}

Decision config_write(std::string_view path) {
  return blocked_write(path,
                       "It configures what governs this session or runs when a shell or a base starts (a base's "
                       "settings, a shell start-up file, the user's git configuration) or is tolvar's own program. "
                       "fix: leave it to the user.");
}

// A file outside the project that configures the bases or the shell, or
// tolvar's own program.
bool governs_from_outside(const GovernedPlace& place, const std::filesystem::path& resolved) {
  if (is_tolvar_program_name(resolved.filename().string())) return true;
  const std::optional<std::filesystem::path> home = place.home();
  if (!home) return false;
  const std::filesystem::path relative = resolved.lexically_relative(*home);
  if (relative.empty() || *relative.begin() == "..") return false;
  std::vector<std::string> names;
  for (const auto& part : relative) names.push_back(part.string());
  const std::vector<std::string_view> views(names.begin(), names.end());
  return is_home_config_file(views);
}

// Where a target lands: the place already known for it, or one found here
// into `found`. A known place is read where it lies, never copied.
const PlacedPath& placed_target(const GovernedPlace& place, std::string_view path, PlacedPath& found,
                                const PlacedPath* known = nullptr) {
  if (known != nullptr) return *known;
  found = place.place(path);
  return found;
}

// The tests every target takes wherever it lands (`placed`).
std::optional<Decision> landing_test(const GovernedPlace& place, std::string_view path, const PlacedPath& placed) {
  if (placed.landing == Landing::Unplaceable) return unplaceable_write(path);
  if (auto governed = place.same_file_as_governance(placed.resolved)) return linked_governance_write(path, *governed);
  if (placed.landing != Landing::Outside) return std::nullopt;
  // Only a target outside the project is walked name by name.
  const std::filesystem::path resolved(placed.resolved);
  if (place.protection(resolved) == Protection::File) return governance_write_elsewhere(path);
  if (governs_from_outside(place, resolved)) return config_write(path);
  return std::nullopt;
}

}  // namespace

namespace {

// The floor's part of a write's judgement: its decision where it decides
// (a blocked target, or nothing inside the project to judge), else the
// path the rule table judges next (one of the call's own targets, or none).
struct FloorVerdict {
  std::optional<Decision> decided;
  std::string_view table_path;
};

FloorVerdict write_floor(const WriteCall& call, const GovernedPlace& place) {
  const std::string& content = call.content;
  PlacedPath found;
  if (call.paths.empty()) {
    // No target named: every other string is tried as one, for the path tests only.
    for (const std::string& value : call.other_strings) {
      if (!could_be_path(value)) continue;
      const PlacedPath& placed = placed_target(place, value, found);
      if (auto d = landing_test(place, value, placed)) return {std::move(d), {}};
      if (placed.landing != Landing::Inside) continue;  // a string not known to be a target
      if (Decision d = real_path_floor(placed.relative); d.fired) return {std::move(d), {}};
    }
  }

  // Every value of a duplicated target is judged; the last one inside the
  // project (the one a lenient reader keeps) goes on to the rule table.
  std::string_view scanned_path;
  bool any_inside = call.paths.empty();
  for (std::size_t i = 0; i < call.paths.size(); ++i) {
    const std::string& target = call.paths[i];
    if (!target.empty()) {
      const PlacedPath* known = i == 0 && call.first_target_placed ? &*call.first_target_placed : nullptr;
      const PlacedPath& placed = placed_target(place, target, found, known);
      if (auto d = landing_test(place, target, placed)) return {std::move(d), {}};
      if (placed.landing != Landing::Inside && call.deny_outside) return {outside_write(target), {}};
      if (placed.landing != Landing::Inside) continue;
      if (Decision d = pre_write_floor_decision(target, content); d.fired) return {std::move(d), {}};
      if (Decision d = real_path_floor(placed.relative, target); d.fired) return {std::move(d), {}};
    } else if (Decision d = pre_write_floor_decision("", content); d.fired) {
      return {std::move(d), {}};
    }
    any_inside = true;
    scanned_path = target;
  }
  if (!any_inside) return {Decision::pass(), {}};
  if (call.paths.empty()) {
    if (Decision d = pre_write_floor_decision("", content); d.fired) return {std::move(d), {}};
  }
  return {std::nullopt, scanned_path};
}

}  // namespace

Decision judge_write(const WriteCall& call, const GovernedPlace& place, const GovernancePolicy& policy,
                     RuleScope scope, const FrontendFlag& static_frontend_only) {
  FloorVerdict floor = write_floor(call, place);
  if (floor.decided) return std::move(*floor.decided);
  const std::string_view path = floor.table_path;
  const bool frontend_only = static_frontend_only ? static_frontend_only(path) : false;
  Decision scan = scan_content_with_policy(path, call.content, policy, frontend_only);
  if (!scan.fired) return Decision::pass();
  if (scope == RuleScope::AllFindings || detail::one_of(std::string_view(scan.clause), kHardBlockClauses)) return scan;
  return Decision::pass();
}

std::vector<Decision> judge_write_findings(const WriteCall& call, const GovernedPlace& place,
                                           const GovernancePolicy& policy) {
  std::vector<Decision> findings;
  FloorVerdict floor = write_floor(call, place);
  // Clauses already reported, folded as the driver folds disabled ones.
  std::vector<std::string> reported;
  std::string_view path = floor.table_path;
  if (floor.decided) {
    if (!floor.decided->fired) return findings;
    // The floor ignores the policy: a clause the policy disables that it
    // reports anyway cannot be switched off, and ends the list.
    const bool already_off = std::find(policy.disabled_clauses.begin(), policy.disabled_clauses.end(),
                                       floor.decided->clause) != policy.disabled_clauses.end();
    findings.push_back(std::move(*floor.decided));
    if (already_off) return findings;
    reported.push_back(detail::lower(findings.front().clause));
    // The table judges the last target inside, as it would have.
    path = call.paths.empty() ? std::string_view() : std::string_view(call.paths.back());
  }
  for (Decision& d : scan_content_findings_with_policy(path, call.content, policy, false)) {
    std::string folded = detail::lower(d.clause);
    if (std::find(reported.begin(), reported.end(), folded) != reported.end()) continue;
    reported.push_back(std::move(folded));
    findings.push_back(std::move(d));
  }
  return findings;
}

Decision judge_commands(const std::vector<std::string>& commands, const GovernedPlace* place) {
  for (const std::string& command : commands) {
    if (command.empty()) continue;
    const Decision d = place != nullptr ? check_destructive_command(command, *place) : check_destructive_command(command);
    if (d.fired) return d;
  }
  return Decision::pass();
}

}  // namespace tolvar::governance
