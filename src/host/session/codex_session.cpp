#include "host/session/codex_session.hpp"

#include <thread>

#include <fmt/format.h>

#include "core/log.hpp"

#include "host/session/base_child.hpp"
#include "host/session/codex_settings.hpp"
#include "host/session/codex_transport.hpp"
#include "host/session/event_queue.hpp"
#include "host/version_memory.hpp"
#include "runtime/prompt_bytes.hpp"

namespace tolvar::host::session::codex {

namespace {

constexpr auto kInterruptWait = std::chrono::milliseconds(500);
constexpr const char* kForkLogTarget = "tolvar_host::codex_session";

// One `codex app-server` child and its reader, shared by the thread it was
// started for and every thread forked from it: a fork is a thread of the
// same process, not a process of its own.
class AppServer {
 public:
  AppServer(std::string program, std::filesystem::path cwd, std::string model, platform::Child child,
            EventSender first_thread_events)
      : program(std::move(program)), cwd(std::move(cwd)), model(std::move(model)) {
    auto in = std::move(child.stdin_pipe());
    auto out = std::move(child.stdout_pipe());
    auto err = std::move(child.stderr_pipe());
    if (!in) throw SessionError::start("codex app-server: no stdin pipe");
    if (!out) throw SessionError::start("codex app-server: no stdout pipe");
    child_ = std::make_unique<BaseChild>(std::move(child));
    transport->stdin_fd = std::move(in);
    stderr_thread_ = start_stderr_reader(std::move(err), tail_);
    reader_thread_ = std::jthread([transport = transport, out = std::move(out),
                                   events = std::move(first_thread_events)](std::stop_token stop) mutable {
      LineReader reader(std::move(out), stop, LineReader::Limits{.what = "codex app-server stdout"});
      codex_reader_task(std::move(transport), reader, std::move(events), stop);
    });
  }

  const std::string program;
  const std::filesystem::path cwd;
  const std::string model;
  const std::shared_ptr<Transport> transport = std::make_shared<Transport>();

  // A request-reply exchange under the handshake limit; the result.
  nlohmann::json exchange(const std::string& method, nlohmann::json params, const std::string& label) {
    return codex_handshake(platform::saturating_seconds(handshake_timeout()), *transport, method, std::move(params),
                           label);
  }
  // The same under a bound of its own; none when no reply came in time.
  std::optional<nlohmann::json> exchange_within(std::uint64_t seconds, const std::string& method,
                                                nlohmann::json params, const std::string& label) {
    return codex_request_within(platform::saturating_seconds(seconds), *transport, method, std::move(params), label);
  }
  void initialize(const std::string& label_prefix) {
    const nlohmann::json reply = exchange("initialize", initialize_params(), label_prefix + " initialize");
    // The server tells its version here, so a later start need not probe for it.
    if (const std::optional<std::string> version = reported_version_line(reply))
      remember_reported_version(program, *version);
    try {
      codex_notify(*transport, "initialized", nlohmann::json::object());
    } catch (const SessionError& e) {
      throw SessionError::start(label_prefix + " initialized: " + e.what());
    }
  }

  void reap() { child_->reap(transport->output_ended() ? BaseOutput::Ended : BaseOutput::Open); }
  std::optional<std::string> stderr_tail() const { return exited_aware_tail(*child_, *tail_); }
  std::optional<std::uint32_t> exit_status() const { return child_->exit_status(); }

 private:
  std::shared_ptr<StderrTail> tail_ = std::make_shared<StderrTail>();
  std::unique_ptr<BaseChild> child_;
  // Declared last: stopped and joined before the child is killed.
  std::jthread stderr_thread_;
  std::jthread reader_thread_;
};

// One thread of an app server: the one it started with (`route_` null),
// which owns the process and ends it, or a read-only fork of it, which ends
// only its own thread.
class CodexSession final : public BaseSession {
 public:
  // The thread the app server starts with; its events come from the reader.
  CodexSession(std::shared_ptr<AppServer> server, EventSender events, EventReceiver receiver)
      : server_(std::move(server)), events_(std::move(events)), receiver_(std::move(receiver)) {}
  // A fork: thread `id` of `server`, its messages on `route`.
  CodexSession(std::shared_ptr<AppServer> server, std::string id, std::shared_ptr<ThreadRoute> route,
               EventReceiver receiver)
      : server_(std::move(server)), route_(std::move(route)), receiver_(std::move(receiver)), thread_id_(std::move(id)) {}

  void set_thread_id(std::string id) { thread_id_ = std::move(id); }

  // Forks are threads of the running app server, made by requests that may
  // be in flight side by side.
  bool forks_concurrently() const override { return true; }
  // The app server's own fork: a new thread that carries this one's
  // conversation, read-only.
  // A server that does not answer the fork soon gets a fresh thread's request
  // instead (a question then goes without the conversation, said in the log);
  // one that has ended fails either at once.
  std::unique_ptr<BaseSession> fork() override {
    if (auto forked = open_fork("thread/fork", thread_fork_params(thread_id_, server_->cwd, server_->model),
                                "codex fork thread/fork"))
      return forked;
    log::warn(kForkLogTarget, fmt::format("codex app-server did not answer thread/fork within {} s; the question "
                                          "goes to a fresh read-only thread, without the conversation",
                                          fork_reply_timeout()));
    return fresh_fork();
  }
  // A new read-only thread on the same app server, with none of this one's conversation.
  std::unique_ptr<BaseSession> fresh_fork() override {
    nlohmann::json params = thread_start_params_readonly(server_->cwd, server_->model);
    const std::size_t instructions = params["baseInstructions"].get_ref<const std::string&>().size();
    auto forked = open_fork("thread/start", std::move(params), "codex fork thread/start");
    if (!forked)
      throw SessionError::start(
          fmt::format("codex fork thread/start: no reply within {} s from codex app-server", fork_reply_timeout()));
    // The fork's own instructions are prompt text of tolvar's, sent once per fork.
    runtime::count_prompt(runtime::PromptKind::Fork, instructions);
    return forked;
  }

