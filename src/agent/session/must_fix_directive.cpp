/*
 * Builds the rework prompt by plain concatenation: the node picks the object named in the opening
 * sentence, then the findings follow in the caller's order.
 */
#include "agent/session/must_fix_directive.hpp"

#include <string_view>

namespace tolvar::agent::session {

namespace {

std::string_view reviewed_object(state::ReviewNode node) {
  switch (node) {
    case state::ReviewNode::DocsGate: return "the three core documents (PRD / architecture / UI-UX)";
    case state::ReviewNode::PreviewGate: return "the delivered frontend code";
    // Shares the return below with any value outside the enumerators, so every path returns text.
    case state::ReviewNode::Quality: break;
  }
  return "the delivered code (frontend + backend + tests)";
}

}  // namespace

std::string review_must_fix_directive(state::ReviewNode node, const std::vector<std::string>& issues) {
  std::string directive = "The review team flagged MUST-FIX issues in ";
  directive += reviewed_object(node);
  directive +=
      ". Fix EVERY one of them now by editing the files directly — do not ask me, do not narrate, just apply the "
      "fixes and re-run any build/test you already ran. Issues:\n";
  // An empty list would still demand fixes, with no bullets; inject_team_rework returns before
  // calling when there are no findings.
  for (const std::string& issue : issues) directive.append("- ").append(issue).append("\n");
  directive += "\nWhen all are fixed, end your turn.";
  return directive;
}

}  // namespace tolvar::agent::session
