#pragma once

// A base session under the governance watch: the project's governance files
// and audit rows are checked, and put back, after every tool result and at
// the end of every turn, and once more when the session ends. A session and
// its read-only forks share one watch.
//
// Between turns tolvar and its user may change a governance file themselves
// (a setting saved from the terminal UI, a gate recorded in the trust
// ledger): a turn that starts after an earlier one ended, while no other turn
// of the family runs, takes the files as they are then as the state to keep.
// The audit rows are checked then as at every other point.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "host/governance_watch.hpp"
#include "host/session/session.hpp"
#include "runtime/prompt_bytes.hpp"

namespace tolvar::host::session {

// The watch a session family shares.
class SessionWatch {
 public:
  // Keeps the project's state now: make it before the base starts.
  explicit SessionWatch(std::filesystem::path root);

  // Compares and puts back; never throws.
  void check();
  // A turn of the family begins: adopts the present governance files when it
  // is the only one, else checks.
  void turn_begins();
  void turn_ends();
  // Puts back what the base changed so far, runs `write` (tolvar's own
  // change to `relative`) and keeps that file as it then is.
  void own_write(const std::string& relative, const std::function<void()>& write);
  const std::filesystem::path& root() const { return root_; }
  // No turn of the family is running.
  bool idle();

 private:
  const std::filesystem::path root_;
  std::mutex mutex_;
  GovernanceWatch watch_;
  int turns_running_ = 0;
  bool had_turn_ = false;
};

class WatchedSession final : public BaseSession {
 public:
  // `prompts`: the build this session's prompt bytes count against (none:
  // counted nowhere), handed on to its forks; `kind`: what the text of its
  // turns counts as (a fork's turns count as forks).
  WatchedSession(std::unique_ptr<BaseSession> inner, std::shared_ptr<SessionWatch> watch,
                 runtime::SharedPromptTally prompts, runtime::PromptKind kind = runtime::PromptKind::Turn);
  ~WatchedSession() override;

  std::unique_ptr<BaseSession> fork() override;
  std::unique_ptr<BaseSession> fresh_fork() override;
  bool forks_concurrently() const override { return inner_->forks_concurrently(); }
  void send_turn(const std::string& text) override;
  std::optional<SessionEvent> next_event(platform::Deadline deadline = platform::Deadline::never(),
                                         std::stop_token stop = {}) override;
  bool events_finished() const override { return inner_->events_finished(); }
  void respond_approval(const std::string& request_id, bool deny) override {
    inner_->respond_approval(request_id, deny);
  }
  void interrupt() override { inner_->interrupt(); }
  void end() override;
  std::optional<std::string> stderr_tail() const override { return inner_->stderr_tail(); }
  std::optional<std::uint32_t> exit_status() const override { return inner_->exit_status(); }
  std::optional<std::string> session_id() const override { return inner_->session_id(); }
  void own_governance_write(const std::string& relative, const std::function<void()>& write) override {
    watch_->own_write(relative, write);
  }

 private:
  void leave_turn();

  std::unique_ptr<BaseSession> inner_;
  std::shared_ptr<SessionWatch> watch_;
  runtime::SharedPromptTally prompts_;
  runtime::PromptKind kind_;
  std::atomic<bool> in_turn_{false};
};

// Opens a session with `open` under a watch of `root` made before it starts;
// a start that fails is checked too (the base may have run for a moment).
// The session's prompt bytes count against this thread's current tally.
std::unique_ptr<BaseSession> open_watched(const std::filesystem::path& root,
                                          const std::function<std::unique_ptr<BaseSession>()>& open);

}  // namespace tolvar::host::session
