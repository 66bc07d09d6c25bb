/*
 * Builds the top row as seven spans, four texts with a dot between neighbours, then erases up to
 * two pairs of text and dot while the row is too wide, so the line returned can still exceed the
 * width.
 */
#include "tui/render/title_bar.hpp"

#include <string>

#include "core/version.hpp"
#include "i18n/catalog.hpp"
#include "tui/render/live_work.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Modifier;
using toolkit::Span;

}  // namespace

toolkit::Line title_bar_line(const App& app, const Theme& theme, Instant now, std::size_t width) {
  const toolkit::Style border = toolkit::fg(theme[Role::Border]);
  const toolkit::Style muted = toolkit::fg(theme[Role::Muted]);
  const std::string workspace = app.workspace_label.empty()
                                    ? std::string(i18n::t_in(app.lang, "tui.title.workspace_placeholder"))
                                    : app.workspace_label;
  const std::string base = app.backend && !app.backend->empty() ? *app.backend : std::string("offline");
  toolkit::Line line(std::vector<Span>{
      Span(" Tolvar " + std::string(kVersion) + " ",
           toolkit::fg(theme[Role::AccentBright]).add_modifier(Modifier::bold())),
      Span("·", border),
      Span(" " + workspace + " ", muted),
      Span("·", border),
      Span(" " + base + " ", muted),
      Span("·", border),
      Span(" " + app.status_line + " ", toolkit::fg(theme[is_stalled(app, now) ? Role::Error : Role::Accent])),
  });
  // The base with its separator, then the workspace with its own.
  constexpr std::size_t kBase = 4;
  constexpr std::size_t kWorkspace = 2;
  // The spans stand as product 0, dot 1, workspace 2, dot 3, base 4, dot 5, status 6. Erasing from
  // the right keeps the lower index valid: once 4 and 5 are gone the workspace is still at 2, and
  // once 2 and 3 are gone product, dot and status remain.
  for (const std::size_t part : {kBase, kWorkspace}) {
    if (line.width() <= width) break;
    line.spans.erase(line.spans.begin() + static_cast<std::ptrdiff_t>(part),
                     line.spans.begin() + static_cast<std::ptrdiff_t>(part + 2));
  }
  return line;
}

}  // namespace tolvar::tui::render
