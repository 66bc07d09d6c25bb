/*
 * Times each key against the previous one, then remembers it for the next.
 */
#include "tui/loop/key_burst.hpp"

#include <utility>

namespace tolvar::tui {

bool KeyBurst::key(Instant now) {
  const std::optional<Instant> before = std::exchange(last_key_, now);
  return before && now - *before <= kWindow;
}

}  // namespace tolvar::tui
