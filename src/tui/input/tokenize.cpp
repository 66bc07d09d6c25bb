#include "tui/input/tokenize.hpp"

#include <cstring>

#include "core/text.hpp"

namespace tolvar::tui::input {

namespace {

constexpr unsigned char kEscByte = 0x1B;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kBackslash = 0x5C;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

unsigned char byte_at(std::string_view bytes, std::size_t at) noexcept { return static_cast<unsigned char>(bytes[at]); }

bool in_range(unsigned char b, unsigned char low, unsigned char high) noexcept { return b >= low && b <= high; }

bool is_control_string(ScanState state) noexcept {
  return state == ScanState::Osc || state == ScanState::Dcs || state == ScanState::Apc;
}

void push_text(std::vector<InputToken>& out, std::string_view run) {
  if (run.empty()) return;
  if (text::is_valid_utf8(run)) out.push_back(InputToken::text(std::string(run)));
  else out.push_back(InputToken::text(text::decode_utf8_lossy(run)));
}

// Where a character cut off at the very end of `run` starts: a lead byte
// followed by fewer continuation bytes than it needs, each in its range, so
// the next chunk may still complete it; kNone when the run ends otherwise.
// Whatever comes before does not matter: the lossy conversion never takes a
// lead byte into the replacement of the bytes before it, so the run up to
// the cut converts the same whether or not the character follows in this
// chunk.
std::size_t cut_off_tail_start(std::string_view run) {
  const std::size_t size = run.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char b = byte_at(run, size - back);
    if (b < 0x80) return kNone;
    if (b < 0xC0) continue;  // a continuation byte: the lead is further back
    const std::size_t length = in_range(b, 0xC2, 0xDF) ? 2 : in_range(b, 0xE0, 0xEF) ? 3 : in_range(b, 0xF0, 0xF4) ? 4 : 0;
    if (length <= back) return kNone;  // complete, or not a lead byte at all
    if (back >= 2) {
      // The second byte of these leads has a narrower range.
      const unsigned char b1 = byte_at(run, size - back + 1);
      if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F))
        return kNone;
    }
    return size - back;
  }
  return kNone;
}

// How much of an unfinished sequence kept as pending bytes needs no second
// look: all of it, except an ESC at the end of a control string, which may
// yet be followed by the backslash that ends the string.
std::size_t scanned_part(ScanState state, std::string_view pending) noexcept {
  if (is_control_string(state) && !pending.empty() && byte_at(pending, pending.size() - 1) == kEscByte)
    return pending.size() - 1;
  return pending.size();
}

}  // namespace

void push_text_token(std::vector<InputToken>& out, std::string_view run) { push_text(out, run); }

