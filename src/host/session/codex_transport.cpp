/*
 * Carries JSON-RPC messages between session callers and the app server. Callers register a request
 * under a fresh id, write it as one line and wait on a future; the reader thread parses the output
 * line by line, answers those futures and turns the rest into session events. A message goes to
 * the forked thread it names, or else to the main one, and each thread keeps its own turn state
 * under its own mutex. When the output ends, the reader closes the route table, wakes waiting
 * interrupts, fails the pending requests and queues a last TurnDone on each remaining thread.
 */
#include "host/session/codex_transport.hpp"

#include <cerrno>
#include <charconv>
#include <limits>

#include "core/log.hpp"
#include "core/text.hpp"
#include "host/json_lines.hpp"
#include "host/process_logs.hpp"
#include "host/session/codex_events.hpp"
#include "host/session/json_util.hpp"

namespace tolvar::host::session::codex {

namespace {

constexpr const char* kClosedText = "codex app-server closed";
constexpr const char* kStdoutClosedText = "codex app-server stdout closed";

// An id as a signed 64-bit integer: a fitting JSON integer, or a text of an
// optional sign and decimal digits.
std::optional<std::int64_t> reply_id(const Json& id) {
  if (id.is_number_integer() && !id.is_number_unsigned()) return id.get<std::int64_t>();
  if (id.is_number_unsigned() && id.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(id.get<std::uint64_t>());
  std::string text = value_text(id);
  std::string_view digits(text);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // A number beyond the unsigned 64-bit range makes from_chars report an error, so it is turned
  // down instead of wrapping.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // The magnitude 9223372036854775808 is valid with a minus sign alone. It is mapped to
    // INT64_MIN directly, because negating it as a signed value would overflow.
    return magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

void deliver_turn_start_reply(ThreadState& thread, const Reply& reply, const EventSender& events,
                              std::stop_token stop) {
  if (const auto* failure = std::get_if<ReplyFailure>(&reply)) {
    // The turn is marked over before the event is queued. The other way round, a consumer could
    // request its next turn on seeing TurnDone and have that new request cleared here.
    thread.end_turn();
    events.send(event::TurnDone{TurnOutcome::failed(failure->text), std::nullopt}, stop);
    return;
  }
  if (auto id = turn_id_of(std::get<Json>(reply))) {
    std::lock_guard lock(thread.turn_mutex);
    // "turn/started" may have been handled first and set the id, so the reply fills an empty slot
    // and does not overwrite. It leaves turn_active alone, since a reply does not yet mean the
    // turn can be interrupted.
    if (!thread.current_turn_id) thread.current_turn_id = std::move(id);
    thread.turn_changed.notify_all();
  }
}

void route_reply(Transport& transport, const Json& object, const EventSender& events, std::stop_token stop) {
  const auto id = reply_id(object.at("id"));
  if (!id) return;
  std::optional<PendingRequest> pending;
  {
    std::lock_guard lock(transport.pending_mutex);
    auto it = transport.pending_requests.find(*id);
    if (it == transport.pending_requests.end()) return;
    // The entry is moved out and erased under the lock, then handled after it. A second reply with
    // the same id finds nothing and is dropped, which matters because setting a promise twice
    // throws.
    pending = std::move(it->second);
    transport.pending_requests.erase(it);
  }
  Reply reply = reply_result(object);
  // Replies are matched by id alone, so it is the route stored with the request that tells which
  // thread's turn this is.
  if (pending->turn_start) {
    if (pending->route) deliver_turn_start_reply(pending->route->state, reply, pending->route->events, stop);
    else deliver_turn_start_reply(transport.main, reply, events, stop);
  } else if (pending->waiter) {
    pending->waiter->set_value(std::move(reply));
  }
}

void route_server_request(ThreadState& thread, const Json& object, const EventSender& events,
                          std::stop_token stop) {
  const std::string method = object.at("method").get<std::string>();
  const Json& id = object.at("id");
  const std::string id_text = value_text(id);
  const Json* params_member = member(object, "params");
  const Json params = params_member ? *params_member : Json();
  ApprovalSubject subject = approval_subject(method, params, thread.file_changes);
  {
    std::lock_guard lock(thread.server_mutex);
    // Stored before the event goes out, so that whoever handles the approval finds the entry. The
    // id is kept as JSON beside its text key, which preserves whether it was the number 7 or the
    // string "7".
    thread.server_requests[id_text] = id;
  }
  events.send(event::ApprovalRequest{id_text, std::move(subject.tool), std::move(subject.summary),
                                     std::move(subject.input)},
              stop);
}

// An "error" notification: while the app server retries it is the base's
// notice ("Reconnecting... 2/5 (stream disconnected …)"); an error it will
// not retry ends the turn as failed with its message, whether or not a
// "turn/completed" follows.
void end_turn_on_error(ThreadState& thread, const Json& params, const EventSender& events,
                       std::optional<TurnTokens>& last_usage, std::stop_token stop) {
  const Json* retry = member(params, "willRetry");
  if (retry && retry->is_boolean() && retry->get<bool>()) {
    std::string text = string_member(member(params, "error"), "message").value_or("");
    const auto details = string_member(member(params, "error"), "additionalDetails");
    // Details are added unless the message already contains them: "Reconnecting... 2/5" with
    // "stream disconnected" becomes "Reconnecting... 2/5: stream disconnected". With an empty
    // message the details stand alone, and with neither no notice is sent.
    if (details && !details->empty() && text.find(*details) == std::string::npos)
      text += (text.empty() ? "" : ": ") + *details;
    if (!text.empty()) events.send(event::Notice{std::move(text)}, stop);
    return;
  }
  std::string message = string_member(member(params, "error"), "message").value_or("");
  if (message.empty()) message = "codex turn failed";
  {
    std::lock_guard lock(thread.turn_mutex);
    auto turn = string_member(params, "turnId");
    if (!turn) turn = thread.current_turn_id;
    // Remembers which turn was ended, for finish_turn to recognise its late "turn/completed". When
    // neither the notification nor the state has an id, the empty text stands for an unknown turn
    // and matches whichever completes next.
    thread.ended_turn_id = turn.value_or("");
    thread.current_turn_id.reset();
    thread.turn_active = false;
    thread.turn_requested = false;
    thread.turn_changed.notify_all();
  }
  // The exchange empties the usage slot, so these tokens are not reported again with the next
  // turn.
  events.send(event::TurnDone{TurnOutcome::failed(std::move(message)), std::exchange(last_usage, std::nullopt)}, stop);
}

// Clears the turn slot; false when this "turn/completed" belongs to a turn an
// error already ended (nothing more to report).
bool finish_turn(ThreadState& thread, const Json& params) {
  std::lock_guard lock(thread.turn_mutex);
  thread.current_turn_id.reset();
  thread.turn_active = false;
  thread.turn_requested = false;
  thread.turn_changed.notify_all();
  if (!thread.ended_turn_id) return true;
  const auto id = turn_id_of(params);
  // After an error ended "t1", a completion of "t1" gives false and one of "t2" gives true. A
  // completion without an id, or an empty mark, counts as the same turn. The mark is dropped in
  // both cases, so it suppresses one completion at most.
  const bool same = !id || thread.ended_turn_id->empty() || *id == *thread.ended_turn_id;
  thread.ended_turn_id.reset();
  return !same;
}

void route_notification(ThreadState& thread, const Json& object, const EventSender& events,
                        std::optional<TurnTokens>& last_usage, std::stop_token stop) {
  const std::string& method = object.at("method").get_ref<const std::string&>();
  const Json* params_member = member(object, "params");
  static const Json null_value;
  const Json& params = params_member ? *params_member : null_value;
  if (method == "turn/started") {
    if (auto id = turn_id_of(params)) {
      std::lock_guard lock(thread.turn_mutex);
      thread.current_turn_id = std::move(id);
      thread.turn_active = true;
      // A new turn drops the mark of the failed one. Otherwise an empty mark would swallow this
      // turn's completion if the failed turn never sent its own.
      thread.ended_turn_id.reset();
      thread.turn_changed.notify_all();
    }
  } else if (method == "item/started") {
    // Recorded even when process logs are off, because route_server_request needs these changes to
    // describe an approval.
    if (const Json* item = member(params, "item")) thread.file_changes.announce(*item);
    if (process_logs_enabled()) emit_item_started(params, events);
  } else if (method == "item/completed") {
    if (const Json* item = member(params, "item")) thread.file_changes.complete(*item);
    emit_item_completed(params, process_logs_enabled(), events);
  } else if (method == "item/agentMessage/delta") {
    agent_message_delta(params, events);
  } else if (method == "item/commandExecution/outputDelta") {
    if (process_logs_enabled()) emit_output_delta(params, events);
  } else if (method == "thread/tokenUsage/updated") {
    // Held back rather than sent: a later update replaces it, and the last one travels with the
    // turn's TurnDone.
    if (auto counts = token_usage_of(params)) last_usage = counts;
  } else if (method == "error") {
    end_turn_on_error(thread, params, events, last_usage, stop);
  } else if (method == "turn/completed") {
    std::string status = string_member(member(params, "turn"), "status").value_or("completed");
    const bool report = finish_turn(thread, params);
    auto counts = token_usage_of(params);
    // Emptied even when the completion is not reported, so a suppressed turn leaves no counts for
    // the next. Counts in the completion itself take precedence over these.
    auto stored = std::exchange(last_usage, std::nullopt);
    if (report) events.send(event::TurnDone{turn_outcome(status, params), counts ? counts : stored}, stop);
  }
}

}  // namespace

void Transport::register_request(std::int64_t id, PendingRequest pending) {
  std::lock_guard lock(pending_mutex);
  pending_requests.insert_or_assign(id, std::move(pending));
}

void Transport::forget_request(std::int64_t id) {
  std::lock_guard lock(pending_mutex);
  pending_requests.erase(id);
}

void Transport::add_route(const std::string& id, std::shared_ptr<ThreadRoute> route) {
  std::lock_guard lock(routes_mutex_);
  // Checked under the same lock that close_routes takes. A route is therefore either in the map
  // the reader collects, and gets its final TurnDone, or refused here; none is added and then left
  // waiting.
  if (routes_closed_) throw SessionError::start(kClosedText);
  routes_.insert_or_assign(id, std::move(route));
}

void Transport::remove_route(const std::string& id) {
  std::lock_guard lock(routes_mutex_);
  routes_.erase(id);
}

// Returns a shared owner, so the route outlives a concurrent remove_route. A missing, non-text or
// unknown "threadId" gives null, which route_line takes as the main thread.
std::shared_ptr<ThreadRoute> Transport::route_of(const Json* params) {
  const Json* thread = member(params, "threadId");
  if (thread == nullptr || !thread->is_string()) return nullptr;
  std::lock_guard lock(routes_mutex_);
  const auto it = routes_.find(thread->get_ref<const std::string&>());
  return it == routes_.end() ? nullptr : it->second;
}

std::unordered_map<std::string, std::shared_ptr<ThreadRoute>> Transport::close_routes() {
  std::lock_guard lock(routes_mutex_);
  routes_closed_ = true;
  return std::exchange(routes_, {});
}

bool Transport::output_ended() {
  std::lock_guard lock(routes_mutex_);
  return routes_closed_;
}

std::pair<std::optional<std::string>, bool> ThreadState::turn_state() {
  std::lock_guard lock(turn_mutex);
  return {current_turn_id, turn_active};
}

void ThreadState::request_turn() {
  std::lock_guard lock(turn_mutex);
  turn_requested = true;
  turn_changed.notify_all();
}

void ThreadState::end_turn() {
  std::lock_guard lock(turn_mutex);
  turn_requested = false;
  turn_changed.notify_all();
}

std::optional<std::string> ThreadState::turn_to_interrupt(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(turn_mutex);
  // After request_turn the wait goes on while the id is missing, and also once the reply has
  // supplied it; "turn/started" sets turn_active and ends the wait. The predicate is tested before
  // sleeping, so with no turn requested it returns at once.
  turn_changed.wait_for(lock, limit, [this] { return !turn_requested || (current_turn_id && turn_active); });
  if (!turn_requested && !turn_active) return std::nullopt;
  // After a time-out this may be an id whose turn has not been reported as started, or none if not
  // even the reply has come.
  return current_turn_id;
}

void codex_write_message(Transport& transport, const Json& message) {
  std::string line;
  line.reserve(128);
  try {
    // Serialised without indentation, and line breaks inside strings are escaped, so the message
    // cannot span two lines. Text that is not valid UTF-8 makes dump throw.
    line = message.dump();
  } catch (const Json::exception& e) {
    throw SessionError::send(std::string("serialize: ") + e.what());
  }
  line += '\n';
  // The newline is already part of the buffer, so holding the lock for this one write keeps
  // messages from different threads from mixing.
  std::lock_guard lock(transport.stdin_mutex);
  if (!write_all(transport.stdin_fd.get(), line)) throw SessionError::send("write stdin: " + errno_text(errno));
}

void codex_notify(Transport& transport, const std::string& method, Json params) {
  codex_write_message(transport, Json{{"method", method}, {"params", std::move(params)}});
}

Json jsonrpc_request(std::int64_t id, const std::string& method, Json params) {
  return Json{{"id", id}, {"method", method}, {"params", std::move(params)}};
}

Reply reply_result(const Json& reply) {
  if (const Json* error = member(reply, "error")) return ReplyFailure{"jsonrpc error: " + compact(*error)};
  if (const Json* result = member(reply, "result")) return *result;
  // A reply with neither member counts as success with a null result.
  return Json();
}

std::optional<Json> codex_request_within(std::chrono::nanoseconds timeout, Transport& transport,
                                         const std::string& method, Json params, const std::string& label) {
  // The clock starts before the write, so time spent writing comes off the wait for the reply.
  const auto deadline = platform::Deadline::after(timeout);
  const std::int64_t id = transport.next_id.fetch_add(1);
  auto waiter = std::make_shared<std::promise<Reply>>();
  auto reply = waiter->get_future();
  // Registered before the message is written: a fast reply would otherwise find no entry in
  // route_reply and be dropped, leaving this call to time out.
  transport.register_request(id, PendingRequest{waiter, false, nullptr});
  // Leaves the pending entry as the promise's owner. If that entry is destroyed unanswered, the
  // future breaks and get throws; a copy kept here would hide this and the wait would run on.
  waiter.reset();
  try {
    codex_write_message(transport, jsonrpc_request(id, method, std::move(params)));
  } catch (const SessionError& e) {
    transport.forget_request(id);
    throw SessionError::start(label + ": " + e.what());
  }
  const bool ready = deadline.is_never() ? (reply.wait(), true)
                                         : reply.wait_until(deadline.time_point()) == std::future_status::ready;
  if (!ready) {
    // Removes the entry so that it does not pile up. A reply that lands just before this call sets
    // a value nobody reads.
    transport.forget_request(id);
    return std::nullopt;
  }
  Reply value;
  try {
    value = reply.get();
  } catch (const std::future_error&) {
    throw SessionError::start(label + ": codex app-server closed before responding");
  }
  if (auto* failure = std::get_if<ReplyFailure>(&value)) throw SessionError::start(label + ": " + failure->text);
  return std::get<Json>(std::move(value));
}

Json codex_handshake(std::chrono::nanoseconds timeout, Transport& transport, const std::string& method, Json params,
                     const std::string& label) {
  std::optional<Json> result = codex_request_within(timeout, transport, method, std::move(params), label);
  if (!result) throw SessionError::start("codex handshake timed out — check codex login/config");
  return std::move(*result);
}

void route_line(Transport& transport, std::string_view raw, const EventSender& events,
                std::optional<TurnTokens>& last_usage, std::stop_token stop) {
  std::string decoded = text::decode_utf8_lossy(raw);
  std::string_view line(decoded);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  line = text::trim(line);
  if (line.empty()) return;
  Json object = parse_lenient(line);
  if (object.is_discarded()) {
    log::debug(kLogTarget, "non-JSON line dropped: " + std::string(line));
    return;
  }
  if (!object.is_object() || object.empty()) return;
  const Json* method = member(object, "method");
  const bool has_id = object.contains("id");
  const bool string_method = method && method->is_string();
  // An id without a text method marks a reply, an id with one a request from the server that wants
  // an answer, and a method alone a notification.
  if (has_id && !string_method) {
    route_reply(transport, object, events, stop);
    return;
  }
  if (!string_method) return;
  // The route is held for the whole message, so a fork that ends meanwhile
  // only stops receiving after it.
  const std::shared_ptr<ThreadRoute> route = transport.route_of(member(object, "params"));
  ThreadState& thread = route ? route->state : transport.main;
  const EventSender& to = route ? route->events : events;
  if (has_id) route_server_request(thread, object, to, stop);
  else route_notification(thread, object, to, route ? route->last_usage : last_usage, stop);
}

void codex_reader_task(std::shared_ptr<Transport> transport, LineReader& reader, EventSender events,
                       std::stop_token stop) {
  std::optional<TurnTokens> last_usage;
  std::string line;
  for (;;) {
    const auto result = reader.read_line(line);
    // A stop returns at once, leaving pending requests and routes as they are; the closing steps
    // below are for the end of the output.
    if (result == LineReader::Result::Stopped) return;
    if (result != LineReader::Result::Line) break;
    route_line(*transport, line, events, last_usage, stop);
  }
  std::unordered_map<std::int64_t, PendingRequest> pending;
  {
    std::lock_guard lock(transport->pending_mutex);
    // Swapped out under the lock and failed after it, so no lock is held while promises are set
    // and events are sent.
    pending.swap(transport->pending_requests);
  }
  // From here add_route throws and output_ended is true. The end_turn calls that follow wake
  // interrupts still waiting for a turn to start.
  auto routes = transport->close_routes();
  transport->main.end_turn();
  for (auto& [id, route] : routes) route->state.end_turn();
  for (auto& [id, request] : pending) {
    if (request.turn_start) {
      const EventSender& to = request.route ? request.route->events : events;
      // A "turn/start" without a reply has no waiting caller, so its failure goes to the queue of
      // its thread. The final TurnDone below is a separate event that comes after it.
      to.send(event::TurnDone{TurnOutcome::failed(kClosedText), std::nullopt}, stop);
    } else if (request.waiter) {
      request.waiter->set_value(ReplyFailure{kClosedText});
    }
  }
  // Every forked thread's queue ends here too: nothing more will come to it.
  for (auto& [id, route] : routes) {
    route->events.send(event::TurnDone{TurnOutcome::failed(kStdoutClosedText), std::nullopt}, stop);
    route->events.reset();
  }
  // Sent whether or not a turn was running, so a consumer of the main queue must expect a TurnDone
  // outside a turn.
  events.send(event::TurnDone{TurnOutcome::failed(kStdoutClosedText), std::nullopt}, stop);
}

}  // namespace tolvar::host::session::codex
