#include "governance/rule_gate.hpp"

#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {

bool RuleGate::admits_file(std::string_view ext) const { return exts.empty() || detail::ext_in(ext, exts); }

bool RuleGate::admits_text(std::string_view content) const {
  if (words.empty()) return true;
  if (text == GateText::content) return detail::contains_any(content, words);
  return detail::contains_any(detail::lowered(content), words);
}

bool RuleGate::admits(std::string_view path, std::string_view content) const {
  return admits_file(detail::extension_of(path)) && admits_text(content);
}

}  // namespace tolvar::governance
