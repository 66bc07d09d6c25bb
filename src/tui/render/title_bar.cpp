#include "tui/render/title_bar.hpp"

#include <string>

#include "core/version.hpp"
#include "i18n/catalog.hpp"
#include "tui/composer/key_handler.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Modifier;
using toolkit::Span;

// The live work has shown no sign of progress for a minute. Waiting at a
// gate, or with nothing in flight, is never a stall, nor is a running tool.
// The status row colours its text by the same rule; one shared check should replace both.
bool status_stalled(const App& app, Instant now) {
  const bool pipeline = is_pipeline_active(app);
  const bool waiting_at_gate = app.active_gate != UiGate::None;
  if (pipeline) {
    if ((!app.phase_started || waiting_at_gate) && !app.agentic_in_flight) return false;
  } else if (!app.phase_started && !app.agentic_in_flight) {
    return false;
  }
  if (app.tool_running) return false;
  const std::optional<Instant> since = app.last_activity   ? app.last_activity
                                       : app.phase_started ? app.phase_started
                                                           : app.run_started;
  if (!since) return false;
  return now - *since >= std::chrono::seconds(60);
}

}  // namespace

toolkit::Line title_bar_line(const App& app, const Theme& theme, Instant now) {
  const toolkit::Style border = toolkit::fg(theme[Role::Border]);
  const toolkit::Style muted = toolkit::fg(theme[Role::Muted]);
  const std::string workspace = app.workspace_label.empty()
                                    ? std::string(i18n::t_in(app.lang, "tui.title.workspace_placeholder"))
                                    : app.workspace_label;
  const std::string base = app.backend && !app.backend->empty() ? *app.backend : std::string("offline");
  return toolkit::Line(std::vector<Span>{
      Span(" Tolvar " + std::string(kVersion) + " ",
           toolkit::fg(theme[Role::AccentBright]).add_modifier(Modifier::bold())),
      Span("·", border),
      Span(" " + workspace + " ", muted),
      Span("·", border),
      Span(" " + base + " ", muted),
      Span("·", border),
      Span(" " + app.status_line + " ", toolkit::fg(theme[status_stalled(app, now) ? Role::Error : Role::Accent])),
  });
}

}  // namespace tolvar::tui::render
