#pragma once

// The byte reader decodes terminal reports itself, but one split by a slow
// link (its tail arriving after the reader gave up on the lone Esc) comes
// out as a row of ordinary keys: Esc, "[", parameters, a final letter. This
// filter sits between the keys and the key handler: it holds back keys that
// may begin such a report, drops the complete reports of four kinds (X10 and
// SGR mouse, focus, private-mode replies) and gives back everything else in
// order. The loop flushes it at every tick, so a lone Esc is never held long.

#include <cstdint>
#include <vector>

#include "tui/input/events.hpp"

namespace tolvar::tui::input {

class ReportFilter {
 public:
  // The keys the key handler is to receive now, oldest first.
  std::vector<KeyPress> filter(const KeyPress& key);
  // Everything held, as ordinary keys; the filter starts afresh.
  std::vector<KeyPress> flush();
  bool holding() const noexcept { return !held_.empty(); }

 private:
  enum class State : std::uint8_t { Idle, AfterEsc, AfterCsi, SgrMouse, X10Mouse, PrivateReply };

  std::vector<KeyPress> hold(const KeyPress& key);
  std::vector<KeyPress> swallow(State next);
  std::vector<KeyPress> give_back(const KeyPress& key);

  std::vector<KeyPress> held_;
  State state_ = State::Idle;
  std::uint8_t remaining_ = 0;
};

}  // namespace tolvar::tui::input
