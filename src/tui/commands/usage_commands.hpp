#pragma once

// Small display commands: `/usage` (the recorded token usage, run by run,
// with a rough cost estimate), `/mouse` (mouse-wheel scrolling) and `/logs`
// (whether long process output streams into the transcript).

#include "agent/phases/usage_report.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui {

// The usage report for `summary`; `usage.empty` when it holds no run.
std::string usage_report_text(i18n::Lang lang, const agent::phases::UsageSummary& summary);

// `/usage` over the user's usage log.
Action slash_usage(App& app);

// Flips mouse capture; the loop applies `Action::SetMouseCapture`.
Action slash_mouse(App& app);

// Flips the process-log display and keeps the choice in the user configuration.
Action slash_logs(App& app);

}  // namespace tolvar::tui
