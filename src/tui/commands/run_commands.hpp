#pragma once

// The commands that start background work from the chat: `/run` (the
// nine-phase pipeline), `/goal` (the goal-driven director) and `/quick` (the
// light track), with the preflight plan printed before a run starts. The
// handlers only prepare the App and answer with the action the loop starts.

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// True while a run or turn is under way, or a registered task still runs:
// only one run mutates the workspace at a time.
bool run_slot_taken(const App& app);

// `/run [slug] <requirement>`.
Action slash_run(App& app, std::string_view args, Instant now);

// `/goal <objective>`.
Action slash_goal(App& app, std::string_view args, Instant now);

// `/quick <task>`.
Action slash_quick(App& app, std::string_view args, Instant now);

// What is about to happen: the requirement, the worker, design system and
// template, the phase outline and the gate line of the tier in force.
void push_preflight_plan(App& app, std::string_view requirement);

}  // namespace tolvar::tui