  void send_turn(const std::string& text) override {
    Transport& transport = *server_->transport;
    const std::int64_t id = transport.next_id.fetch_add(1);
    transport.register_request(id, PendingRequest{nullptr, true, route_});
    state().request_turn();
    nlohmann::json params = {{"input", nlohmann::json::array({{{"text", text}, {"type", "text"}}})},
                             {"threadId", thread_id_}};
    try {
      codex_write_message(transport, jsonrpc_request(id, "turn/start", std::move(params)));
    } catch (const SessionError&) {
      transport.forget_request(id);
      state().end_turn();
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
      ThreadState& thread = state();
      std::lock_guard lock(thread.server_mutex);
      auto it = thread.server_requests.find(request_id);
      if (it == thread.server_requests.end()) return;
      id = std::move(it->second);
      thread.server_requests.erase(it);
    }
    codex_write_message(*server_->transport,
                        nlohmann::json{{"id", std::move(*id)},
                                       {"result", {{"decision", deny ? "decline" : "accept"}}}});
  }

  // Sent as a request with its own id: the app server ignores a
  // "turn/interrupt" notification. The reply is not awaited. With no turn
  // requested or running it returns at once; a requested turn is waited for
  // (up to 500 ms) until "turn/started", since the app server refuses to
  // interrupt a turn it has not started yet.
  void interrupt() override {
    const auto turn = state().turn_to_interrupt(kInterruptWait);
    if (!turn) return;
    Transport& transport = *server_->transport;
    const std::int64_t id = transport.next_id.fetch_add(1);
    codex_write_message(transport,
                        jsonrpc_request(id, "turn/interrupt", {{"threadId", thread_id_}, {"turnId", *turn}}));
  }

  // The first thread ends the app server; a fork stops its own turn and
  // leaves the thread ("thread/unsubscribe", its reply not awaited), so the
  // server can unload it.
  void end() override {
    try {
      interrupt();
    } catch (const SessionError&) {
      // The app server may already be gone; the reap below ends it either way.
    }
    if (!route_) {
      server_->reap();
      return;
    }
    server_->transport->remove_route(thread_id_);
    if (ended_) return;
    ended_ = true;
    try {
      Transport& transport = *server_->transport;
      codex_write_message(transport, jsonrpc_request(transport.next_id.fetch_add(1), "thread/unsubscribe",
                                                     {{"threadId", thread_id_}}));
    } catch (const SessionError&) {
      // A server that is gone has unloaded the thread with everything else.
    }
  }

  std::optional<std::string> stderr_tail() const override { return server_->stderr_tail(); }
  std::optional<std::uint32_t> exit_status() const override { return server_->exit_status(); }
  std::optional<std::string> session_id() const override {
    if (thread_id_.empty()) return std::nullopt;
    return thread_id_;
  }

 private:
  ThreadState& state() const { return route_ ? route_->state : server_->transport->main; }

  // The fork's session, or none when the server did not reply in time.
  std::unique_ptr<CodexSession> open_fork(const std::string& method, nlohmann::json params, const std::string& label) {
    std::optional<nlohmann::json> reply = server_->exchange_within(fork_reply_timeout(), method, std::move(params), label);
    if (!reply) return nullptr;
    const std::string id = thread_id_of(*reply);
    auto route = std::make_shared<ThreadRoute>();
    auto [sender, receiver] = make_event_queue();
    route->events = std::move(sender);
    auto forked = std::make_unique<CodexSession>(server_, id, route, std::move(receiver));
    server_->transport->add_route(id, std::move(route));
    return forked;
  }

  std::shared_ptr<AppServer> server_;
  std::shared_ptr<ThreadRoute> route_;
  EventSender events_;
  EventReceiver receiver_;
  std::string thread_id_;
  bool ended_ = false;
};

// Starts the app server, says "initialize" and "initialized", and opens its
// first thread with `method`.
std::unique_ptr<BaseSession> start_first_thread(const std::filesystem::path& workspace, const std::string& model,
                                                const std::string& method, nlohmann::json params,
                                                const std::string& label_prefix, const std::string& method_label,
                                                std::optional<std::string> thread_id = std::nullopt) {
  const std::string program = codex_bin();
  auto [sender, receiver] = make_event_queue();
  auto server = std::make_shared<AppServer>(program, workspace, model, spawn_app_server(program, workspace), sender);
  auto session = std::make_unique<CodexSession>(server, std::move(sender), std::move(receiver));
  server->initialize(label_prefix);
  const nlohmann::json reply = server->exchange(method, std::move(params), method_label);
  session->set_thread_id(thread_id ? std::move(*thread_id) : thread_id_of(reply));
  return session;
}

}  // namespace

std::unique_ptr<BaseSession> open_codex_session(const std::filesystem::path& workspace, const std::string& model,
                                                bool auto_approve) {
  return start_first_thread(workspace, model, "thread/start", thread_start_params(workspace, model, auto_approve),
                            "codex", "codex thread/start");
}

std::unique_ptr<BaseSession> resume_codex_session(const std::filesystem::path& workspace, const std::string& model,
                                                  const std::string& thread_id, bool auto_approve) {
  return start_first_thread(workspace, model, "thread/resume",
                            thread_resume_params(thread_id, workspace, model, auto_approve), "codex resume",
                            "codex thread/resume (writable)", thread_id);
}

}  // namespace tolvar::host::session::codex
