/*
 * Cuts a run into stretches of phases that go without a stop, and ties each review node to its
 * label and phase. The cuts depend on which gates the run's phase list holds: three segments with
 * PreviewConfirm, two with only DocsConfirm, one with neither.
 */
#include "agent/state/continuous.hpp"

#include <algorithm>

#include "agent/state/ui_text.hpp"

namespace tolvar::agent::state {

namespace {

bool has(const std::vector<Phase>& list, Phase phase) { return std::find(list.begin(), list.end(), phase) != list.end(); }

// Order comes from `candidates`, not from `list`; phases the run leaves out simply drop away.
std::vector<Phase> present(std::initializer_list<Phase> candidates, const std::vector<Phase>& list) {
  std::vector<Phase> out;
  for (Phase p : candidates)
    if (has(list, p)) out.push_back(p);
  return out;
}

}  // namespace

std::vector<Phase> segment_phases(Phase start, const std::vector<Phase>& list) {
  if (has(list, Phase::PreviewConfirm)) {
    if (start == Phase::Research) return present({Phase::Research, Phase::Docs, Phase::DocsConfirm}, list);
    if (start == Phase::Spec) return present({Phase::Spec, Phase::Frontend, Phase::PreviewConfirm}, list);
    // Reached by any start other than Research or Spec, so a start in the middle of an earlier
    // segment also lands here.
    return present({Phase::Backend, Phase::Quality, Phase::Delivery}, list);
  }
  if (has(list, Phase::DocsConfirm)) {
    if (start == Phase::Research) return present({Phase::Research, Phase::Docs, Phase::DocsConfirm}, list);
    std::vector<Phase> out;
    // Relies on the Phase enumerators being declared in run order. The result keeps the order of
    // `list`, so that must be in run order too.
    for (Phase p : list)
      if (p >= start) out.push_back(p);
    return out;
  }
  // No gate to stop at: the rest of the run from where it starts. (A segment
  // that ended after `frontend` would be resumed at `spec` again, and the
  // run would never reach `backend`.)
  std::vector<Phase> out;
  for (Phase p : list)
    if (p >= start) out.push_back(p);
  return out;
}

std::string continuous_node_label(ReviewNode node) {
  switch (node) {
    case ReviewNode::DocsGate: return ui_text("continuous.node.docs");
    case ReviewNode::PreviewGate: return ui_text("continuous.node.preview");
    case ReviewNode::Quality: break;
  }
  return ui_text("continuous.node.quality");
}

Phase review_node_phase(ReviewNode node) {
  switch (node) {
    case ReviewNode::DocsGate: return Phase::DocsConfirm;
    case ReviewNode::PreviewGate: return Phase::PreviewConfirm;
    case ReviewNode::Quality: break;
  }
  return Phase::Quality;
}

}  // namespace tolvar::agent::state
