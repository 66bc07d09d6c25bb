/*
 * Records terminal output in memory while keeping a cell model of the screen. Drawing calls queue
 * encoded bytes in pending_ and change the model at once; only a successful flush() moves the
 * bytes to written_, so the model can be ahead of the flushed bytes.
 */
#include "tui/toolkit/headless_backend.hpp"

#include "core/error.hpp"

namespace tolvar::tui::toolkit {

HeadlessBackend::HeadlessBackend(Size size) : screen_(Rect::of(size)) {}

void HeadlessBackend::resize(Size size) { screen_.resize(Rect::of(size)); }

std::string HeadlessBackend::screen_text() const {
  std::string out;
  const Rect area = screen_.area();
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    if (y > area.y) out += '\n';
    out += screen_.row_text(y);
  }
  return out;
}

std::string HeadlessBackend::take_bytes() {
  // written_ only grows, so taken_ never passes its end; with nothing new the result is empty.
  std::string out = written_.substr(taken_);
  taken_ = written_.size();
  return out;
}

void HeadlessBackend::clear_screen() {
  encoder_.clear_screen(pending_);
  screen_.reset();
}

void HeadlessBackend::draw(std::span<const CellUpdate> updates) {
  encoder_.draw(pending_, updates);
  for (const CellUpdate& update : updates) screen_.set_cell(update.position, *update.cell);
}

void HeadlessBackend::set_cursor(std::optional<Position> at) {
  encoder_.cursor(pending_, at);
  cursor_ = at;
}

void HeadlessBackend::begin_synchronized_update() { pending_ += kBeginSynchronizedUpdate; }

void HeadlessBackend::end_synchronized_update() { pending_ += kEndSynchronizedUpdate; }

// Raw bytes reach the output only: screen_ and cursor_ do not reflect them.
void HeadlessBackend::write_raw(std::string_view bytes) {
  pending_ += bytes;
  encoder_.forget();
}

void HeadlessBackend::flush() {
  // A refused flush drops the queued bytes and is not counted, but the screen model keeps its
  // changes.
  if (fail_flushes_) {
    pending_.clear();
    encoder_.forget();
    throw Error("cannot write to the terminal", {"the headless terminal refuses output"});
  }
  written_ += pending_;
  pending_.clear();
  ++flushes_;
}

}  // namespace tolvar::tui::toolkit
