#pragma once

// Keeping the saved plan in step with the planning documents and the run's
// progress: the steps that consumed a changed document go back to pending
// (with every step downstream of them), ready build steps become active, and
// a plan is saved together with the document versions it was made against.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/plan/plan.hpp"

namespace tolvar::agent::plan {

// Marks stale (pending) every step that consumes an affected kind of a
// changed document, and every step downstream; returns the ids marked.
std::vector<std::string> mark_stale_steps(Plan& plan, const std::vector<std::string>& changed_kinds);

std::optional<Plan> detect_changed_artifacts(const std::filesystem::path& root);

// Before a goal's work turn: the steps that consume a core document changed
// since the recorded versions, and every step downstream of them, go back to
// pending, and the plan is saved (a failed save is dropped). Nothing without
// a plan.
void reset_stale_steps(std::optional<Plan>& plan, const std::filesystem::path& root);

bool has_unfinished_run(const std::filesystem::path& root);

void activate_ready_steps(std::optional<Plan>& plan, const events::EventSink& sink);

void persist_plan_update(std::optional<Plan>& plan, const std::filesystem::path& root,
                         const events::EventSink& sink);

// Saves the plan (a failed save is dropped) and records the document
// versions either way; nothing without a plan.
void persist_plan(const std::optional<Plan>& plan, const std::filesystem::path& root);

}  // namespace tolvar::agent::plan
