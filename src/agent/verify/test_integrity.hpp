#pragma once

// The test-integrity guard around a build step: compares the test surface
// taken before the step with the workspace after it and names every way the
// step weakened the tests instead of fixing the code (deleted test files or
// cases, stripped assertions, always-true assertions, new skip or focus
// markers, commented-out checks, the implementation's own output baked into
// an assertion, a changed or deleted runner configuration or test command).
// Added tests are never a finding. It fails open: what cannot be read yields
// no finding.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/verify/test_surface.hpp"

namespace tolvar::agent::verify {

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
