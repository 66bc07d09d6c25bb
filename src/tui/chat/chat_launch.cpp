/*
 * Reads the App once to build the request for a chat turn or for a preload.
 */
#include "tui/chat/chat_launch.hpp"

#include <utility>

#include "tui/app/gate_cards.hpp"
#include "tui/run/run_bridge.hpp"

namespace tolvar::tui::chat {

ChatTurnRequest chat_turn_request(App& app, std::string line, bool interactive) {
  ChatTurnRequest request;
  request.message = std::move(line);
  // No chosen backend becomes an empty string here, while the preload request passes the optional
  // on.
  request.backend = selected_backend(app).value_or("");
  request.project_root = app.project_root;
  for (const Message& message : app.chat_messages) request.history.push_back({message.role, message.content});
  request.base_session_id = app.base_session_id;
  request.tier_at_submit = effective_trust_tier(app);
  // Derived from the stored tier, not from a second look at the App, so the two fields cannot
  // disagree.
  request.auto_session = request.tier_at_submit == agent::state::TrustMode::Auto;
  request.interactive = interactive;
  return request;
}

PreloadRequest chat_preload_request(App& app) {
  const bool auto_tier = effective_trust_tier(app) == agent::state::TrustMode::Auto;
  return PreloadRequest{selected_backend(app), app.project_root, auto_tier, app.base_session_id};
}

}  // namespace tolvar::tui::chat