void tokenize_input(TokenizerState& st, std::string_view bytes, bool flush, std::vector<InputToken>& out) {
  // The working buffer is the pending bytes followed by the new ones. The
  // new bytes are appended to the pending buffer in place, so a sequence
  // that arrives in many chunks is not copied again with each one.
  std::string joined;
  std::string_view buf = bytes;
  std::size_t i = 0;
  if (!st.pending.empty()) {
    joined = std::move(st.pending);
    joined.append(bytes);
    buf = joined;
    i = st.scanned;
  }
  st.pending.clear();
  st.scanned = 0;
  // Keeps [from..end) as the pending bytes, reusing the working buffer
  // when there is one: only the bytes before `from` move out of the way.
  const auto keep_pending = [&](std::size_t from) {
    if (!joined.empty()) {
      joined.erase(0, from);
      st.pending = std::move(joined);
    } else {
      st.pending.assign(buf.substr(from));
    }
  };

  ScanState state = st.state;
  std::size_t t = 0;  // start of the current text run
  std::size_t s = 0;  // start of the current sequence
  bool awaiting_mouse_report = false;
  const std::size_t end = buf.size();

  const auto emit = [&](std::size_t from, std::size_t to) {
    out.push_back(InputToken::sequence(std::string(buf.substr(from, to - from))));
  };
  const auto finish_sequence = [&](std::size_t after) {
    emit(s, after);
    state = ScanState::Ground;
    t = after;
    i = after;
  };
  // Not a valid sequence after all: its bytes go back into the text, and the
  // byte at i is looked at again in the ground state.
  const auto abort = [&] {
    state = ScanState::Ground;
    t = s;
  };

  while (i < end && !awaiting_mouse_report) {
    if (state != ScanState::Ground && i - s >= SEQUENCE_CAP) {
      // No terminal sends a sequence this long: what there is of it goes
      // back into the text, and the scan goes on from here in the ground
      // state, so an unterminated one costs no more than its bytes.
      abort();
      continue;
    }
    const unsigned char b = byte_at(buf, i);
    switch (state) {
      case ScanState::Ground: {
        const void* esc = std::memchr(buf.data() + i, kEscByte, end - i);
        if (!esc) {
          i = end;
          break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(esc) - buf.data());
        push_text(out, buf.substr(t, i - t));
        s = i;
        state = ScanState::Escape;
        ++i;
        break;
      }
      case ScanState::Escape:
        if (b == kEscByte) {
          if (s < i) emit(s, i);  // a lone ESC
          s = i;
          ++i;
        } else if (b == 'O') {
          state = ScanState::Ss3;
          ++i;
        } else if (b == 'P') {
          state = ScanState::Dcs;
          ++i;
        } else if (b == '[') {
          state = ScanState::Csi;
          ++i;
        } else if (b == ']') {
          state = ScanState::Osc;
          ++i;
        } else if (b == '_') {
          state = ScanState::Apc;
          ++i;
        } else if (in_range(b, 0x20, 0x2F)) {
          state = ScanState::EscapeIntermediate;
          ++i;
        } else if (b == 0x08 || in_range(b, 0x30, 0x7F)) {
          finish_sequence(i + 1);
        } else {
          abort();
        }
        break;
      case ScanState::EscapeIntermediate:
        if (in_range(b, 0x20, 0x2F)) ++i;
        else if (b == 0x08 || in_range(b, 0x30, 0x7F)) finish_sequence(i + 1);
        else abort();
        break;
      case ScanState::Csi:
        if (b == 'M' && st.x10_mouse_lookahead && i == s + 2) {
          // A legacy mouse report is ESC [ M and three bytes of 0x20 or more.
          bool control_follows = false;
          std::size_t present = 0;
          for (std::size_t k = 1; k <= 3 && i + k < end; ++k) {
            ++present;
            if (byte_at(buf, i + k) < 0x20) control_follows = true;
          }
          if (control_follows) finish_sequence(i + 1);
          else if (present == 3) finish_sequence(i + 4);
          else awaiting_mouse_report = true;  // the next chunk completes it
        } else if (in_range(b, 0x40, 0x7E)) {
          finish_sequence(i + 1);
        } else if (in_range(b, 0x20, 0x3F)) {
          ++i;
        } else {
          abort();
        }
        break;
      case ScanState::Ss3:
        if (in_range(b, 0x40, 0x7E)) finish_sequence(i + 1);
        else abort();
        break;
      case ScanState::Osc:
      case ScanState::Dcs:
      case ScanState::Apc:
        // A control string runs to BEL or ESC backslash; every other byte,
        // a lone ESC among them, belongs to it.
        if (b == kBel) finish_sequence(i + 1);
        else if (b == kEscByte && i + 1 < end && byte_at(buf, i + 1) == kBackslash) finish_sequence(i + 2);
        else ++i;
        break;
    }
  }

  if (state != ScanState::Ground) {
    if (flush) {
      if (s < end) emit(s, end);
      st.state = ScanState::Ground;
      return;
    }
    st.state = state;
    const std::size_t scanned = awaiting_mouse_report ? i - s : scanned_part(state, buf.substr(s));
    keep_pending(s);
    st.scanned = scanned;
    return;
  }

  st.state = ScanState::Ground;
  const std::string_view run = buf.substr(t);
  const std::size_t cut = cut_off_tail_start(run);
  if (cut == kNone) {
    push_text(out, run);
    return;
  }
  push_text(out, run.substr(0, cut));
  keep_pending(t + cut);
}

}  // namespace tolvar::tui::input
