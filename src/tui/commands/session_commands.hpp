#pragma once

// The slash commands that look after the session itself rather than a run:
// the workspace manifest, the bug report, the question form, the spinner
// setting and starting the conversation afresh.

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// Writes `tolvar.yaml` for the run's slug unless one exists.
Action slash_init(App& app);

// Writes `.tolvar/bug-report.md` with the state, usage and recent transcript.
Action slash_bug(App& app);

// Sets, or toggles, whether gate questions come as text or as a picker.
Action slash_questions(App& app, std::string_view args);

// Flips the spinner animation, kept in ~/.tolvar/settings.json.
Action slash_animations(App& app);

// Empties the conversation; the configuration stays.
Action slash_clear(App& app, Instant now);

}  // namespace tolvar::tui
