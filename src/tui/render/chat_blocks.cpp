/*
 * Builds the styled rows around the transcript. The header is fixed art with the version and a
 * translated tagline, while the activity line is composed afresh from an Activity snapshot and the
 * caller's clock, so no state is kept here between frames. The line joins a spinner glyph, the
 * text chosen by activity_text with the shimmer over it, and a muted suffix that ends in the hint
 * from esc_hint.
 */
#include "tui/render/chat_blocks.hpp"

#include <array>
#include <utility>

#include "core/text.hpp"
#include "core/version.hpp"
#include "i18n/catalog.hpp"
#include "tui/render/activity_marks.hpp"
#include "tui/render/count_format.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Modifier;
using toolkit::Span;
using toolkit::Style;


Style bold(toolkit::Color color) { return toolkit::fg(color).add_modifier(Modifier::bold()); }

// Tool names (exact, case-sensitive) and the catalog key of their verb.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kToolVerbs{{
    {"Read", "status.act.reading"},
    {"NotebookRead", "status.act.reading"},
    {"Edit", "status.act.editing"},
    {"Write", "status.act.editing"},
    {"MultiEdit", "status.act.editing"},
    {"NotebookEdit", "status.act.editing"},
    {"Bash", "status.act.running"},
    {"BashOutput", "status.act.running"},
    {"KillBash", "status.act.running"},
    {"Grep", "status.act.searching"},
    {"Glob", "status.act.searching"},
    {"LS", "status.act.searching"},
    {"WebFetch", "status.act.fetching"},
    {"WebSearch", "status.act.fetching"},
}};

// The activity text, one bold span per character with a two-character
// highlight sweeping across it every four ticks.
void push_shimmer(Spans& out, const std::string& label, const Activity& activity) {
  const Theme theme = activity.theme;
  if (!activity.animations) {
    out.emplace_back(label, bold(theme[Role::Accent]));
    return;
  }
  // The pieces are views into label, cut at code point boundaries so that no span gets part of a
  // character; they are copied when the spans are made.
  std::vector<std::string_view> chars;
  std::size_t pos = 0;
  while (pos < label.size()) {
    const std::size_t from = pos;
    text::next_code_point(label, pos);
    chars.push_back(std::string_view(label).substr(from, pos - from));
  }
  if (chars.empty()) return;
  // The four extra positions are a pause between sweeps. With 9 characters p runs from 0 to 12: 0
  // lights only the first, 5 lights indices 4 and 5, 9 lights only the last, and 10 to 12 light
  // none.
  const std::size_t p = (activity.tick / 4U) % (chars.size() + 4);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const bool lit = i == p || i + 1 == p;
    out.emplace_back(std::string(chars[i]), bold(theme[lit ? Role::Text : Role::Accent]));
  }
}

}  // namespace

std::vector<Spans> brand_header(Theme theme, i18n::Lang locale) {
  const Style accent = toolkit::fg(theme[Role::Accent]);
  const Style muted = toolkit::fg(theme[Role::Muted]);
  std::vector<Spans> lines;
  lines.emplace_back();
  // The logo part is ten columns wide in all three rows, which lines up the name and the tagline;
  // new art must keep the widths equal.
  lines.push_back({Span(" ▟▀▀▀▀▀▙  ", accent), Span("Tolvar", bold(theme[Role::AccentBright])),
                   Span("  v" + std::string(kVersion), muted)});
  lines.push_back({Span(" ▌ ", accent), Span(">", bold(theme[Role::AccentBright])), Span(" "), Span("_", accent),
                   Span(" ▐  ", accent), Span(std::string(i18n::t_in(locale, "picker.tagline")), muted)});
  lines.push_back({Span(" ▜▄▄▄▄▄▛  ", accent)});
  lines.emplace_back();
  return lines;
}

std::string_view esc_hint(i18n::Lang locale, std::optional<Instant> esc_pressed, Instant now) {
  // The window excludes its end: at a gap of exactly kEscWindow the hint is back to the cancel
  // text.
  const bool recent = esc_pressed && (*esc_pressed > now || now - *esc_pressed < kEscWindow);
  return i18n::t_in(locale, recent ? "status.esc_confirm" : "status.esc_cancel");
}

std::string activity_text(const Activity& activity) {
  if (!activity.tool_running) return std::string(i18n::t_in(activity.locale, "status.thinking"));
  const std::string using_tool(i18n::t_in(activity.locale, "status.using_tool"));
  if (!activity.tool) return using_tool + "…";
  for (const auto& [name, key] : kToolVerbs) {
    if (name == *activity.tool) return std::string(i18n::t_in(activity.locale, key)) + "…";
  }
  // A tool missing from the table appears under its own name, untranslated.
  return using_tool + " " + *activity.tool + "…";
}

Spans activity_line(const Activity& activity, Instant now) {
  const Theme theme = activity.theme;
  Spans out;
  const std::string_view glyph = activity.animations ? kSpinner[activity.tick % 10] : "⋯";
  out.emplace_back(std::string(glyph) + " ", toolkit::fg(theme[Role::Accent]));
  push_shimmer(out, activity_text(activity), activity);

  std::uint64_t seconds = 0;
  // A start that is unset or ahead of now counts as 0 seconds; without the test a negative
  // duration would wrap to a huge unsigned number.
  if (activity.turn_started && now > *activity.turn_started) {
    seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - *activity.turn_started).count());
  }
  std::string suffix = "  (" + std::to_string(seconds) + "s";
  if (activity.session_tokens != 0) suffix += " · ≈" + compact_count(activity.session_tokens) + " token";
  suffix += " · " + std::string(esc_hint(activity.locale, activity.esc_pressed, now)) + ")";
  out.emplace_back(std::move(suffix), toolkit::fg(theme[Role::Muted]));
  return out;
}

}  // namespace tolvar::tui::render
