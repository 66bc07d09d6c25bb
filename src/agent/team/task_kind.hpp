#pragma once

// The team plans its seats by the task kind the quality layer sorts a
// requirement into; team code names the kind as its own.

#include "agent/quality/task_kind.hpp"

namespace tolvar::agent::team {

using quality::has_backend_signal;
using quality::has_frontend_signal;
using quality::task_kind_name;
using quality::TaskKind;

}  // namespace tolvar::agent::team
