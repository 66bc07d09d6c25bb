/*
 * Builds the title row and keeps the thinking entry, the bell and the task list up to date.
 * pipeline_status_line joins its parts in a fixed order; a part with nothing to say is an empty
 * string, and the others bring their own separator, so the join needs no checks. The row is a
 * snapshot: spinners and elapsed times move only when it is built again with a later tick and
 * `now`.
 */
#include "tui/app/status_line.hpp"

#include <array>
#include <chrono>
#include <cstddef>

#include <fmt/format.h>

#include "agent/plan/brain_plan.hpp"
#include "agent/plan/plan.hpp"
#include "agent/state/phase.hpp"
#include "core/text.hpp"
#include "agent/road/outcome.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace {

constexpr std::uint8_t kPending = 0;
constexpr std::uint8_t kRunning = 1;
constexpr std::uint8_t kDone = 2;

constexpr std::string_view kPendingGlyph = "○";
constexpr std::string_view kDoneGlyph = "●";
constexpr std::array<std::string_view, 4> kRunningFrames{"◐", "◓", "◑", "◒"};
constexpr std::array<std::string_view, 10> kSpinnerFrames{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::string_view kStillSpinner = "⋯";

constexpr std::uint64_t kBellAfterSeconds = 5;

std::uint64_t whole_seconds_since(Instant since, Instant now) {
  // A start later than `now` counts as zero; otherwise the negative difference would turn into a
  // huge unsigned number.
  if (now <= since) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
}

std::string_view phase_wire_name(std::uint8_t phase) {
  // The stored number is an index into kAllPhases, so it is checked before use and an unknown one
  // shows as "?".
  if (phase >= agent::state::kAllPhases.size()) return "?";
  return agent::state::phase_name(agent::state::kAllPhases[phase]);
}

std::string_view phase_glyph(const App& app, std::uint8_t status) {
  if (status == kPending) return kPendingGlyph;
  if (status == kRunning) {
    // Halving the tick holds each frame for two ticks, so the four frames take eight. Without
    // animations a running phase looks like a pending one here, and current_phase_part names it.
    return app.animations_enabled ? kRunningFrames[(app.tick / 2) % kRunningFrames.size()] : kPendingGlyph;
  }
  return kDoneGlyph;
}

std::string progress_part(const App& app) {
  std::size_t done = 0;
  bool any_running = false;
  std::string glyphs;
  for (const PhaseProgress& entry : app.phase_progress) {
    done += entry.status == kDone ? 1 : 0;
    any_running = any_running || entry.status == kRunning;
    glyphs += phase_glyph(app, entry.status);
  }
  // Stays hidden until some phase has started. With five phases, two done and the third running,
  // it reads like "●●◐○○ 2/5".
  if (app.phase_progress.empty() || (!any_running && done == 0)) return {};
  return fmt::format(" · {} {}/{}", glyphs, done, app.phase_progress.size());
}

std::string current_phase_part(const App& app, Instant now) {
  // At a gate the run waits for the user: nothing spins, whatever phase the
  // progress still marks as running.
  if (app.active_gate != UiGate::None) return {};
  for (const PhaseProgress& entry : app.phase_progress) {
    if (entry.status != kRunning) continue;
    const std::string_view spinner =
        app.animations_enabled ? kSpinnerFrames[app.tick % kSpinnerFrames.size()] : kStillSpinner;
    std::string part = fmt::format(" {} {}", spinner, phase_wire_name(entry.phase));
    if (app.phase_started) part += " " + elapsed_text(*app.phase_started, now);
    return part;
  }
  return {};
}

std::string gate_part(const App& app) {
  const std::optional<agent::state::Gate> gate = state_gate(app.active_gate);
  if (!gate) return {};
  return fmt::format(" · [gate] {}", agent::state::gate_name(*gate));
}

std::string outcome_part(const App& app) {
  // The title row says what the run's ending record says, never more.
  if (app.run_outcome) return " · " + agent::road::verdict_line(*app.run_outcome, app.lang);
  if (app.aborted) return fmt::format(" · [aborted] {}", i18n::t_in(app.lang, "status.aborted"));
  return {};
}

std::string design_part(const App& app) {
  if (!app.user_config.design_system) return {};
  return " · [design] " + *app.user_config.design_system;
}

std::string run_time_part(const App& app, Instant now) {
  if (!app.run_started || app.delivered || app.active_gate != UiGate::None) return {};
  return " · [time] " + elapsed_text(*app.run_started, now);
}

}  // namespace

std::string elapsed_text(Instant since, Instant now) {
  const std::uint64_t seconds = whole_seconds_since(since, now);
  if (seconds < 60) return fmt::format("{}s", seconds);
  // 59 seconds give "59s", 60 give "1:00" and 125 give "2:05". Hours are not split off: 3600 give
  // "60:00".
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

void pipeline_status_line(App& app, Instant now) {
  app.status_line = "● " + app.worker_label + progress_part(app) + current_phase_part(app, now) + gate_part(app) +
                    outcome_part(app) + design_part(app) + run_time_part(app, now);
}

void begin_thinking_line(App& app, Instant now) {
  // One thinking line at a time: a repeated call keeps the first start time and adds no second
  // entry.
  if (app.thinking_active) return;
  app.thinking_since = now;
  push_message(app, ChatRole::System, "[thinking] " + std::string(i18n::t_in(app.lang, "status.thinking")));
  app.thinking_active = true;
  // Relies on the push above having appended the line last; taken before it, the index would point
  // at the previous entry.
  app.thinking_entry = app.transcript.size() - 1;
  app.transcript.back().collapsed = true;
}

void maybe_ring_bell(App& app, std::optional<Instant> since, Instant now) {
  if (!since || !app.bell_enabled) return;
  // Only whole seconds count, so 4.9 seconds stay silent and 5.0 ring.
  if (whole_seconds_since(*since, now) < kBellAfterSeconds) return;
  app.bell_pending = true;
  // Stops at the maximum instead of wrapping round to zero.
  if (app.bell_count < UINT64_MAX) ++app.bell_count;
}

// Adds a task only when none is running, so a run started while a task is open continues that
// task. The list is saved only when a label was filled in or a task was added.
void track_task(App& app, std::string_view text, std::uint64_t now_unix, Instant now) {
  std::string label = requirement_summary(text);
  for (auto it = app.tasks.tasks.rbegin(); it != app.tasks.tasks.rend(); ++it) {
    if (it->status != TaskStatus::Running) continue;
    // The running task keeps its label; an unlabelled one takes this one.
    if (it->requirement.empty() && !label.empty()) {
      it->requirement = std::move(label);
      save_tasks(app.project_root, app.tasks);
    }
    return;
  }
  app.tasks.add(label, now_unix, now);
  save_tasks(app.project_root, app.tasks);
}

std::string seat_from_title(std::string_view title) {
  const std::string_view trimmed = text::trim_end(title);
  if (!trimmed.ends_with(')')) return {};
  const std::size_t open = trimmed.rfind('(');
  if (open == std::string_view::npos) return {};
  // The length leaves out both brackets: in "a (b)", 5 characters with the bracket at 2, it is 5 -
  // 2 - 2 = 1, giving "b". The last "(" counts, so earlier brackets in the title do no harm, and
  // text that parse_seat does not know gives an empty result.
  const std::string_view inner = trimmed.substr(open + 1, trimmed.size() - open - 2);
  if (inner.empty()) return {};
  const std::optional<agent::plan::Seat> seat = agent::plan::parse_seat(inner);
  return seat ? std::string(agent::plan::seat_id(*seat)) : std::string();
}

}  // namespace tolvar::tui
