#include "host/session/session.hpp"

namespace tolvar::host::session {

std::unique_ptr<BaseSession> BaseSession::fork() { throw SessionError::fork_unsupported(kForkUnsupportedText); }

}  // namespace tolvar::host::session
