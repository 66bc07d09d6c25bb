/*
 * Opens or resumes a session on the backend named by its id, and builds the request text that
 * carries earlier chat into it. Each opener runs inside open_watched, and bounded then wraps the
 * result so that its first answer has a time limit. Failures such as an unknown id are thrown as
 * SessionError. The history part picks the newest messages that fit a budget and puts them in
 * front of the directive.
 */
#include "host/session/open.hpp"

#include "core/env.hpp"
#include "core/text.hpp"
#include "host/factory.hpp"
#include "host/session/claude_args.hpp"
#include "host/session/claude_session.hpp"
#include "host/session/codex_session.hpp"
#include "host/session/first_answer.hpp"
#include "host/session/opencode_client.hpp"
#include "host/session/opencode_session.hpp"
#include "host/session/watched_session.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::host::session {

namespace {

// Counted in the units of recent_chat_history, about one per four bytes, so roughly 24000 bytes of
// text.
constexpr std::size_t kHistoryBudget = 6000;

// A prompt of nothing but whitespace counts as none; any other is passed on untrimmed.
std::optional<std::string> kept_system(const std::optional<std::string>& system_prompt) {
  if (system_prompt && !text::trim(*system_prompt).empty()) return system_prompt;
  return std::nullopt;
}

// A session whose first answer is bounded (first_answer.hpp).
std::unique_ptr<BaseSession> bounded(std::unique_ptr<BaseSession> session, const std::string& backend) {
  // This name goes into the failure text shown when no answer comes; an id not matched below
  // stands for itself.
  std::string name = backend;
  if (backend == "claude-code") name = "Claude Code CLI";
  else if (backend == "codex") name = "Codex CLI";
  else if (backend == "opencode") name = "OpenCode CLI";
  return watch_first_answer(std::move(session), std::move(name), first_turn_timeout());
}

}  // namespace

std::unique_ptr<BaseSession> session_for(const std::optional<std::string>& system_prompt, const std::string& backend,
                                         const std::filesystem::path& workspace, const std::string& model,
                                         bool auto_approve) {
  // Only the claude-code branch uses the system prompt, and only codex and opencode are given the
  // model.
  const auto system = kept_system(system_prompt);
  if (backend == "claude-code") {
    return bounded(open_watched(workspace, [&] {
      // The same id goes into the command arguments and the session object, so both refer to one
      // conversation.
      const std::string id = claude::new_uuid();
      return claude::start_claude_session(claude_program(), workspace,
                                          claude::open_session_args(id, system, auto_approve, std::nullopt), id);
    }),
                   backend);
  }
  if (backend == "codex")
    return bounded(open_watched(workspace, [&] { return codex::open_codex_session(workspace, model, auto_approve); }),
                   backend);
  if (backend == "opencode") {
    const std::string program = base_program_from_env("TOLVAR_OPENCODE_BIN", "opencode");
    return bounded(open_watched(workspace, [&] {
      // An empty model becomes no value, so the opener can tell that none was chosen.
      return opencode::start_opencode_session(program, workspace, std::string("build"),
                                              model.empty() ? std::nullopt : std::optional<std::string>(model),
                                              auto_approve, opencode::opencode_serve_timeout());
    }),
                   backend);
  }
  throw SessionError::start("unknown backend id for continuous session: " + backend);
}

std::unique_ptr<BaseSession> resume_session(const std::optional<std::string>& system_prompt,
                                            const std::string& backend, const std::filesystem::path& workspace,
                                            const std::string& model, const std::string& base_session_id,
                                            bool auto_approve) {
  const std::string id(text::trim(base_session_id));
  // Checked before the backend, so a blank id gives this error for every backend, even an unknown
  // one.
  if (id.empty()) throw SessionError::start("no base session id to resume");
  const auto system = kept_system(system_prompt);
  if (backend == "opencode")
    throw SessionError::start(
        "opencode has no cross-process session resume (the per-run server is gone); degrade to a fresh session");
  if (backend == "claude-code")
    return bounded(open_watched(workspace, [&] {
      return claude::start_claude_session(claude_program(), workspace,
                                          claude::resume_session_args(id, system, auto_approve, std::nullopt), id);
    }),
                   backend);
  if (backend == "codex")
    return bounded(
        open_watched(workspace, [&] { return codex::resume_codex_session(workspace, model, id, auto_approve); }),
        backend);
  throw SessionError::start("unknown backend id for session resume: " + backend);
}

std::vector<ChatMessage> recent_chat_history(const std::vector<ChatMessage>& messages, const std::string& request) {
  std::size_t count = messages.size();
  // When the chat already ends with the request itself, that message is left out, or the text
  // would appear twice in the built request.
  if (count > 0 && messages.back().role == "user" &&
      text::trim(messages.back().content) == text::trim(request))
    --count;
  std::vector<ChatMessage> picked;
  std::size_t cost = 0;
  // Walks from newest to oldest; the test before the decrement keeps the unsigned index from
  // wrapping and skips the loop when count is 0.
  for (std::size_t i = count; i-- > 0;) {
    const auto& m = messages[i];
    // A "user" message of 396 bytes costs (4 + 396) / 4 + 1 = 101, so 59 of them fit (5959) and a
    // 60th would reach 6060.
    const std::size_t own = (m.role.size() + m.content.size()) / 4 + 1;
    // The newest message is kept even if it alone exceeds the budget. Stopping at the first that
    // does not fit, rather than skipping it, leaves no gap in the conversation.
    if (!picked.empty() && cost + own > kHistoryBudget) break;
    cost += own;
    picked.push_back(m);
  }
  // Picked newest first, so reversing restores the order of the chat.
  return {picked.rbegin(), picked.rend()};
}

std::string build_request_with_history(const std::vector<ChatMessage>& messages, const std::string& request) {
  return build_request_with_history(messages, request, request);
}

std::string build_request_with_history(const std::vector<ChatMessage>& messages, const std::string& goal,
                                       const std::string& directive) {
  // The goal serves only to recognise a repeated last message; the directive is what gets sent,
  // and without history it goes out unchanged.
  const auto picked = recent_chat_history(messages, goal);
  if (picked.empty()) return directive;
  std::string history;
  for (const auto& m : picked) history += m.role + ": " + m.content + "\n\n";
  return i18n::t_args("chat.director_build_with_history", {history, directive});
}

}  // namespace tolvar::host::session
