#include "host/session/watched_session.hpp"

#include <variant>

#include "core/log.hpp"
#include "host/session_repository.hpp"

namespace tolvar::host::session {

SessionWatch::SessionWatch(std::filesystem::path root) : root_(root), watch_(std::move(root)) {}

void SessionWatch::check() {
  std::lock_guard lock(mutex_);
  try {
    (void)watch_.check();
  } catch (const std::exception& e) {
    log::error("tolvar_host::floor", std::string("governance watch: the check failed: ") + e.what());
  }
}

void SessionWatch::turn_begins() {
  std::lock_guard lock(mutex_);
  try {
    // Between turns, with no base of the family at work, a governance file
    // that differs now was changed by tolvar or its user. (Before the first
    // turn nothing is adopted: the base may already have run a while.) The
    // audit rows are checked either way.
    if (turns_running_ == 0 && had_turn_) watch_.adopt_present_files();
    (void)watch_.check();
  } catch (const std::exception& e) {
    log::error("tolvar_host::floor", std::string("governance watch: the check failed: ") + e.what());
  }
  ++turns_running_;
}

bool SessionWatch::idle() {
  std::lock_guard lock(mutex_);
  return turns_running_ == 0;
}

void SessionWatch::turn_ends() {
  std::lock_guard lock(mutex_);
  if (turns_running_ > 0) --turns_running_;
  had_turn_ = true;
}

void SessionWatch::own_write(const std::string& relative, const std::function<void()>& write) {
  std::lock_guard lock(mutex_);
  try {
    // First what the base changed, so adopting the file keeps only tolvar's change.
    (void)watch_.check();
  } catch (const std::exception& e) {
    log::error("tolvar_host::floor", std::string("governance watch: the check failed: ") + e.what());
  }
  write();
  watch_.adopt_present_file(relative);
}

WatchedSession::WatchedSession(std::unique_ptr<BaseSession> inner, std::shared_ptr<SessionWatch> watch,
                               runtime::SharedPromptTally prompts, runtime::PromptKind kind)
    : inner_(std::move(inner)), watch_(std::move(watch)), prompts_(std::move(prompts)), kind_(kind) {}

WatchedSession::~WatchedSession() { leave_turn(); }

// What the base sends to make a fork (its own instructions or system text)
// counts against this session's build, on whichever thread the fork is made.
std::unique_ptr<BaseSession> WatchedSession::fork() {
  const runtime::PromptTallyScope scope(prompts_);
  return std::make_unique<WatchedSession>(inner_->fork(), watch_, prompts_, runtime::PromptKind::Fork);
}

std::unique_ptr<BaseSession> WatchedSession::fresh_fork() {
  const runtime::PromptTallyScope scope(prompts_);
  return std::make_unique<WatchedSession>(inner_->fresh_fork(), watch_, prompts_, runtime::PromptKind::Fork);
}

void WatchedSession::send_turn(const std::string& text) {
  leave_turn();
  watch_->turn_begins();
  in_turn_ = true;
  try {
    inner_->send_turn(text);
    runtime::count_prompt(prompts_, kind_, text.size());
  } catch (...) {
    leave_turn();
    watch_->check();
    throw;
  }
}

std::optional<SessionEvent> WatchedSession::next_event(platform::Deadline deadline, std::stop_token stop) {
  std::optional<SessionEvent> event = inner_->next_event(deadline, std::move(stop));
  if (!event) return event;
  if (std::holds_alternative<event::ToolResult>(*event)) {
    watch_->check();
  } else if (std::holds_alternative<event::TurnDone>(*event)) {
    watch_->check();
    leave_turn();
    // What the turn committed comes into the user's repository now, once no
    // base of the family is at work in the session repository.
    if (watch_->idle()) import_session_turns(watch_->root());
  }
  return event;
}

void WatchedSession::end() {
  inner_->end();
  leave_turn();
  watch_->check();
}

void WatchedSession::leave_turn() {
  if (in_turn_.exchange(false)) watch_->turn_ends();
}

std::unique_ptr<BaseSession> open_watched(const std::filesystem::path& root,
                                          const std::function<std::unique_ptr<BaseSession>()>& open) {
  auto watch = std::make_shared<SessionWatch>(root);
  try {
    return std::make_unique<WatchedSession>(open(), watch, runtime::current_prompt_tally());
  } catch (...) {
    watch->check();
    throw;
  }
}

}  // namespace tolvar::host::session
