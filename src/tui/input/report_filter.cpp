/*
 * Runs a small state machine over key presses, so that a terminal report arriving as ordinary keys
 * is dropped before it is handled as typing. The state says how far into a report the keys have
 * come, and the held keys are what must be handed on if it turns out not to be one. Each key is
 * passed through, held, swallowed with what is held, or given back behind the held keys.
 */
#include "tui/input/report_filter.hpp"

#include <utility>

namespace tolvar::tui::input {

namespace {

constexpr std::size_t kHeldLimit = 40;

// Shift is let through, since a capital such as the M that ends a report may carry it.
bool plain(const KeyPress& key) {
  return !has(key.modifiers, Modifiers::Control) && !has(key.modifiers, Modifiers::Alt) &&
         !has(key.modifiers, Modifiers::Super);
}

bool is_plain_char(const KeyPress& key, char32_t c) { return key.code == KeyCode::Char && key.ch == c && plain(key); }

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

}  // namespace

std::vector<KeyPress> ReportFilter::hold(const KeyPress& key) {
  // With 40 keys held, the next one releases all 41 in order, so a long run of digits cannot pile
  // up. Callers set the state before calling, so the Idle set here stands.
  if (held_.size() >= kHeldLimit) {
    held_.push_back(key);
    state_ = State::Idle;
    return std::exchange(held_, {});
  }
  held_.push_back(key);
  return {};
}

std::vector<KeyPress> ReportFilter::swallow(State next) {
  held_.clear();
  state_ = next;
  return {};
}

std::vector<KeyPress> ReportFilter::give_back(const KeyPress& key) {
  state_ = State::Idle;
  std::vector<KeyPress> out = std::exchange(held_, {});
  out.push_back(key);
  return out;
}

std::vector<KeyPress> ReportFilter::flush() {
  state_ = State::Idle;
  remaining_ = 0;
  return std::exchange(held_, {});
}

std::vector<KeyPress> ReportFilter::filter(const KeyPress& key) {
  const bool is_char = key.code == KeyCode::Char;
  switch (state_) {
    case State::Idle:
      if (key.code == KeyCode::Esc && plain(key)) {
        state_ = State::AfterEsc;
        return hold(key);
      }
      return {key};
    case State::AfterEsc:
      if (is_plain_char(key, U'[')) {
        state_ = State::AfterCsi;
        return hold(key);
      }
      return give_back(key);
    case State::AfterCsi:
      if (!is_char || !plain(key)) return give_back(key);
      switch (key.ch) {
        case U'<': state_ = State::SgrMouse; return hold(key);
        case U'?': return swallow(State::PrivateReply);
        case U'I':
        case U'O': return swallow(State::Idle);
        case U'M': remaining_ = 3; return swallow(State::X10Mouse);
        default: return give_back(key);
      }
    case State::SgrMouse:
      if (!is_char) return give_back(key);
      if (key.ch == U'M' || key.ch == U'm') return swallow(State::Idle);
      if (is_digit(key.ch) || key.ch == U';') return hold(key);
      return give_back(key);
    case State::X10Mouse:
      // Counts 3, 2, 1: the third key dropped, whatever it is, returns the filter to Idle.
      if (remaining_ < 2) state_ = State::Idle;
      if (remaining_ > 0) --remaining_;
      return {};
    case State::PrivateReply:
      if (!is_char) return give_back(key);
      if (is_ascii_letter(key.ch)) return swallow(State::Idle);
      if (plain(key) && (key.ch == U'$' || is_digit(key.ch) || key.ch == U';')) return hold(key);
      return give_back(key);
  }
  return {key};
}

}  // namespace tolvar::tui::input
