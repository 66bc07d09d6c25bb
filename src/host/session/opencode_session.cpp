#include "host/session/opencode_session.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "host/json_lines.hpp"
#include "host/session/event_queue.hpp"
#include "host/session/json_util.hpp"
#include "host/session/opencode_client.hpp"
#include "host/session/opencode_events.hpp"
#include "platform/deadline.hpp"

namespace tolvar::host::session::opencode {

namespace {

Json rule(const char* permission, const char* pattern, const char* action) {
  return Json{{"action", action}, {"pattern", pattern}, {"permission", permission}};
}

// Whether the event stream is open, and whether the server ended it. The
// server hands an event only to the streams subscribed when it happens, so a
// turn sent before its session's stream is subscribed loses its events and
// waits for nothing: a session (and a fork) is started only once its stream
// is open. The server subscribes a stream before it writes the stream's first
// bytes (its `server.connected` greeting): the first bytes mark the stream
// open. A stream that ended marks it too, so nobody waits on a stream that is
// gone (its failure is the next event). A body the server closed is its
// output ending: the server is going, and the end lets it finish going so
// its exit status is its own, not the kill's.
class OpenCodeStreamState {
 public:
  void mark_open() {
    {
      std::lock_guard lock(mutex_);
      if (open_) return;
      open_ = true;
    }
    changed_.notify_all();
  }
  void mark_closed_by_server() {
    closed_by_server_.store(true);
    mark_open();
  }
  bool closed_by_server() const { return closed_by_server_.load(); }
  bool wait_open(platform::Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (deadline.is_never()) {
      changed_.wait(lock, [&] { return open_; });
      return true;
    }
    return changed_.wait_until(lock, deadline.time_point(), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::atomic<bool> closed_by_server_ = false;
};

// Reads the server's event stream into `events` until it ends or `stop`.
void opencode_event_stream(const OpenCodeClient& client, const std::string& session_id, const EventSender& events,
                           OpenCodeStreamState& stream, std::stop_token stop) {
  auto headers = client.headers();
  headers.emplace_back("Accept", "text/event-stream");
  SseFramer framer;
  EventMapState state;
  bool receiver_gone = false;
  const auto end = http::stream_get(
      client.base_url() + "/event?directory=" + client.directory(), headers,
      [&](std::string_view chunk) {
        stream.mark_open();
        for (const auto& data : framer.push(chunk)) {
          for (auto& ev : map_opencode_event(data, session_id, state)) {
            if (!events.send(std::move(ev), stop)) {
              receiver_gone = true;
              return false;
            }
          }
        }
        return true;
      },
      stop);
  if (end.kind == http::StreamEnd::Kind::Ended) stream.mark_closed_by_server();
  stream.mark_open();
  if (receiver_gone || end.kind == http::StreamEnd::Kind::Stopped) return;
  std::string text = "event stream ended";
  if (end.kind == http::StreamEnd::Kind::ConnectFailed) text = "event stream connect: " + end.error;
  if (end.kind == http::StreamEnd::Kind::BadStatus) text = "event stream: HTTP " + http::status_text(end.status);
  events.send(event::TurnDone{TurnOutcome::failed(text), std::nullopt}, stop);
}

// One request whose failure is a SessionError::Send labelled `label`.
void send_request(const OpenCodeClient& client, const std::string& label, const std::string& method,
                  const std::string& path, const std::optional<std::string>& body) {
  http::Response response;
  try {
    response = client.request(method, path, body);
  } catch (const http::TransportError& e) {
    throw SessionError::send(label + ": " + e.what());
  }
  if (!http::is_success(response.status)) throw SessionError::send(label + ": HTTP " + http::status_text(response.status));
}

// POST /session; the new session's id, or the step's failure text.
std::string create_session(const OpenCodeClient& client, const Json& body, const std::string& label) {
  http::Response response;
  try {
    response = client.request("POST", "/session", compact(body));
  } catch (const http::TransportError& e) {
    throw SessionError::start(label + ": " + e.what());
  }
  if (!http::is_success(response.status)) throw SessionError::start(label + ": HTTP " + http::status_text(response.status));
  const Json parsed = parse_lenient(response.body);
  if (parsed.is_discarded()) throw SessionError::start(label + " decode: response body is not JSON");
  auto id = string_member(parsed, "id");
  if (!id) throw SessionError::start(label + ": response missing `id`");
  return *id;
}

// What the main session and its forks share: the client, the session id and
// the event stream.
class OpenCodeBase : public BaseSession {
 public:
  // `open_limit_secs`: how long `await_stream_open` waits.
  OpenCodeBase(OpenCodeClient client, std::string session_id, std::uint64_t open_limit_secs)
      : client_(std::move(client)), session_id_(std::move(session_id)), open_limit_secs_(open_limit_secs) {
    auto [sender, receiver] = make_event_queue();
    receiver_ = std::move(receiver);
    stream_thread_ = std::jthread(
        [client = client_, id = session_id_, events = std::move(sender), stream = stream_](std::stop_token stop) {
          opencode_event_stream(client, id, events, *stream, stop);
        });
  }

  // Returns once the event stream is open; throws SessionError::Start
  // labelled `label` when it has not opened within the limit.
  void await_stream_open(const std::string& label) const {
    if (!stream_->wait_open(platform::Deadline::after(platform::saturating_seconds(open_limit_secs_))))
      throw SessionError::start(label + ": the event stream did not open within " +
                                std::to_string(open_limit_secs_) + "s");
  }

  void send_turn(const std::string& text) override {
    const Json body = {{"parts", Json::array({{{"text", text}, {"type", "text"}}})}};
    send_request(client_, "prompt_async", "POST", "/session/" + session_id_ + "/prompt_async", compact(body));
  }
  std::optional<SessionEvent> next_event(platform::Deadline deadline, std::stop_token stop) override {
    return receiver_.receive(deadline, std::move(stop));
  }
  bool events_finished() const override { return receiver_.finished(); }
  void respond_approval(const std::string& request_id, bool deny) override {
    const Json body = {{"reply", deny ? "reject" : "once"}};
    send_request(client_, "permission reply", "POST", "/permission/" + request_id + "/reply", compact(body));
  }
  void interrupt() override {
    send_request(client_, "abort", "POST", "/session/" + session_id_ + "/abort", std::nullopt);
  }
  std::optional<std::string> session_id() const override { return std::nullopt; }

 protected:
  void delete_session() {
    try {
      (void)client_.request("DELETE", "/session/" + session_id_);
    } catch (const http::TransportError&) {
      // The server may be gone already; nothing is left to delete then.
    }
  }
  const OpenCodeClient& client() const { return client_; }
  bool stream_closed_by_server() const { return stream_->closed_by_server(); }
  std::uint64_t open_limit_secs() const { return open_limit_secs_; }

  // Stops the stream before anything it uses goes away.
  void stop_stream() { stream_thread_ = {}; }

 private:
  OpenCodeClient client_;
  std::string session_id_;
  std::uint64_t open_limit_secs_;
  std::shared_ptr<OpenCodeStreamState> stream_ = std::make_shared<OpenCodeStreamState>();
  EventReceiver receiver_;
  std::jthread stream_thread_;
};

class OpenCodeForkSession final : public OpenCodeBase {
 public:
  using OpenCodeBase::OpenCodeBase;
  ~OpenCodeForkSession() override { stop_stream(); }
  void end() override { delete_session(); }
  std::optional<std::string> stderr_tail() const override { return std::nullopt; }
  std::optional<std::uint32_t> exit_status() const override { return std::nullopt; }
};

class OpenCodeSession final : public OpenCodeBase {
 public:
  OpenCodeSession(OpenCodeClient client, std::string session_id, std::uint64_t open_limit_secs,
                  std::unique_ptr<ServerProcess> server)
      : OpenCodeBase(std::move(client), std::move(session_id), open_limit_secs), server_(std::move(server)) {}
  ~OpenCodeSession() override { stop_stream(); }

  // Each fork is a process or server session of its own, made from
  // settings that never change after the start.
  bool forks_concurrently() const override { return true; }
  std::unique_ptr<BaseSession> fork() override {
    const std::string id =
        create_session(client(), Json{{"agent", "build"}, {"permission", fork_ruleset()}}, "POST /session (fork)");
    auto fork = std::make_unique<OpenCodeForkSession>(client(), id, open_limit_secs());
    fork->await_stream_open("GET /event (fork)");
    return fork;
  }
  void end() override {
    delete_session();
    const bool output_ended = stream_closed_by_server() || server_->tail()->wait_ended(std::chrono::milliseconds(0));
    server_->child().reap(output_ended ? BaseOutput::Ended : BaseOutput::Open);
  }
  std::optional<std::string> stderr_tail() const override {
    return exited_aware_tail(server_->child(), *server_->tail());
  }
  std::optional<std::uint32_t> exit_status() const override { return server_->child().exit_status(); }

 private:
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace

Json opencode_session_ruleset(bool auto_approve) {
  Json rules = Json::array({rule("*", "*", "allow"), rule("question", "*", "deny"), rule("plan_enter", "*", "deny"),
                            rule("plan_exit", "*", "deny")});
  if (!auto_approve) {
    rules.push_back(rule("edit", "*", "ask"));
    rules.push_back(rule("write", "*", "ask"));
  }
  for (const char* pattern : {"rm *", "*rm -rf*", "*rm -fr*", "git push*", "*git *push*", "*git *clean*",
                              "*git *reset --hard*", "*sudo *", "*curl *", "*wget *"})
    rules.push_back(rule("bash", pattern, "ask"));
  return rules;
}

Json fork_ruleset() {
  return Json::array({rule("*", "*", "allow"), rule("edit", "*", "deny"), rule("write", "*", "deny"),
                      rule("bash", "*", "deny"), rule("question", "*", "deny"), rule("plan_enter", "*", "deny"),
                      rule("plan_exit", "*", "deny")});
}

std::unique_ptr<BaseSession> start_opencode_session(const std::string& program, const std::filesystem::path& workspace,
                                                    const std::optional<std::string>& agent,
                                                    const std::optional<std::string>& model, bool auto_approve,
                                                    std::uint64_t serve_timeout_secs) {
  const std::string password = make_server_password();
  LaunchedServer launched = launch_server(program, workspace, password, serve_timeout_secs);
  OpenCodeClient client(launched.url, password, workspace);
  Json body = Json::object();
  if (agent) body["agent"] = *agent;
  if (model) {
    const auto slash = model->find('/');
    if (slash != std::string::npos && slash > 0 && slash + 1 < model->size())
      body["model"] = {{"id", model->substr(slash + 1)}, {"providerID", model->substr(0, slash)}};
  }
  body["permission"] = opencode_session_ruleset(auto_approve);
  std::string id;
  try {
    id = create_session(client, body, "POST /session");
  } catch (const SessionError& e) {
    // `launched.server` is killed on the way out.
    const std::string text = e.what();
    throw SessionError::start("create session: " + text.substr(std::string("session start: ").size()));
  }
  // The stream gets as long to open as the server got to start.
  auto session = std::make_unique<OpenCodeSession>(std::move(client), std::move(id), serve_timeout_secs,
                                                   std::move(launched.server));
  session->await_stream_open("GET /event");
  return session;
}

}  // namespace tolvar::host::session::opencode
