#include "host/session/codex_session.hpp"

#include <thread>

#include "host/session/base_child.hpp"
#include "host/session/codex_settings.hpp"
#include "host/session/codex_transport.hpp"
#include "host/session/event_queue.hpp"

namespace tolvar::host::session::codex {

namespace {

constexpr auto kInterruptWait = std::chrono::milliseconds(500);

class CodexSession final : public BaseSession {
 public:
  CodexSession(std::string program, std::filesystem::path cwd, std::string model, platform::Child child)
      : program_(std::move(program)), cwd_(std::move(cwd)), model_(std::move(model)) {
    auto in = std::move(child.stdin_pipe());
    auto out = std::move(child.stdout_pipe());
    auto err = std::move(child.stderr_pipe());
    if (!in) throw SessionError::start("codex app-server: no stdin pipe");
    if (!out) throw SessionError::start("codex app-server: no stdout pipe");
    child_ = std::make_unique<BaseChild>(std::move(child));
    transport_->stdin_fd = std::move(in);
    auto [sender, receiver] = make_event_queue();
    events_ = std::move(sender);
    receiver_ = std::move(receiver);
    stderr_thread_ = start_stderr_reader(std::move(err), tail_);
    reader_thread_ = std::jthread([transport = transport_, out = std::move(out), events = events_](
                                      std::stop_token stop) mutable {
      LineReader reader(std::move(out), stop, LineReader::Limits{.what = "codex app-server stdout"});
      codex_reader_task(std::move(transport), reader, std::move(events), stop);
    });
  }

  void handshake(const std::string& label_prefix, const std::string& method, nlohmann::json params,
                 const std::string& method_label) {
    const auto timeout = platform::saturating_seconds(handshake_timeout());
    codex_handshake(timeout, *transport_, "initialize", initialize_params(), label_prefix + " initialize");
    try {
      codex_notify(*transport_, "initialized", nlohmann::json::object());
    } catch (const SessionError& e) {
      throw SessionError::start(label_prefix + " initialized: " + e.what());
    }
    last_reply_ = codex_handshake(timeout, *transport_, method, std::move(params), method_label);
  }

  const nlohmann::json& last_reply() const { return last_reply_; }
  void set_thread_id(std::string id) { thread_id_ = std::move(id); }

  // Each fork is a process or server session of its own, made from
  // settings that never change after the start.
  bool forks_concurrently() const override { return true; }
  std::unique_ptr<BaseSession> fork() override {
    auto forked = std::make_unique<CodexSession>(program_, cwd_, model_, spawn_app_server(program_, cwd_));
    forked->handshake("codex fork", "thread/start", thread_start_params_readonly(cwd_, model_),
                      "codex fork thread/start");
    forked->set_thread_id(thread_id_of(forked->last_reply()));
    return forked;
  }

  void send_turn(const std::string& text) override {
    const std::int64_t id = transport_->next_id.fetch_add(1);
    transport_->register_request(id, PendingRequest{nullptr, true});
    transport_->request_turn();
    nlohmann::json params = {{"input", nlohmann::json::array({{{"text", text}, {"type", "text"}}})},
                             {"threadId", thread_id_}};
    try {
      codex_write_message(*transport_, jsonrpc_request(id, "turn/start", std::move(params)));
    } catch (const SessionError&) {
      transport_->forget_request(id);
      transport_->end_turn();
      throw;
    }
  }

  std::optional<SessionEvent> next_event(platform::Deadline deadline, std::stop_token stop) override {
    return receiver_.receive(deadline, std::move(stop));
  }
  bool events_finished() const override { return receiver_.finished(); }

  void respond_approval(const std::string& request_id, bool deny) override {
    std::optional<nlohmann::json> id;
    {
      std::lock_guard lock(transport_->server_mutex);
      auto it = transport_->server_requests.find(request_id);
      if (it == transport_->server_requests.end()) return;
      id = std::move(it->second);
      transport_->server_requests.erase(it);
    }
    codex_write_message(*transport_,
                        nlohmann::json{{"id", std::move(*id)},
                                       {"result", {{"decision", deny ? "decline" : "accept"}}}});
  }

  // Sent as a request with its own id: the app server ignores a
  // "turn/interrupt" notification. The reply is not awaited. With no turn
  // requested or running it returns at once; a requested turn is waited for
  // (up to 500 ms) until "turn/started", since the app server refuses to
  // interrupt a turn it has not started yet.
  void interrupt() override {
    const auto turn = transport_->turn_to_interrupt(kInterruptWait);
    if (!turn) return;
    const std::int64_t id = transport_->next_id.fetch_add(1);
    codex_write_message(*transport_,
                        jsonrpc_request(id, "turn/interrupt", {{"threadId", thread_id_}, {"turnId", *turn}}));
  }

  void end() override {
    try {
      interrupt();
    } catch (const SessionError&) {
      // The app server may already be gone; the reap below ends it either way.
    }
    child_->reap();
  }

  std::optional<std::string> stderr_tail() const override { return exited_aware_tail(*child_, *tail_); }
  std::optional<std::uint32_t> exit_status() const override { return child_->exit_status(); }
  std::optional<std::string> session_id() const override {
    if (thread_id_.empty()) return std::nullopt;
    return thread_id_;
  }

 private:
  std::string thread_id_;
  std::string program_;
  std::filesystem::path cwd_;
  std::string model_;
  std::shared_ptr<Transport> transport_ = std::make_shared<Transport>();
  std::shared_ptr<StderrTail> tail_ = std::make_shared<StderrTail>();
  std::unique_ptr<BaseChild> child_;
  EventSender events_;
  EventReceiver receiver_;
  nlohmann::json last_reply_;
  // Declared last: stopped and joined before the child is killed.
  std::jthread stderr_thread_;
  std::jthread reader_thread_;
};

}  // namespace

std::unique_ptr<BaseSession> open_codex_session(const std::filesystem::path& workspace, const std::string& model,
                                                bool auto_approve) {
  const std::string program = codex_bin();
  auto session = std::make_unique<CodexSession>(program, workspace, model, spawn_app_server(program, workspace));
  session->handshake("codex", "thread/start", thread_start_params(workspace, model, auto_approve),
                     "codex thread/start");
  session->set_thread_id(thread_id_of(session->last_reply()));
  return session;
}

std::unique_ptr<BaseSession> resume_codex_session(const std::filesystem::path& workspace, const std::string& model,
                                                  const std::string& thread_id, bool auto_approve) {
  const std::string program = codex_bin();
  auto session = std::make_unique<CodexSession>(program, workspace, model, spawn_app_server(program, workspace));
  session->handshake("codex resume", "thread/resume", thread_resume_params(thread_id, workspace, model, auto_approve),
                     "codex thread/resume (writable)");
  session->set_thread_id(thread_id);
  return session;
}

}  // namespace tolvar::host::session::codex
