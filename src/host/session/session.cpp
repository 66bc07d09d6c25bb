/*
 * Provides base-class defaults: forking throws, and a governance write simply runs, its path
 * ignored.
 */
#include "host/session/session.hpp"

namespace tolvar::host::session {

std::unique_ptr<BaseSession> BaseSession::fork() { throw SessionError::fork_unsupported(kForkUnsupportedText); }

void BaseSession::own_governance_write(const std::string&, const std::function<void()>& write) { write(); }

}  // namespace tolvar::host::session
