#pragma once

// The review report's first claim, "CI integrity": whether the change set
// weakened the project's tests or its continuous integration. It diffs the
// working tree against the point where the branch left the default branch
// (or against HEAD when no such point is found) and looks for deleted test
// files, tests newly marked as skipped, test code commented out, CI steps
// that test, lint or build removed or commented out, and added directives
// that let a CI step pass whatever happens (or never run it). It then runs
// the test-integrity guard with the tests of that same commit as its
// baseline. It only reads; git runs with an argument vector and its standard
// error is never shown.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/verify/review_report.hpp"
#include "agent/verify/test_integrity.hpp"

namespace tolvar::agent::verify {

// `git diff --find-renames <base>` in `root`: its output (invalid UTF-8
// replaced), or none when git cannot start or fails.
std::optional<std::string> git_diff_since(const std::filesystem::path& root, std::string_view base);

// The signals of a unified diff, in the order the diff yields them.
std::vector<std::string> ci_weakening_signals(std::string_view diff);

// The files the diff shows as moved (`rename from` / `rename to`), as
// (old path, new path) pairs in diff order.
std::vector<std::pair<std::string, std::string>> renamed_files(std::string_view diff);

// The baseline surface with each moved test or harness file keyed by its
// new path, so that the guard compares a moved file with itself instead of
// reading the move as a deletion. A move onto a path the baseline already
// holds, or one the current surface lacks, is left as it is.
TestSurface follow_renames(TestSurface baseline, const TestSurface& current,
                           const std::vector<std::pair<std::string, std::string>>& renames);

// The signals followed by the test-integrity guard's findings as review
// signals, leaving out what a signal already says about the same file.
std::vector<std::string> merge_guard_signals(std::vector<std::string> signals,
                                             const std::vector<IntegrityFinding>& findings);

// The claim for a list of signals: verified when empty, blocking otherwise
// (all counted, the first five shown).
ReviewClaim ci_integrity_claim(const std::vector<std::string>& signals);

// The whole check; never fails (a root without a repository or without a
// commit gives a context claim).
ReviewClaim check_ci_integrity(const std::filesystem::path& root);

}  // namespace tolvar::agent::verify
