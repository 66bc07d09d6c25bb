#pragma once

// What reviewers and workers that judge a build are shown of the workspace:
// the run's three core documents, an excerpt of the real source code, a
// fresh listing of the files that exist (test files apart), and the run's
// deterministic gap notes, so they judge what is on disk rather than what
// the base claims.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "agent/state/run_context.hpp"

namespace tolvar::agent::quality {

// The deterministic gap notes of a run: uncovered requirements, missing
// endpoints and contract drift, and the governance findings, each a list of
// lines joined with "\n- ".
struct SpecGaps {
  std::string gaps;
  std::string governance;
  bool operator==(const SpecGaps&) const = default;
};

struct ReviewContext {
  std::string prd;
  std::string architecture;
  std::string uiux;
  std::string workspace;
  std::string spec_gaps;
  std::string governance_findings;
  bool operator==(const ReviewContext&) const = default;
};

enum class ReviewDepth : std::uint8_t {
  Documents = 0,  // the three documents only
  Excerpt = 1,    // and the code excerpt
  Full = 2,       // and the file listing and the gap notes
};

using SpecGapSource = std::function<SpecGaps(const state::RunContext&)>;

// The review context of the run at `depth`. The gap notes are asked of
// `spec_gaps` at the full depth only (none given: no notes). Never fails:
// missing documents and unreadable files give less text.
ReviewContext workspace_files_block(const state::RunContext& run, ReviewDepth depth,
                                    const SpecGapSource& spec_gaps = {});

// Whether a real source file is a test: its path (lower-cased, "\" as "/")
// runs through a tests/, test/ or __tests__/ directory, or its name holds
// ".test." or ".spec.", ends with "_test.rs", "_test.go" or "_test.py", or
// begins with "test_".
bool is_test_file(const std::filesystem::path& file);

}  // namespace tolvar::agent::quality
