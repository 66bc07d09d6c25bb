/*
 * Folds a list of findings into one line of text.
 */
#include "agent/director/outcomes.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace tolvar::agent::director {

namespace {

constexpr std::size_t kNamedFindings = 5;

}  // namespace

std::string withheld_findings_text(const std::vector<std::string>& findings) {
  std::string text;
  for (std::size_t i = 0; i < findings.size() && i < kNamedFindings; ++i) {
    const std::string_view finding = text::trim(findings[i]);
    if (!text.empty()) text += "; ";
    // Without a newline, find gives npos and substr keeps the whole finding.
    text += text::trim(finding.substr(0, finding.find('\n')));
  }
  // Seven findings give five named and "; and 2 more"; exactly five add nothing.
  if (findings.size() > kNamedFindings) text += fmt::format("; and {} more", findings.size() - kNamedFindings);
  return text;
}

}  // namespace tolvar::agent::director
