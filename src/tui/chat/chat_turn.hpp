#pragma once

// One chat line answered on the chat's persistent base session: a warm
// session from the slot (or one opened or resumed), the line sent (a fresh
// session's first line behind the firmware and the recent history), every
// event streamed to the UI, every tool call governed and every approval
// request decided by the trust tier, a hung or dead base turned into one
// readable line, one unexplained failure retried on a fresh session, and a
// turn that wrote real code closed by the final quality gate. Exactly one
// result per turn, unless the UI stopped it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/state/trust_mode.hpp"
#include "host/session/open.hpp"
#include "platform/clock.hpp"
#include "tui/app/turn_results.hpp"
#include "tui/background/background_task.hpp"
#include "tui/chat/approval.hpp"
#include "tui/chat/chat_slots.hpp"

namespace tolvar::tui::chat {

// A session with the firmware it was opened with (none when blank).
struct OpenedChatSession {
  std::optional<std::string> firmware;
  std::unique_ptr<BaseSession> session;
};

struct OpenRequest {
  std::optional<std::string> base_session_id;  // resumed when present and not blank
  std::string backend;
  std::string turn_label;
  std::filesystem::path project_root;
  bool auto_session = false;
};

// Opens the chat's session; throws `SessionError` (the real bases by default).
using ChatSessionOpener = std::function<OpenedChatSession(const OpenRequest&)>;

// Composes the chat's firmware, resumes the stored conversation when there
// is one (a failed resume is dropped) and else opens a fresh session.
OpenedChatSession open_chat_session(const OpenRequest& request);

// What the loop shares with every chat turn.
struct ChatShared {
  std::shared_ptr<ChatSessionSlot> slot = std::make_shared<ChatSessionSlot>();
  std::shared_ptr<PendingAskHolder> pending_ask = std::make_shared<PendingAskHolder>();
  std::shared_ptr<PendingApprovalHolder> pending_approval = std::make_shared<PendingApprovalHolder>();
};

struct ChatTurnRequest {
  std::string message;
  std::string backend;
  std::string turn_label;
  std::filesystem::path project_root;
  std::vector<host::session::ChatMessage> history;
  std::optional<std::string> base_session_id;
  bool auto_session = false;  // the tier was auto when the line was submitted
  bool interactive = false;   // standard input and output are terminals
  agent::state::TrustMode tier_at_submit = agent::state::TrustMode::Guarded;
};

struct ChatTurnServices {
  ChatShared shared;
  agent::events::EventSink sink;
  std::function<void(TurnResult)> reply;  // called once per turn
  TrustTierReader trust_tier;             // the live trust mode
  const platform::Clock* clock = &platform::steady_clock();
  ChatSessionOpener open = open_chat_session;
};

// The turn on the calling thread. On `stop` it gives up at its next wait,
// drops the session it holds and reports nothing.
void run_chat_turn(ChatTurnRequest request, const ChatTurnServices& services, std::stop_token stop = {});

// The turn as the loop's background task; `on_end` wakes the loop.
BackgroundTask start_chat_turn(ChatTurnRequest request, ChatTurnServices services, std::function<void()> on_end = {});

}  // namespace tolvar::tui::chat
