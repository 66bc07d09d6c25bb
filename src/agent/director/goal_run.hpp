#pragma once

// The director goal run: the background task with which the terminal UI
// carries out a goal. It takes the workspace's run lock, isolates the run on
// a branch, records the run, opens (or resumes) the run's one base session,
// frames the first instruction, then resumes a saved plan or dispatches the
// goal, and reports exactly one turn result — always its last message.
//
// Also the command line's director build, which opens its session itself.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/director/outcomes.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/pipeline/runner.hpp"
#include "host/session/open.hpp"
#include "platform/clock.hpp"

namespace tolvar::agent::director {

// How the run's session is opened; the real bases unless a test names others.
// Both throw `SessionError`.
struct SessionOpeners {
  std::function<std::unique_ptr<host::session::BaseSession>(const pipeline::AgentRunner& context,
                                                            const std::optional<std::string>& firmware,
                                                            bool auto_approve)>
      open;
  std::function<std::unique_ptr<host::session::BaseSession>(const pipeline::AgentRunner& context,
                                                            const std::optional<std::string>& firmware,
                                                            const std::string& session_id, bool auto_approve)>
      resume;
};
SessionOpeners real_session_openers();

struct GoalRunRequest {
  pipeline::AgentRunner context;  // `events` carries every event to the UI
  std::vector<host::session::ChatMessage> history;
  std::optional<phases::RoutePlan> route;  // none: classified from the goal
  bool goal_mode = false;
  bool resume = false;        // the request continues the earlier run
  bool auto_approve = false;  // the trust tier is auto
};

struct GoalFailed {
  std::string message;
  bool operator==(const GoalFailed&) const = default;
};
struct GoalFinished {
  std::string reply;
  // Why the build did not pass its checks (see `Completed`); none when it did
  // or nothing was to be built. A view must not call such a build complete.
  std::optional<std::string> not_passed{};
  std::optional<team::Recipe> recipe{};  // kept only once the road delivers
  bool operator==(const GoalFinished&) const = default;
};
using GoalTurnResult = std::variant<GoalFailed, GoalFinished>;

// Sends exactly one result through `report` unless `stop` is requested
// first (the UI dropped the task): then the session is left without its end
// operation and nothing is reported. The run lock is released either way.
void run_director_goal(GoalRunRequest request, const std::function<void(GoalTurnResult)>& report,
                       const platform::Clock& clock = platform::steady_clock(),
                       const SessionOpeners& openers = real_session_openers(), std::stop_token stop = {});

// `text` with the firmware at its head for a base without a system-prompt
// surface (every base but Claude Code, which gets it as its system prompt).
std::string with_firmware(const std::optional<std::string>& firmware, std::string_view backend, std::string text);

// The first-turn text: firmware at the head for a base without a
// system-prompt surface, the goal frame in front when goal mode is on.
std::string first_turn_text(const GoalRunRequest& request, const std::optional<std::string>& firmware);

// The line that says a director build did not pass its checks, and why.
std::string build_not_passed_text(std::string_view why);

// The command line's director build, on a session the caller opened and
// ends. A build that did not pass its checks comes back as stopped, with
// `build_not_passed_text` as its reason; one that claimed a change but left
// no real source file, with the zero-source stop as its reason. `goal_text`
// is the directive (with the firmware in front for a base without a
// system-prompt surface). Throws when the run lock cannot be taken.
struct BuildStopped {
  std::string reason;
  bool operator==(const BuildStopped&) const = default;
};
using DirectorBuildOutcome = std::variant<GoalFinished, BuildStopped>;
DirectorBuildOutcome run_director_build(host::session::BaseSession& session, const pipeline::AgentRunner& context,
                                        const phases::RoutePlan& route, std::string goal_text,
                                        const platform::Clock& clock = platform::steady_clock(),
                                        std::stop_token stop = {});

}  // namespace tolvar::agent::director
