#pragma once

// Readers of the quality-gate report text for progress lines: the top issues
// (what failed) and the total score with the pass verdict, the latter read
// without trusting the text to be well-formed JSON.

#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::phases {

// Up to five lines: critical failures first, then failing checks by score
// (lowest first), duplicates dropped. Empty when the text is not a report.
std::vector<std::string> quality_top_issues(std::string_view report_text);

struct QualityScore {
  std::string score;  // decimal digits, or "?"
  bool passed = false;
};
QualityScore extract_quality_score(std::string_view report_text);

}  // namespace tolvar::agent::phases
