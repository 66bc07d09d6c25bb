#include "host/session/first_answer.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "core/env.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "platform/deadline.hpp"

namespace tolvar::host::session {

namespace {

constexpr std::size_t kLastWordsCap = 600;

// Whether the event shows the model answering: anything but a model name, the
// base's own retry notice and a turn the base itself ended as failed.
bool is_answer(const SessionEvent& event) {
  if (std::holds_alternative<event::Model>(event) || std::holds_alternative<event::Notice>(event)) return false;
  if (const auto* done = std::get_if<event::TurnDone>(&event))
    return done->outcome.kind != TurnOutcome::Kind::Failed;
  return true;
}

class FirstAnswerWatch final : public BaseSession {
 public:
  FirstAnswerWatch(std::unique_ptr<BaseSession> inner, std::string base, std::chrono::nanoseconds bound,
                   std::chrono::nanoseconds retry_grace)
      : inner_(std::move(inner)), base_(std::move(base)), bound_(bound), retry_grace_(retry_grace) {}

  std::unique_ptr<BaseSession> fork() override { return inner_->fork(); }
  std::unique_ptr<BaseSession> fresh_fork() override { return inner_->fresh_fork(); }
  // Said as the inner session says it: left to the default, a team's forks
  // would come up one after the other behind this watch.
  bool forks_concurrently() const override { return inner_->forks_concurrently(); }

  void send_turn(const std::string& text) override {
    {
      std::lock_guard lock(mutex_);
      if (given_up_) throw SessionError::send(*given_up_);
    }
    inner_->send_turn(text);
    std::lock_guard lock(mutex_);
    if (!answered_ && !first_sent_) first_sent_ = platform::Deadline::after(bound_);
  }

  std::optional<SessionEvent> next_event(platform::Deadline deadline, std::stop_token stop) override {
    std::optional<platform::Deadline> bound;
    {
      std::lock_guard lock(mutex_);
      if (!answered_ && first_sent_) bound = *first_sent_;
    }
    if (!bound) return inner_->next_event(deadline, stop);
    std::optional<SessionEvent> event = inner_->next_event(deadline.earlier(*bound), stop);
    if (event) {
      std::lock_guard lock(mutex_);
      if (is_answer(*event)) {
        answered_ = true;
      } else if (const auto* notice = std::get_if<event::Notice>(&*event); notice && !answered_) {
        // The base cannot reach its model yet: its words end the wait soon.
        last_notice_ = notice->text;
        first_sent_ = first_sent_->earlier(platform::Deadline::after(retry_grace_));
      }
      return event;
    }
    if (!bound->expired() || stop.stop_requested() || inner_->events_finished()) return std::nullopt;
    return give_up();
  }

  bool events_finished() const override { return inner_->events_finished(); }
  void respond_approval(const std::string& request_id, bool deny) override {
    inner_->respond_approval(request_id, deny);
  }
  void interrupt() override { inner_->interrupt(); }
  void end() override { inner_->end(); }
  std::optional<std::string> stderr_tail() const override { return inner_->stderr_tail(); }
  std::optional<std::uint32_t> exit_status() const override { return inner_->exit_status(); }
  std::optional<std::string> session_id() const override { return inner_->session_id(); }
  void own_governance_write(const std::string& relative, const std::function<void()>& write) override {
    inner_->own_governance_write(relative, write);
  }

 private:
  // The turn ends as failed with the base's last words; the base is told to
  // stop, and the session takes no further turn.
  SessionEvent give_up() {
    const std::string secs =
        std::to_string(std::chrono::ceil<std::chrono::seconds>(bound_).count());
    std::optional<std::string> notice;
    {
      std::lock_guard lock(mutex_);
      notice = last_notice_;
    }
    const std::string last(text::trim(text::truncate_bytes(last_words(), kLastWordsCap)));
    std::string message =
        notice ? i18n::t_args("base_ready.turn_retrying",
                              {base_, std::string(text::trim(text::truncate_bytes(*notice, kLastWordsCap)))})
        : last.empty() ? i18n::t_args("base_ready.turn_no_answer_silent", {base_, secs})
                       : i18n::t_args("base_ready.turn_no_answer", {base_, secs, last});
    {
      std::lock_guard lock(mutex_);
      given_up_ = message;
    }
    try {
      inner_->interrupt();
    } catch (const SessionError&) {
      // A base that cannot take the interrupt is ended with the session.
    }
    return event::TurnDone{TurnOutcome::failed(std::move(message)), std::nullopt};
  }

  // The end of what the base wrote to standard error: its own notices of a
  // connection it is retrying, or nothing.
  std::string last_words() const {
    const std::optional<std::string> tail = inner_->stderr_tail();
    if (!tail) return {};
    std::string_view text = text::trim(*tail);
    if (text.size() > kLastWordsCap) {
      text.remove_prefix(text.size() - kLastWordsCap);
      // Start on a whole line (and so on a character boundary) where one is near.
      if (const auto line = text.find('\n'); line != std::string_view::npos) text.remove_prefix(line + 1);
    }
    return std::string(text);
  }

  std::unique_ptr<BaseSession> inner_;
  const std::string base_;
  const std::chrono::nanoseconds bound_;
  const std::chrono::nanoseconds retry_grace_;
  std::mutex mutex_;
  std::optional<std::string> last_notice_;  // the base's latest retry notice before its first answer
  bool answered_ = false;
  std::optional<platform::Deadline> first_sent_;
  std::optional<std::string> given_up_;
};

}  // namespace

std::chrono::seconds first_turn_timeout() {
  return std::chrono::duration_cast<std::chrono::seconds>(
      platform::saturating_seconds(env::seconds_raw("TOLVAR_FIRST_TURN_SECS", 180)));
}

std::unique_ptr<BaseSession> watch_first_answer(std::unique_ptr<BaseSession> inner, std::string base,
                                                std::chrono::nanoseconds bound, std::chrono::nanoseconds retry_grace) {
  return std::make_unique<FirstAnswerWatch>(std::move(inner), std::move(base), bound, retry_grace);
}

}  // namespace tolvar::host::session
