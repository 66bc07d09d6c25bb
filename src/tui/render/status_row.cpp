/*
 * Gathers the parts of one status line from the application state and draws them. status_parts
 * asks hint_key first: no hint means the gate form, otherwise chips and gauges are collected and
 * joined with separators. status_text works out the activity text on its own, and meta_row fits
 * both into the row. meta_row relies on the order status_parts leaves, with the hint last and its
 * separator just before it.
 */
#include "tui/render/status_row.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "agent/state/phase.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/completion/completion.hpp"
#include "tui/render/activity_marks.hpp"
#include "tui/render/chat_blocks.hpp"
#include "tui/render/count_format.hpp"
#include "tui/render/live_work.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/text_measure.hpp"
#include "tui/toolkit/wrap.hpp"
#include "tui/render/theme_style.hpp"
#include "tui/toolkit/layout.hpp"

namespace tolvar::tui::render {

namespace {

namespace st = agent::state;
using toolkit::Span;

constexpr std::uint16_t kGaugeMinWidth = 60;
constexpr std::size_t kModelColumns = 36;

std::string lookup(const App& app, std::string_view key) { return std::string(i18n::t_in(app.lang, key)); }

std::string base_label(const App& app) {
  return app.backend && !app.backend->empty() ? *app.backend : std::string("offline");
}

StatusPart trust_chip(App& app, Theme theme) {
  switch (effective_trust_tier(app)) {
    case st::TrustMode::Plan: return {lookup(app, "mode.plan_chip"), theme[Role::Info]};
    case st::TrustMode::Guarded: return {lookup(app, "mode.guarded_chip"), theme[Role::Warning]};
    // Auto leaves the switch and shares the final return, so a mode without a case of its own
    // would show the auto chip.
    case st::TrustMode::Auto: break;
  }
  return {lookup(app, "mode.auto_chip"), theme[Role::Success]};
}

std::optional<StatusPart> run_chip(const App& app, Theme theme) {
  const auto& tasks = app.tasks.tasks;
  // The search runs from the back, so with several tasks running the last one in the list gets the
  // chip.
  const auto running = std::find_if(tasks.rbegin(), tasks.rend(), [](const Task& t) { return t.status == TaskStatus::Running; });
  if (running == tasks.rend()) return std::nullopt;
  const std::string text = running->total == 0
                               ? lookup(app, "tui.chip.run_indeterminate")
                               : i18n::t_args_in(app.lang, "tui.chip.run",
                                                 {std::to_string(running->done), std::to_string(running->total)});
  return StatusPart{text, theme[Role::Info]};
}

std::optional<StatusPart> token_gauge(const App& app, Theme theme) {
  if (app.tokens_total == 0) return std::nullopt;
  std::string text = i18n::t_args_in(app.lang, "tui.gauge.tokens", {compact_count(app.tokens_total)});
  // Three units of cost per million tokens: 250,000 tokens give 0.75. A cost below 0.01 is left
  // out, so it first appears at 3,334 tokens.
  const double cost = static_cast<double>(app.tokens_total) / 1'000'000.0 * 3.0;
  if (cost >= 0.01) text += " · " + i18n::t_args_in(app.lang, "tui.gauge.cost", {fmt::format("{:.2f}", cost)});
  return StatusPart{std::move(text), theme[Role::Info]};
}

// used × 100 ÷ window without overflowing: at least 100 once the window is full.
std::uint64_t used_percent(std::uint64_t used, std::uint64_t window) {
  if (window == 0) return 0;
  if (used >= window) return 100;
  constexpr std::uint64_t kSafe = UINT64_MAX / 100;
  // 45,000 of 200,000 gives 4,500,000 / 200,000 = 22. The second form divides the window first; it
  // is reached only when `window` is larger than `used` and so larger than kSafe, which keeps
  // window / 100 above zero.
  return used <= kSafe ? used * 100 / window : used / (window / 100);
}

std::optional<StatusPart> context_gauge(const App& app, Theme theme) {
  if (app.context_tokens == 0 || !app.context_window) return std::nullopt;
  const std::uint64_t window = *app.context_window;
  const std::uint64_t used = app.context_tokens;
  const std::uint64_t ratio = used_percent(used, window);
  const std::uint64_t percent = std::min<std::uint64_t>(ratio, 100);
  const std::string text = i18n::t_args_in(app.lang, "tui.gauge.context",
                                           {compact_count(used), compact_count(window), std::to_string(percent)});
  // The colour changes at 80 of the rounded-down percentage: 159,999 of 200,000 is 79 and stays
  // Info, 160,000 is 80 and turns Warning.
  return StatusPart{text, theme[ratio >= 80 ? Role::Warning : Role::Info]};
}

std::vector<StatusPart> gate_form(const App& app, Theme theme) {
  const std::optional<st::Gate> gate = state_gate(app.active_gate);
  const std::string name = gate ? std::string(st::gate_name(*gate)) : std::string();
  std::vector<StatusPart> parts{
      {i18n::t_args_in(app.lang, "tui.hint.gate_tag", {name}), theme[Role::Warning]},
      {lookup(app, "tui.hint.gate_action"), theme[Role::Muted]},
      {"· ", theme[Role::Border]},
      {base_label(app), theme[Role::Muted]},
  };
  if (std::optional<std::string> model = model_meta(app)) {
    parts.push_back({"·", theme[Role::Border]});
    parts.push_back({std::move(*model), theme[Role::Muted]});
  }
  return parts;
}

// The key hint, or none when the row takes its gate form.
std::optional<std::string> hint_key(App& app) {
  const bool gate = app.active_gate != UiGate::None;
  // The first match wins, and an open mention completion comes before everything else, a waiting
  // gate included.
  if (!complete_mention(app).empty()) return "tui.hint.mention";
  if (app.input.empty()) {
    if (gate) return std::nullopt;
    if (app.agentic_in_flight || app.tool_running) return "tui.hint.running";
    if (app.delivered) return "tui.hint.finished";
    if (app.aborted) return "tui.hint.aborted";
    if (!app.run_live) return "tui.hint.idle";
    return "tui.hint.running";
  }
  if (app.input.starts_with('/')) return "tui.hint.palette";
  // A slash command still gets its hint while a gate waits; other typed text leaves the gate form
  // in place.
  if (gate) return std::nullopt;
  if (app.input.find('\n') != std::string::npos) return "tui.hint.multiline";
  return "tui.hint.typed";
}

}  // namespace

std::optional<std::string> model_meta(const App& app) {
  const std::string_view model = text::trim(app.model);
  if (model.empty()) return std::nullopt;
  return i18n::t_args_in(app.lang, "tui.meta.model", {truncate_to_width(model, kModelColumns)});
}

std::vector<StatusPart> status_parts(App& app, std::uint16_t width) {
  const Theme theme = current_theme();
  const std::optional<std::string> hint = hint_key(app);
  if (!hint) return gate_form(app, theme);

  std::vector<StatusPart> items{{"Tolvar", theme[Role::Accent]}, {base_label(app), theme[Role::Muted]}, trust_chip(app, theme)};
  if (std::optional<std::string> model = model_meta(app)) items.push_back({std::move(*model), theme[Role::Muted]});
  if (std::optional<StatusPart> chip = run_chip(app, theme)) items.push_back(std::move(*chip));
  if (const std::size_t queued = app.queued_messages.size() + app.chat_queue.size(); queued > 0) {
    items.push_back({fmt::format("[queued {}]", queued), theme[Role::Warning]});
  }
  if (width >= kGaugeMinWidth) {
    if (std::optional<StatusPart> gauge = token_gauge(app, theme)) items.push_back(std::move(*gauge));
    if (std::optional<StatusPart> gauge = context_gauge(app, theme)) items.push_back(std::move(*gauge));
  }
  items.push_back({lookup(app, *hint), theme[Role::Muted]});

  std::vector<StatusPart> parts;
  // A separator goes before every item but the first, so five items become nine parts. It carries
  // no blanks, because meta_row adds the space after each part.
  for (StatusPart& item : items) {
    if (!parts.empty()) parts.push_back({"·", theme[Role::Border]});
    parts.push_back(std::move(item));
  }
  return parts;
}

std::optional<StatusPart> status_text(const App& app, Instant now) {
  if (app.agentic_in_flight) return std::nullopt;
  std::string text;
  if (app.aborted) {
    text = "[aborted] " + lookup(app, "status.aborted");
  } else if (app.run_live) {
    // An arming time later than `now` counts as recent without looking at the difference.
    const bool esc_recent = app.esc_armed_at && (*app.esc_armed_at > now || now - *app.esc_armed_at < kEscWindow);
    const std::string hint(esc_hint(app.lang, app.esc_armed_at, now));
    // A notice brings the Esc hint along whether or not Esc was armed recently; without a notice
    // the hint shows only inside the window.
    if (app.transient_notice) {
      text = app.status_line + " · " + *app.transient_notice + " · " + hint;
    } else {
      text = esc_recent ? app.status_line + " · " + hint : app.status_line;
    }
  } else if (app.delivered) {
    text = lookup(app, "tui.status.complete");
  } else {
    text = lookup(app, "status.ready");
  }
  const Theme theme = current_theme();
  return StatusPart{std::move(text), theme[is_stalled(app, now) ? Role::Error : Role::Info]};
}

void meta_row(toolkit::Frame& frame, toolkit::Rect row, const std::vector<StatusPart>& parts,
              const std::optional<StatusPart>& status) {
  if (row.empty()) return;
  const auto width_of = [](const std::vector<StatusPart>& list) {
    // Mirrors the drawing below: one leading blank, then each part with a blank after it. Parts of
    // 6 and 1 columns count 1 + 7 + 2 = 10.
    std::uint64_t total = 1;
    for (const StatusPart& part : list) total += text_display_width(part.text) + 1;
    return total;
  };
  // The status says what is happening now; the key hint at the end of the
  // left side is the first to go when both do not fit.
  std::vector<StatusPart> left_parts = parts;
  const std::uint64_t status_width = status ? text_display_width(status->text) : 0;
  // In a row of 80 columns, parts measuring 70 and a status of 15 need 85, so the last two parts
  // go. In the gate form those are the model and its separator, or the base label and its
  // separator when no model is set. Without a status nothing is dropped here.
  if (status && left_parts.size() > 2 && width_of(left_parts) + status_width > row.width) {
    left_parts.erase(left_parts.end() - 2, left_parts.end());  // the hint and the separator before it
  }
  // What still does not fit is cut with an ellipsis, never mid-cell silently.
  toolkit::Line left(Span(" "));
  std::uint64_t left_width = 1;
  for (const StatusPart& part : left_parts) {
    // Stopping here also keeps the unsigned subtraction in the next statement from wrapping.
    if (left_width >= row.width) break;
    const std::string shown = toolkit::fit_width(part.text, row.width - left_width);
    left.spans.emplace_back(shown, toolkit::fg(part.color));
    left.spans.emplace_back(" ");
    left_width += text_display_width(shown) + 1;
  }
  // The blank after a part that fills the row puts left_width one past the row's width, so the
  // subtraction needs this guard against wrapping.
  const std::uint64_t room = row.width > left_width ? row.width - left_width : 0;
  toolkit::Buffer& buffer = frame.buffer();
  if (!status || room < 2) {
    buffer.set_line({row.x, row.y}, left, row.width);
    return;
  }
  const std::string shown = toolkit::fit_width(status->text, room);
  const std::uint16_t shown_width = text_display_width(shown);
  // The status gets exactly its own width and the left side the rest. Since `room` was measured
  // after the left side, the narrower left half still holds all of it.
  const auto halves = toolkit::split_horizontal(row, {toolkit::Constraint::min(0), toolkit::Constraint::length(shown_width)});
  buffer.set_line({halves[0].x, halves[0].y}, left, halves[0].width);
  buffer.set_string({halves[1].x, halves[1].y}, shown, toolkit::fg(status->color), halves[1].width);
}

}  // namespace tolvar::tui::render
