#pragma once

// The run-branch isolation's view of the shadow checkpoint repository, bound
// to the real checkpoint store.

#include "agent/phases/run_branch.hpp"

namespace tolvar::agent::phases {

ShadowCheckpoints shadow_checkpoints();

}  // namespace tolvar::agent::phases
