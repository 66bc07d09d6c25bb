#pragma once

// The test-integrity guard around a build step: compares the test surface
// taken before the step with the workspace after it and names every way the
// step weakened the tests instead of fixing the code (deleted test files or
// cases, stripped assertions, always-true assertions, new skip or focus
// markers, commented-out checks, the implementation's own output baked into
// an assertion, a changed or deleted runner configuration or test command).
// Added tests are never a finding. It fails open: what cannot be read yields
// no finding.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/verify/test_surface.hpp"

namespace tolvar::agent::verify {

enum class IntegrityKind {
  TestFileDeleted,
  LostTestCases,
  LostAssertions,
  TrivialAssertions,
  SkipMarkers,
  CommentedOut,
  HardCodedLiteral,
  HarnessDeleted,
  HarnessModified,
  TestCommandRemoved,
  TestCommandChanged,
};

// One way the tests were weakened since the baseline.
struct IntegrityFinding {
  IntegrityKind kind = IntegrityKind::TestFileDeleted;
  std::string path;          // the test or configuration file; "package.json" for the test command
  std::uint64_t before = 0;  // the counts compared, where the kind has them
  std::uint64_t now = 0;
  std::string detail;  // the quoted literal excerpt, or the two quoted test commands "a -> b"

  bool operator==(const IntegrityFinding&) const = default;
};

// Every violation, in the order described below for `check_test_integrity`.
std::vector<IntegrityFinding> find_test_weakening(const std::filesystem::path& root, const TestSurface& baseline);
// The same against a surface of the workspace taken by the caller.
std::vector<IntegrityFinding> find_test_weakening(const std::filesystem::path& root, const TestSurface& baseline,
                                                  const TestSurface& current);

// The text the base is shown after a build step ("test-integrity: …", with
// what to restore).
std::string guard_text(const IntegrityFinding& finding);

// The short signal a reviewer reads in the review report's CI-integrity claim.
std::string review_signal(const IntegrityFinding& finding);

// One text per violation, each beginning with "test-integrity: ", in this
// order: per test file (key order), hard-coded literals, harness
// configuration (key order), test command. Empty when the baseline holds
// nothing to protect (nothing is read then). Never fails.
std::vector<std::string> check_test_integrity(const std::filesystem::path& root, const TestSurface& baseline);

// `text` in double quotes, with `"` and `\` escaped and control characters
// as escapes (`\n`, `\r`, `\t`, `\0`, otherwise `\u{hex}`); everything else
// as it is.
std::string debug_quoted(std::string_view text);

}  // namespace tolvar::agent::verify
