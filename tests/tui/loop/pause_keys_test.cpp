#include <gtest/gtest.h>

#include "tui/loop/pause_keys.hpp"

namespace tolvar::tui {
namespace {

using input::KeyCode;
using input::KeyPress;
using input::Modifiers;

// While a trust pause waits, only its answers and Ctrl+C do anything: a key
// that reached the composer would be typed into the next message, and an Esc
// that only armed the cancel window left the pause waiting out its time.
TEST(PauseKeys, EveryKeyIsAnAnswerOrSwallowedExceptCtrlC) {
  struct Case {
    KeyPress key;
    PauseKey expected;
  };
  const Case cases[] = {
      {KeyPress::character(U'y'), PauseKey::Allow},
      {KeyPress::character(U'Y'), PauseKey::Allow},
      {KeyPress::character(U'n'), PauseKey::Deny},
      {KeyPress::character(U'N'), PauseKey::Deny},
      {KeyPress::of(KeyCode::Esc), PauseKey::Deny},
      {KeyPress::character(U'c', Modifiers::Control), PauseKey::PassOn},
      {KeyPress::character(U'x'), PauseKey::Swallow},
      {KeyPress::character(U'是'), PauseKey::Swallow},
      {KeyPress::character(U' '), PauseKey::Swallow},
      {KeyPress::of(KeyCode::Enter), PauseKey::Swallow},
      {KeyPress::of(KeyCode::Backspace), PauseKey::Swallow},
      {KeyPress::of(KeyCode::Up), PauseKey::Swallow},
      {KeyPress::of(KeyCode::Tab), PauseKey::Swallow},
      {KeyPress::function_key(1), PauseKey::Swallow},
      {KeyPress::character(U'y', Modifiers::Control), PauseKey::Swallow},
      {KeyPress::character(U'n', Modifiers::Alt), PauseKey::Swallow},
      {KeyPress::of(KeyCode::Esc, Modifiers::Alt), PauseKey::Swallow},
      {KeyPress::character(U'd', Modifiers::Control), PauseKey::Swallow},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pause_key(c.key), c.expected) << static_cast<int>(c.key.code) << " " << static_cast<std::uint32_t>(c.key.ch);
}

}  // namespace
}  // namespace tolvar::tui
