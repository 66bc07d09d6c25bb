#pragma once

// The terminal UI's runs on the one road of every interface
// (agent/road/block_road.hpp): a block of the per-phase pipeline, or a
// stretch of the continuous one whose base session the road parks between
// gates. The bridge only puts a block on a background task; the road
// prepares the base, drives the block, judges its ending and reports
// through events.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/events/event_sink.hpp"
#include "agent/road/base_preparation.hpp"
#include "agent/road/block_road.hpp"
#include "tui/app/app.hpp"
#include "tui/background/background_task.hpp"

namespace tolvar::tui {

// The App's base when one is chosen: set, not empty, not "offline".
std::optional<std::string> selected_backend(const App& app);

// The base services of a UI started without the command layer's (tests):
// the drivers the host knows, and no governance hooks to register.
agent::road::BaseServices host_base_services();

// One block of the per-phase pipeline on a background task.
BackgroundTask start_phase_block(agent::road::PhaseBlockRequest request, agent::road::BaseServices base,
                                 agent::events::EventSink events, std::function<void()> on_end = {});

// One stretch of the continuous pipeline on a background task, its session
// parked in `parked` at a gate. Every failure is one aborted-block line.
BackgroundTask start_session_block(agent::road::SessionBlockRequest request,
                                   std::shared_ptr<agent::road::ParkedSession> parked, agent::road::BaseServices base,
                                   agent::events::EventSink events, std::function<void()> on_end = {},
                                   agent::road::SessionOpener open = agent::road::default_session_opener());

}  // namespace tolvar::tui
