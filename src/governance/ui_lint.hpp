#pragma once

// The UI design lint: deterministic detection of the visual and copy habits
// that make generated UI source look machine-made, for the quality gate.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::governance {

enum class DesignSeverity { Hard, Soft };

struct DesignFinding {
  std::string message;
  std::string rule;  // one of the eleven rule slugs, e.g. "ai-purple"
  DesignSeverity severity = DesignSeverity::Soft;
};

// The findings of one UI source file (at most one per rule, in rule order);
// empty for a file whose extension is not a UI one.
std::vector<DesignFinding> lint_design_source(std::string_view path, std::string_view content);

// The distinct font family names a text declares, lower case, first met first.
std::vector<std::string> extract_fonts(std::string_view text);

}  // namespace tolvar::governance
