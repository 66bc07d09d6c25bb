#pragma once

// The JSON-RPC line transport under a Codex session: one compact JSON message
// per line each way, request ids from one counter, replies routed to their
// waiting requests, and one reader thread per app-server process that turns
// the server's requests and notifications into session events, each on the
// queue of the thread it names.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/session/codex_events.hpp"
#include "host/session/event_queue.hpp"
#include "host/session/pipe_io.hpp"
#include "platform/fd.hpp"

namespace tolvar::host::session::codex {

inline constexpr const char* kLogTarget = "codex_app_server";

// A reply: the result value, or a failure text.
struct ReplyFailure {
  std::string text;
};
using Reply = std::variant<nlohmann::json, ReplyFailure>;

// One thread of the app server: its turn, its pending approvals and the
// file changes its items announced.
struct ThreadState {
  std::mutex server_mutex;
  std::unordered_map<std::string, nlohmann::json> server_requests;
  std::mutex turn_mutex;
  // Signalled whenever the turn fields below change.
  std::condition_variable turn_changed;
  // A "turn/start" was sent and its turn has not ended yet (completed,
  // failed, refused, or the app server gone).
  bool turn_requested = false;
  std::optional<std::string> current_turn_id;
  // "turn/started" has been seen for the current turn: the app server refuses
  // an interrupt before that.
  bool turn_active = false;
  // A turn that an "error" notification without retry already ended: its
  // "turn/completed" must not end the next turn as well.
  std::optional<std::string> ended_turn_id;
  // File changes and commands announced by "item/started", for approvals
  // that name only their item. Touched by the reader alone.
  AnnouncedFileChanges file_changes;

  // The current turn id, and whether the app server reported the turn started.
  std::pair<std::optional<std::string>, bool> turn_state();
  // Marks a turn as requested (before its "turn/start" is written), or as
  // over; either wakes a waiting interrupt.
  void request_turn();
  void end_turn();
  // The turn to interrupt: waits until the requested turn has started, has
  // ended or `limit` passes; nullopt when no turn is requested or running.
  // Returns at once when none is.
  std::optional<std::string> turn_to_interrupt(std::chrono::steady_clock::duration limit);
};

// A thread the app server forked from the one it started with, in the same
// process: its own state and its own queue. The messages that name it in
// their "threadId" go to it; every other goes to the first thread.
struct ThreadRoute {
  ThreadState state;
  EventSender events;
  // The reader's alone, as the first thread's slot is.
  std::optional<TurnTokens> last_usage;
};

// What waits for the reply of one request.
struct PendingRequest {
  // A request whose caller waits (the handshake).
  std::shared_ptr<std::promise<Reply>> waiter;
  // A "turn/start": the reader itself handles its reply (records the turn id,
  // or ends the turn as failed).
  bool turn_start = false;
  // The forked thread a "turn/start" is for; none for the first thread.
  std::shared_ptr<ThreadRoute> route;
};

struct Transport {
  std::atomic<std::int64_t> next_id{1};
  std::mutex stdin_mutex;
  platform::UniqueFd stdin_fd;
  std::mutex pending_mutex;
  std::unordered_map<std::int64_t, PendingRequest> pending_requests;
  // The thread the app server started with (or resumed).
  ThreadState main;

  // Registers a request (replacing one with the same id).
  void register_request(std::int64_t id, PendingRequest pending);
  void forget_request(std::int64_t id);

  // Routes the messages of thread `id` to `route` from now on. Throws
  // SessionError::Start once the app server's output has ended.
  void add_route(const std::string& id, std::shared_ptr<ThreadRoute> route);
  void remove_route(const std::string& id);
  // The forked thread `params` names, if it is one.
  std::shared_ptr<ThreadRoute> route_of(const nlohmann::json* params);
  // Taken by the reader at the end of the output: every route, none added after.
  std::unordered_map<std::string, std::shared_ptr<ThreadRoute>> close_routes();
  // Whether the reader has seen the end of the app server's output.
  bool output_ended();

 private:
  std::mutex routes_mutex_;
  std::unordered_map<std::string, std::shared_ptr<ThreadRoute>> routes_;
  bool routes_closed_ = false;
};

// Serialises the message and writes it as one line under the write lock.
// Throws SessionError::Send ("serialize: …", "write stdin: …").
void codex_write_message(Transport& transport, const nlohmann::json& message);
void codex_notify(Transport& transport, const std::string& method, nlohmann::json params);
nlohmann::json jsonrpc_request(std::int64_t id, const std::string& method, nlohmann::json params);
// A request-reply exchange under one deadline: the result, or none when no
// reply came by then (the request is forgotten; a late reply is dropped).
// Throws SessionError::Start with "<label>: <detail>" when the server failed
// the request or ended before replying.
std::optional<nlohmann::json> codex_request_within(std::chrono::nanoseconds timeout, Transport& transport,
                                                   const std::string& method, nlohmann::json params,
                                                   const std::string& label);
// The same, with the time-out itself an error: SessionError::Start with the time-out text.
nlohmann::json codex_handshake(std::chrono::nanoseconds timeout, Transport& transport, const std::string& method,
                               nlohmann::json params, const std::string& label);
Reply reply_result(const nlohmann::json& reply);

// The reader: routes every line of the app server's output until it ends
// (then fails every pending request and queues the final TurnDone, on the
// first thread's queue and on every forked one's) or `stop`.
void codex_reader_task(std::shared_ptr<Transport> transport, LineReader& stdout_reader, EventSender events,
                       std::stop_token stop);

// Handles one line of output (exposed for tests and benchmarks): a message of
// a forked thread goes to its route, any other to `events`; `last_usage` is
// the reader's own slot for the first thread.
void route_line(Transport& transport, std::string_view line, const EventSender& events,
                std::optional<TurnTokens>& last_usage, std::stop_token stop = {});

}  // namespace tolvar::host::session::codex
