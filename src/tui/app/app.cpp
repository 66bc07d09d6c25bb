/*
 * Converts between the engine's gate and the UI's. The UI's extra `None` becomes nullopt in one
 * direction; in the other, `None` is what a value outside the three named gates falls through to.
 */
#include "tui/app/app.hpp"

namespace tolvar::tui {

UiGate ui_gate(agent::state::Gate gate) {
  switch (gate) {
    case agent::state::Gate::Clarify: return UiGate::Clarify;
    case agent::state::Gate::DocsConfirm: return UiGate::DocsConfirm;
    case agent::state::Gate::PreviewConfirm: return UiGate::PreviewConfirm;
  }
  return UiGate::None;
}

std::optional<agent::state::Gate> state_gate(UiGate gate) {
  switch (gate) {
    case UiGate::Clarify: return agent::state::Gate::Clarify;
    case UiGate::DocsConfirm: return agent::state::Gate::DocsConfirm;
    case UiGate::PreviewConfirm: return agent::state::Gate::PreviewConfirm;
    case UiGate::None: break;
  }
  return std::nullopt;
}

}  // namespace tolvar::tui
