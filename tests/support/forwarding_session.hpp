#pragma once

// A base session that hands every operation to another one, for test wrappers
// that change or observe a single operation (a send that fails, a file the
// base writes, a count of ends) and leave the rest alone.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "host/session/session.hpp"

namespace tolvar::test_support {

class ForwardingSession : public host::session::BaseSession {
 public:
  explicit ForwardingSession(host::session::BaseSession& inner) : inner_(inner) {}

  std::unique_ptr<host::session::BaseSession> fork() override { return inner_.fork(); }
  bool forks_concurrently() const override { return inner_.forks_concurrently(); }
  void send_turn(const std::string& text) override { inner_.send_turn(text); }
  std::optional<host::session::SessionEvent> next_event(platform::Deadline deadline, std::stop_token stop) override {
    return inner_.next_event(deadline, stop);
  }
  bool events_finished() const override { return inner_.events_finished(); }
  void respond_approval(const std::string& id, bool deny) override { inner_.respond_approval(id, deny); }
  void interrupt() override { inner_.interrupt(); }
  void end() override { inner_.end(); }
  std::optional<std::string> stderr_tail() const override { return inner_.stderr_tail(); }
  std::optional<std::uint32_t> exit_status() const override { return inner_.exit_status(); }
  std::optional<std::string> session_id() const override { return inner_.session_id(); }

 protected:
  host::session::BaseSession& inner() { return inner_; }

 private:
  host::session::BaseSession& inner_;
};

}  // namespace tolvar::test_support
