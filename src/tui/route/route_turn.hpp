#pragma once

// A chat line answered while no base is connected: one streamed request to
// the offline runtime with the recent conversation and a snapshot of the
// working tree, then a usage report, a note on the real file changes of the
// turn and exactly one turn result. The conversation window serves the
// base-session turn as well.

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/phases/route_plan.hpp"
#include "runtime/types.hpp"
#include "tui/app/turn_results.hpp"

namespace tolvar::tui {

struct RouteTurnJob {
  std::string request;
  std::filesystem::path project_root;
  std::vector<runtime::Message> history;  // its last entry may already be `request`
  bool session_flag = false;
  std::optional<agent::phases::RoutePlan> plan;  // none: classified from the request
};

// Runs the turn on the calling thread; every path sends exactly one result.
void route_request(RouteTurnJob job, const agent::events::EventSink& events,
                   const std::function<void(TurnResult)>& reply, std::stop_token stop = {});

// `git diff --stat` of `dir`, trimmed; none when git fails or prints nothing.
std::optional<std::string> git_diff_stat(const std::filesystem::path& dir);

// What the base is told about handling the line, and the working tree now.
std::string chat_turn_prompt(const std::optional<std::string>& porcelain, const std::optional<std::string>& diff_stat);

// The newest history messages within about 6,000 tokens, oldest first,
// without a last user message that repeats `line`.
std::vector<runtime::Message> conversation_window(const std::vector<runtime::Message>& history, std::string_view line);

}  // namespace tolvar::tui
