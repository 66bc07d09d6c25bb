/*
 * Decides whether a rule has to look at a file, testing its type first and searching its text for
 * the gate's words only when the type passes. The driver records an admission in a thread-local
 * chain, and the check's own call to admits then returns at once for the same gate, path and
 * bytes.
 */
#include "governance/rule_gate.hpp"

#include "governance/path_facts.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {

bool RuleGate::admits_file(std::string_view ext) const { return exts.empty() || detail::ext_in(ext, exts); }

bool RuleGate::admits_text(std::string_view content) const {
  if (words.empty()) return true;
  if (text == GateText::content) return detail::contains_any(content, words);
  return detail::contains_any(detail::lowered(content), words);
}

bool RuleGate::admits_text(std::string_view content, std::string_view lowered) const {
  if (words.empty()) return true;
  return detail::contains_any(text == GateText::content ? content : lowered, words);
}

namespace {

thread_local const AdmittedGate* t_admitted = nullptr;

// Compares address and length, not characters; an equal copy elsewhere misses and takes the full
// test.
bool same_bytes(std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); }

}  // namespace

AdmittedGate::AdmittedGate(const RuleGate& gate, std::string_view path, std::string_view content)
    : gate_(&gate), path_(path), content_(content), previous_(t_admitted) {
  t_admitted = this;
}

// Brings back the enclosing admission, so these objects must end in reverse order of creation.
AdmittedGate::~AdmittedGate() { t_admitted = previous_; }

bool RuleGate::admits(std::string_view path, std::string_view content) const {
  if (const AdmittedGate* a = t_admitted;
      a != nullptr && a->gate_ == this && same_bytes(a->path_, path) && same_bytes(a->content_, content))
    return true;
  if (!exts.empty()) {
    const detail::PathFacts::Lease facts(path);
    if (!admits_file(FileType{facts->extension(), facts->gated_type()})) return false;
  }
  return admits_text(content);
}

}  // namespace tolvar::governance
