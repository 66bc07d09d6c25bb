#pragma once

// Turns one requirement into a plan: a small dependency graph of steps, each
// owned by one team seat. The plan comes from one turn on the run's live base
// session in which the base is told to write and run nothing; its reply is
// read leniently, normalised, stored in `.tolvar/plan.json`, recorded as the
// run's phase and shown as the plan checklist. Nothing here fails: whatever
// goes wrong yields no plan, and the caller goes on without step scheduling.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/phases/route_plan.hpp"
#include "agent/plan/plan.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

// The longest the plan turn waits for any one event (the rest of the run
// budget when that is shorter).
inline constexpr std::chrono::seconds kPlanEventWait{180};

inline constexpr std::string_view kNoStandingTeam = "(no standing team — keep the plan minimal)";

// Gates on the route (a non-build request at depth fast is not planned: no
// event, no turn), announces the planning, drafts the plan and publishes it.
std::optional<plan::Plan> synthesize_plan(const session::SessionRun& run, const phases::RoutePlan& route);

// Builds the prompt, runs the plan turn and reads the reply into a normalised
// plan; no effect outside the turn.
std::optional<plan::Plan> draft_plan(const session::SessionRun& run, const phases::RoutePlan& route);

// One turn on the session: the reply text trimmed, or none when the send
// failed, the base went silent for a whole wait (the turn is then interrupted
// and drained so it never runs on under the next turn), the stream ended, or
// an approval could not be answered. Every approval request is denied.
std::optional<std::string> collect_plan_reply(const session::SessionRun& run, std::string_view prompt);

// The plan prompt for a route and a requirement; `prior` is the recalled
// recipe block (its text and a blank line) or empty.
std::string plan_prompt(const phases::RoutePlan& route, std::string_view requirement, std::string_view prior);

// The recalled success recipe for this project, route kind and requirement,
// followed by a blank line; empty when recipes are off or none is near
// enough. Fails open.
std::string recipe_prior(const std::filesystem::path& root, const phases::RoutePlan& route,
                         std::string_view requirement);

// The plan a reply holds: its first JSON object read as the base's plan,
// converted and normalised with `slug`; none when the reply holds no
// readable plan or no step with a usable id.
std::optional<plan::Plan> plan_from_reply(std::string_view reply, std::optional<std::string_view> slug);

}  // namespace tolvar::agent::director
