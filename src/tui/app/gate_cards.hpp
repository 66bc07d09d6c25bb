#pragma once

// What the user sees when a run stops at a gate: the card with the gate's
// artefacts and a quick health check of each, the approval checklist and the
// commands that act on the gate; the gate question as plain text; the
// preview announcement. Also the trust tier in force and the pass streak
// behind the one-time hint that a gate could advance by itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/state/gate_choice.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/user_config.hpp"
#include "i18n/lang.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui {

// The card for `gate` (a Gate entry); an empty slug reads "<slug>" in the
// artefact paths. Unreadable artefacts show as missing; a /diff action is
// listed only for a document that exists; a clarify step without questions
// gets a card that says what comes next instead. Never fails.
std::string gate_card(UiGate gate, std::string_view slug, const std::filesystem::path& project_root, i18n::Lang lang);

// Whether the clarify step left questions in `output/<slug>-clarify.md` (a
// file with at least one line).
bool clarify_has_questions(const std::filesystem::path& project_root, std::string_view slug);

// True when the user asked for gate questions as plain text ("text", any ASCII case).
bool question_form_is_text(const agent::state::UserConfig& config);

// The question, one "  - label" line per option and the hint to answer in words.
std::string gate_question_text(const agent::state::GateChoice& choice, i18n::Lang lang);

// Where to see the frontend at the preview gate, or how to start it.
void announce_preview_gate(App& app);

// The tier in force: the session's choice, else the auto-approval switch,
// else the project's `auto_approve_gates` (read once, then cached).
agent::state::TrustMode effective_trust_tier(App& app);

// One approval of `gate_name` by the user: the streak grows, the hint is
// shown on the third approval in a row (once until a revision), and the
// ledger is saved.
void maybe_suggest_auto_trust(App& app, std::string_view gate_name);

// Whether a pending approval may be answered "allow" because the tier just
// became `auto`: only when `auto` itself would let the action through.
// Irreversible or escaping actions keep waiting for the user's y/n. The root
// is the one the chat turn judges with (none: the root-less test).
bool approval_resolves_under_auto(std::string_view command, std::string_view path,
                                  const std::optional<std::filesystem::path>& root = std::nullopt);

}  // namespace tolvar::tui
