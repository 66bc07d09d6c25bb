#pragma once

// Commands on earlier or background work: `/redo` re-runs the last
// requirement or one phase of it, `/tasks` lists, stops or resumes the
// background runs.

#include <string>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// `/redo [phase]`.
Action slash_redo(App& app, std::string_view args, Instant now);

// `/tasks [stop|cancel|resume|continue]`.
Action slash_tasks(App& app, std::string_view args, Instant now);

// The requirement a resumed run goes on with: the recorded one when the
// workflow state holds one (an empty slug takes the recorded slug too),
// else the App's.
std::string resume_requirement(App& app);

// The line that separates a resumed run from what came before.
void push_continue_separator(App& app);

}  // namespace tolvar::tui
