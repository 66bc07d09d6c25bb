#pragma once

// The lane of a requirement: its kind (from the requirement-scale word
// lists), the phases a run of that kind goes through, and a one-line note
// shown to the user. A light task narrows to the frontend or the backend when
// the requirement names only one of them. Deterministic; no base call.

#include <string_view>

#include "agent/team/task_kind.hpp"
#include "agent/team/task_profile.hpp"

namespace tolvar::agent::team {

// The lane of `requirement`. Never fails.
TaskProfile classify_domain(std::string_view requirement);

// The note shown with a kind's lane ("全新产品 — 走完整九阶段管线" …).
std::string_view lane_note(TaskKind kind);

}  // namespace tolvar::agent::team
