#include "governance/clauses.hpp"

namespace tolvar::governance {

std::string_view clause_layer_name(ClauseLayer layer) {
  switch (layer) {
    case ClauseLayer::Code: return "Code";
    case ClauseLayer::Flow: return "Flow";
    case ClauseLayer::Artifacts: return "Artifacts";
    case ClauseLayer::Evidence: return "Evidence";
    case ClauseLayer::Meta: break;
  }
  return "Meta";
}

std::string_view clause_level_name(ClauseLevel level) {
  switch (level) {
    case ClauseLevel::Must: return "Must";
    case ClauseLevel::Should: return "Should";
    case ClauseLevel::May: break;
  }
  return "May";
}

std::span<const Clause> host_spec_clauses() {
  using L = ClauseLayer;
  using V = ClauseLevel;
  static const std::vector<Clause> rows = {
      {"QK-CODE-001", "Emoji as functional icons", "3.1", L::Code, V::Must,
       {"CC8.1"}, {"A.5.34", "A.8.28"}, {"Article 15"}},
      {"QK-CODE-002", "Hardcoded color literals", "3.2", L::Code, V::Must,
       {"CC8.1"}, {"A.8.28"}, {"Article 15"}},
      {"QK-CODE-003", "Frontend-backend API path alignment", "3.3", L::Code, V::Should,
       {"CC7.1", "CC8.1"}, {"A.8.28", "A.8.30"}, {"Article 15"}},
      {"QK-CODE-004", "Tech-stack pre-research", "3.4", L::Code, V::Should,
       {"CC8.1"}, {"A.5.37"}, {"Article 13"}},
      {"QK-QA-001", "Test-integrity / anti-reward-hacking guard", "3.5", L::Code, V::Must,
       {"CC4.1", "CC8.1"}, {"A.8.28", "A.8.29"}, {"Article 15"}},
      {"QK-FLOW-001", "Phase chain", "4.1", L::Flow, V::Must,
       {"CC8.1"}, {"A.5.37"}, {"Article 17"}},
      {"QK-FLOW-002", "Docs confirmation gate", "4.2", L::Flow, V::Must,
       {"CC1.4", "CC8.1"}, {"A.5.31"}, {"Article 14"}},
      {"QK-FLOW-003", "Preview confirmation gate", "4.3", L::Flow, V::Must,
       {"CC1.4", "CC8.1"}, {"A.5.31"}, {"Article 14"}},
      {"QK-FLOW-004", "Gate-local revisions", "4.4", L::Flow, V::Must,
       {"CC8.1"}, {"A.5.37"}, {"Article 14"}},
      {"QK-FLOW-005", "Phase-local artifact mutability", "4.5", L::Flow, V::Must,
       {"CC8.1"}, {"A.5.37"}, {"Article 14"}},
      {"QK-FLOW-006", "Session continuity", "4.6", L::Flow, V::Must,
       {"CC7.2"}, {"A.8.15"}, {"Article 12"}},
      {"QK-FLOW-007", "Role-critic team", "4.7", L::Flow, V::Must,
       {"CC1.4", "CC8.1"}, {"A.5.31", "A.8.28"}, {"Article 14"}},
      {"QK-FLOW-008", "Trust tiers + irreversible-action floor", "4.8", L::Flow, V::Must,
       {"CC6.1", "CC8.1"}, {"A.5.18", "A.8.2"}, {"Article 14"}},
      {"QK-ART-001", "Research artifacts", "5.1", L::Artifacts, V::Must,
       {"CC2.2"}, {"A.5.37"}, {"Article 13"}},
      {"QK-ART-002", "Core documents", "5.2", L::Artifacts, V::Must,
       {"CC8.1"}, {"A.5.37"}, {"Article 11"}},
      {"QK-ART-003", "Spec + tasks", "5.3", L::Artifacts, V::Must,
       {"CC8.1"}, {"A.5.37"}, {"Article 11"}},
      {"QK-ART-004", "ADR records", "5.4", L::Artifacts, V::Should,
       {"CC8.1"}, {"A.5.37"}, {"Article 11"}},
      {"QK-ART-005", "Mutability of artifacts", "5.5", L::Artifacts, V::Must,
       {"CC8.1"}, {"A.5.37"}, {}},
      {"QK-ART-006", "No chat-only completion", "5.6", L::Artifacts, V::Must,
       {"CC8.1"}, {"A.5.37"}, {"Article 17"}},
      {"QK-ART-007", "PR artifact", "5.7", L::Artifacts, V::Should,
       {"CC8.1"}, {"A.5.37", "A.8.32"}, {"Article 17"}},
      {"QK-EVID-001", "API audit log", "6.1", L::Evidence, V::Must,
       {"CC7.2"}, {"A.8.15"}, {"Article 12"}},
      {"QK-EVID-002", "Tool-call audit log", "6.2", L::Evidence, V::Should,
       {"CC7.2"}, {"A.8.15"}, {"Article 12"}},
      {"QK-EVID-003", "Quality report", "6.3", L::Evidence, V::Must,
       {"CC4.1"}, {"A.5.36"}, {"Article 17"}},
      {"QK-EVID-004", "Compliance mapping", "6.4", L::Evidence, V::Should,
       {"CC2.2"}, {"A.5.36"}, {"Article 11"}},
      {"QK-EVID-005", "Proof pack", "6.5", L::Evidence, V::Must,
       {"CC2.2"}, {"A.5.36"}, {"Article 11"}},
      {"QK-EVID-006", "Runtime evidence", "6.6", L::Evidence, V::Should,
       {"CC7.2", "CC8.1"}, {"A.8.15", "A.8.29"}, {"Article 12"}},
      {"QK-EVID-007", "Deploy evidence", "6.7", L::Evidence, V::Should,
       {"CC7.2", "CC8.1"}, {"A.8.15", "A.8.32"}, {"Article 12"}},
      {"QK-EVID-008", "Review-report evidence", "6.8", L::Evidence, V::Should,
       {"CC4.1"}, {"A.5.36"}, {"Article 17"}},
      {"QK-META-001", "Spec manifest", "8.1", L::Meta, V::Must,
       {"CC1.1"}, {"A.5.36"}, {"Article 11"}},
      {"QK-META-002", "Version negotiation", "8.2", L::Meta, V::Must,
       {"CC8.1"}, {"A.5.37", "A.8.32"}, {"Article 11"}},
      {"QK-META-003", "Backward compatibility", "8.3", L::Meta, V::Must,
       {"CC8.1"}, {"A.5.37", "A.8.32"}, {"Article 11"}},
      {"QK-META-004", "Profiles", "8.4", L::Meta, V::May,
       {"CC1.1"}, {"A.5.37"}, {"Article 11"}},
  };
  return rows;
}

}  // namespace tolvar::governance
