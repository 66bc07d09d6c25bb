/*
 * Turns a pick from the gate menu into transcript lines, a change of gate state and the Action
 * handed back to the caller, and steps the trust mode. The menu is closed before the decision is
 * acted on. Approve and cancel also clear the active gate, while revise and add more leave it set,
 * so the run still waits there.
 */
#include "tui/composer/gate_menu.hpp"

#include <string>

#include "agent/state/phase.hpp"
#include "agent/state/trust_ledger.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace st = agent::state;

namespace {

std::string_view confirmation_key(UiGate gate) {
  switch (gate) {
    case UiGate::DocsConfirm: return "gate.confirmed_docs";
    case UiGate::PreviewConfirm: return "gate.confirmed_preview";
    default: return "gate.confirmed_generic";
  }
}

void say(App& app, std::string_view key) { push_message(app, ChatRole::Tolvar, std::string(i18n::t_in(app.lang, key))); }

}  // namespace

Action choose_gate_option(App& app, std::size_t index) {
  if (!app.gate_choice || index >= app.gate_choice->options.size()) return Action{Action::None{}};
  const std::optional<st::Gate> gate = state_gate(app.active_gate);
  if (!gate) return Action{Action::None{}};
  // Copied, not referenced: resetting gate_choice below destroys the options it holds, and the
  // decision is still read afterwards.
  const st::GateOption option = app.gate_choice->options[index];
  push_message(app, ChatRole::You, std::string(i18n::t_in(app.lang, option.label)));
  app.gate_choice.reset();
  app.gate_choice_cursor = 0;
  const std::string name(st::gate_name(*gate));
  switch (option.decision) {
    case st::GateDecision::Approve: {
      // Kept before the gate is cleared, since both the confirmation text and the Continue action
      // must name the gate that was approved.
      const UiGate approved = app.active_gate;
      app.active_gate = UiGate::None;
      push_message(app, ChatRole::Tolvar, "[ok] " + std::string(i18n::t_in(app.lang, confirmation_key(approved))));
      maybe_suggest_auto_trust(app, name);
      return Action{Action::Continue{approved}};
    }
    case st::GateDecision::Revise:
    case st::GateDecision::AddMore:
      // Both choices reset this gate's streak and return None with active_gate untouched, so the
      // gate stays pending although its menu is gone.
      st::reset_gate_streak(app.trust_ledger.gates, name);
      try {
        st::save_trust_ledger(app.trust_ledger, app.project_root);
      } catch (const std::exception&) {
        // The streak is reset in memory; the ledger catches up on its next write.
      }
      say(app, option.decision == st::GateDecision::Revise ? "gate.choice.revise.prompt" : "gate.choice.add_more.prompt");
      return Action{Action::None{}};
    case st::GateDecision::Cancel: break;
  }
  app.active_gate = UiGate::None;
  return Action{Action::Cancel{}};
}

void cycle_trust_mode(App& app) {
  st::TrustMode next = st::TrustMode::Plan;
  // Steps from the tier reported as effective rather than from trust_override, which is only
  // written here.
  switch (effective_trust_tier(app)) {
    case st::TrustMode::Plan: next = st::TrustMode::Guarded; break;
    case st::TrustMode::Guarded: next = st::TrustMode::Auto; break;
    case st::TrustMode::Auto: next = st::TrustMode::Plan; break;
  }
  app.trust_override = next;
  app.auto_approve_choice = next == st::TrustMode::Auto;
  app.config_auto_approve = 3;
  switch (next) {
    case st::TrustMode::Plan: say(app, "mode.plan.on"); break;
    case st::TrustMode::Guarded: say(app, "mode.guarded.on"); break;
    case st::TrustMode::Auto: say(app, "mode.auto.on"); break;
  }
}

}  // namespace tolvar::tui
