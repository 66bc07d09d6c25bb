/*
 * Converts run verdicts to text names and back through one shared table, and derives a verdict
 * from a gate result.
 */
#include "agent/state/run_outcome.hpp"

#include <array>
#include <utility>

namespace tolvar::agent::state {

namespace {

constexpr std::array<std::pair<RunVerdict, std::string_view>, 4> kNames{{
    {RunVerdict::Passed, "passed"},
    {RunVerdict::NotPassed, "not_passed"},
    {RunVerdict::Withheld, "withheld"},
    {RunVerdict::NotChecked, "not_checked"},
}};

}  // namespace

std::string_view run_verdict_name(RunVerdict verdict) {
  for (const auto& [value, name] : kNames)
    if (value == verdict) return name;
  // Reached only by a value with no row in kNames; its name then parses back as NotChecked.
  return "not_checked";
}

std::optional<RunVerdict> parse_run_verdict(std::string_view name) {
  for (const auto& [value, text] : kNames)
    if (text == name) return value;
  // Matching is exact, so "Passed" gives nullopt, not NotChecked.
  return std::nullopt;
}

RunVerdict verdict_of_gate(bool report_read, bool passed) {
  // Tested first, so (false, true) is never Passed.
  if (!report_read) return RunVerdict::NotChecked;
  return passed ? RunVerdict::Passed : RunVerdict::NotPassed;
}

}  // namespace tolvar::agent::state
