#pragma once

// Which of the three bases are installed and logged in, found in the
// background and reported as one `BaseProbed` event per base, always in the
// order claude-code, codex, opencode.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/events/engine_event.hpp"
#include "agent/events/event_sink.hpp"
#include "host/driver.hpp"
#include "tui/background/background_task.hpp"

namespace tolvar::tui {

// The event of one probe result with its login and install hints.
agent::events::BaseProbed base_probed_event(std::string_view base, const host::ProbeOutcome& outcome,
                                            std::string_view login_hint, std::string_view install_hint);

// The three bases probed at once; their outcomes in base order.
std::vector<std::pair<std::string, host::ProbeOutcome>> probe_all();

// One base probed now, on the calling thread (it runs the base's version
// and login checks, each under its time limit); none for an unknown id.
std::optional<agent::events::BaseProbed> probe_base_now(std::string_view base);

// Probes in the background and sends the three events; the handle may be
// dropped at once.
BackgroundTask spawn_base_probe(agent::events::EventSink events);

}  // namespace tolvar::tui
