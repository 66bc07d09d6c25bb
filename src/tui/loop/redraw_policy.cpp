/*
 * Turns marks and App state into one draw decision per cycle. before_wait gathers the reasons for
 * a full repaint and adds the dirty mark and any paced frame that is due. It only decides: the
 * marks stay set until drawn clears them, so a cycle that skips that call asks for the same draw
 * again. frame_due gives the loop its wake-up time for a waiting frame.
 */
#include "tui/loop/redraw_policy.hpp"

#include <algorithm>


namespace tolvar::tui {

namespace {

using namespace std::chrono_literals;

}  // namespace

bool app_is_live(const App& app, bool continuous_run) {
  return app.agentic_in_flight || app.tool_running || continuous_run ||
         (app.run_live && !app.delivered && !app.aborted);
}

std::uint16_t composer_height(std::uint16_t wrapped_rows) {
  if (wrapped_rows == 0) return 3;
  return static_cast<std::uint16_t>(std::min<std::uint16_t>(wrapped_rows, 6) + 2);
}

// Set one interval back, so a frame pending at the very start is already due.
RedrawPolicy::RedrawPolicy(Clock::time_point start, bool sync_output)
    : sync_output_(sync_output), last_draw_(start - kFrameInterval) {}

RedrawPolicy::Decision RedrawPolicy::before_wait(App& app, bool live, std::uint16_t composer_rows,
                                                 Clock::time_point now) {
  bool full = false;
  if (was_live_ && !live) {
    // The flag is taken just below, so the end of work gets its full repaint from this same call.
    app.terminal_contaminated = true;
    settled_at_ = now;
  }
  if (live) settled_at_.reset();
  was_live_ = live;

  if (std::exchange(app.terminal_contaminated, false)) full = true;

  const std::uint16_t height = composer_height(composer_rows);
  if (last_composer_height_ && *last_composer_height_ != height) full = true;
  last_composer_height_ = height;

  if (last_resize_ && now - *last_resize_ < 300ms) full = true;
  // The periodic heartbeat repaint is for a console that renders partial
  // updates badly; a terminal here gets full repaints only at the moments above.

  const bool draw = full || dirty_ || (frame_pending_ && now - last_draw_ >= kFrameInterval);
  return Decision{.draw = draw, .full_repaint = full};
}

void RedrawPolicy::drawn(Clock::time_point now) {
  dirty_ = false;
  frame_pending_ = false;
  last_draw_ = now;
}

void RedrawPolicy::confirm_sync_output(bool supported) noexcept {
  sync_output_ = supported;
  sync_confirmed_ = supported;
}

std::optional<RedrawPolicy::Clock::time_point> RedrawPolicy::frame_due() const {
  if (!frame_pending_) return std::nullopt;
  return last_draw_ + kFrameInterval;
}

}  // namespace tolvar::tui
