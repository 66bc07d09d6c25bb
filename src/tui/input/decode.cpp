/*
 * Turns terminal input tokens into keys, mouse presses, focus changes, pastes and raw sequences.
 * decode_input_token is the entry: paste markers switch the state, tokens between them are
 * gathered as paste text, and the rest go to decode_sequence or decode_text. DecoderState carries
 * an open paste from one call to the next, so tokens must be passed in the order they arrived. A
 * malformed mouse report or key number yields no event, while a CSI sequence with an unknown final
 * byte is passed on raw.
 */
#include "tui/input/decode.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include <unicode/uchar.h>

#include "core/text.hpp"

namespace tolvar::tui::input {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr char kEsc = '\x1b';

// An unsigned decimal no larger than `max`: digits only, after at most one
// leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value small enough that the next multiplication cannot
    // overflow 64 bits for the widths used here. With a maximum of 255, "256" goes 2, 25, 256 and
    // is refused.
    if (value > max) return std::nullopt;
  }
  return value;
}

template <class T>
std::optional<T> parse_number(std::string_view text) {
  const auto value = parse_unsigned(text, std::numeric_limits<T>::max());
  if (!value) return std::nullopt;
  return static_cast<T>(*value);
}

// Field `index` of `text` split at `separator`; none when there are fewer.
std::optional<std::string_view> field(std::string_view text, char separator, std::size_t index) {
  for (std::size_t n = 0;; ++n) {
    const std::size_t cut = text.find(separator);
    // With no separator left, `cut` is npos and substr takes the rest. Field 0 therefore exists
    // even in an empty text, which is why callers dereference it unchecked.
    if (n == index) return text.substr(0, cut);
    if (cut == std::string_view::npos) return std::nullopt;
    text.remove_prefix(cut + 1);
  }
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) != 0;
}

MouseButton button_of_group(unsigned group) {
  return group == 0 ? MouseButton::Left : group == 1 ? MouseButton::Middle : MouseButton::Right;
}

// The mouse table shared by both report forms.
std::optional<MousePress> mouse_from_code(unsigned code, bool release) {
  // Keeps bits 0 and 1 and moves bits 6 and 7 down beside them, leaving out the modifier bits (2
  // to 4) and the motion bit (5). Code 65 gives 1 + 4 = 5, a scroll down.
  const unsigned group = (code & 3u) + ((code >> 4) & 12u);
  const bool motion = (code & 32u) != 0;
  MousePress press;
  if (group <= 2) {
    // Motion is tested before release, so a report with the motion bit is a drag whichever final
    // byte it had.
    press.kind = motion ? MouseKind::Drag : release ? MouseKind::Up : MouseKind::Down;
    press.button = button_of_group(group);
  } else if (group == 3) {
    // No button is named here. Legacy reports pass `release` as false, so this group is their only
    // way to say that a button went up.
    press.kind = motion ? MouseKind::Moved : MouseKind::Up;
  } else if (group <= 5) {
    press.kind = motion ? MouseKind::Moved : group == 4 ? MouseKind::ScrollUp : MouseKind::ScrollDown;
  } else if (group <= 7 && !motion) {
    // Groups 6 and 7 with motion, and groups 8 to 15, have no meaning here and are refused below.
    press.kind = group == 6 ? MouseKind::ScrollLeft : MouseKind::ScrollRight;
  } else {
    return std::nullopt;
  }
  if (code & 4u) press.modifiers |= Modifiers::Shift;
  if (code & 8u) press.modifiers |= Modifiers::Alt;
  if (code & 16u) press.modifiers |= Modifiers::Control;
  return press;
}

std::uint16_t saturating_less(std::uint32_t value, std::uint32_t minus) {
  return static_cast<std::uint16_t>(value > minus ? value - minus : 0);
}

// ESC [ < Cb ; Cx ; Cy and M (press or motion) or m (release).
std::optional<MousePress> decode_sgr_mouse(std::string_view token) {
  const char final_byte = token.back();
  // This also rejects a bare "ESC [ <", whose last byte is "<", so the token has at least four
  // bytes and the length below cannot wrap.
  if (final_byte != 'M' && final_byte != 'm') return std::nullopt;
  const std::string_view body = token.substr(3, token.size() - 4);
  if (!text::is_valid_utf8(body)) return std::nullopt;
  const auto cb_field = field(body, ';', 0);
  const auto cx_field = field(body, ';', 1);
  const auto cy_field = field(body, ';', 2);
  if (!cb_field || !cx_field || !cy_field) return std::nullopt;
  const auto cb = parse_number<std::uint8_t>(*cb_field);
  const auto cx = parse_number<std::uint16_t>(*cx_field);
  const auto cy = parse_number<std::uint16_t>(*cy_field);
  if (!cb || !cx || !cy) return std::nullopt;
  auto press = mouse_from_code(*cb, final_byte == 'm');
  if (!press) return std::nullopt;
  // Reports count cells from 1 and events from 0; a reported 0 stays 0 instead of wrapping to
  // 65535.
  press->column = saturating_less(*cx, 1);
  press->row = saturating_less(*cy, 1);
  return press;
}

// ESC [ M and the three bytes Cb, Cx, Cy, each offset by 32.
std::optional<MousePress> decode_legacy_mouse(std::string_view token) {
  if (token.size() < 6) return std::nullopt;
  const auto cb = static_cast<unsigned char>(token[3]);
  const auto cx = static_cast<unsigned char>(token[4]);
  const auto cy = static_cast<unsigned char>(token[5]);
  // A Cb below 32 wraps to 224 or more, whose group is at least 12, so mouse_from_code refuses it.
  const unsigned code = static_cast<unsigned char>(cb - 32);
  auto press = mouse_from_code(code, false);
  if (!press) return std::nullopt;
  // The modifier bits are read from Cb itself.
  press->modifiers = Modifiers::None;
  if (cb & 4u) press->modifiers |= Modifiers::Shift;
  if (cb & 8u) press->modifiers |= Modifiers::Alt;
  if (cb & 16u) press->modifiers |= Modifiers::Control;
  // 33 is the offset of 32 plus the one-based origin: byte 33 is column 0 and byte 43 is column
  // 10.
  press->column = saturating_less(cx, 33);
  press->row = saturating_less(cy, 33);
  return press;
}

std::optional<KeyPress> decode_ss3(std::string_view token) {
  if (token.size() < 3) return std::nullopt;
  switch (token[2]) {
    case 'A': return KeyPress::of(KeyCode::Up);
    case 'B': return KeyPress::of(KeyCode::Down);
    case 'C': return KeyPress::of(KeyCode::Right);
    case 'D': return KeyPress::of(KeyCode::Left);
    case 'F': return KeyPress::of(KeyCode::End);
    case 'H': return KeyPress::of(KeyCode::Home);
    case 'M': return KeyPress::of(KeyCode::Enter);
    case 'P': return KeyPress::function_key(1);
    case 'Q': return KeyPress::function_key(2);
    case 'R': return KeyPress::function_key(3);
    case 'S': return KeyPress::function_key(4);
    default: return std::nullopt;
  }
}

// A CSI sequence that is not a mouse, focus or private report, by its final byte.
void decode_csi_key(std::string_view token, std::vector<DecodedInput>& out) {
  // What lies between "ESC [" and the final byte. decode_sequence has checked for three bytes, so
  // the length cannot wrap; for "ESC [ A" it is empty and the key gets no modifiers.
  const std::string_view params = token.substr(2, token.size() - 3);
  const auto with_modifiers = [&](KeyPress key) {
    // The modifiers are in the second parameter: "ESC [ 1;5 A" is Up with Control.
    key.modifiers = parse_modifier_param(params);
    out.emplace_back(key);
  };
  switch (token.back()) {
    case 'A': return with_modifiers(KeyPress::of(KeyCode::Up));
    case 'B': return with_modifiers(KeyPress::of(KeyCode::Down));
    case 'C': return with_modifiers(KeyPress::of(KeyCode::Right));
    case 'D': return with_modifiers(KeyPress::of(KeyCode::Left));
    case 'F': return with_modifiers(KeyPress::of(KeyCode::End));
    case 'H': return with_modifiers(KeyPress::of(KeyCode::Home));
    case 'P': return with_modifiers(KeyPress::function_key(1));
    case 'Q': return with_modifiers(KeyPress::function_key(2));
    case 'S': return with_modifiers(KeyPress::function_key(4));
    case 'Z': {
      KeyPress key = KeyPress::of(KeyCode::BackTab, parse_modifier_param(params));
      // Shift is added below even when the sequence has no parameters, so back-tab looks the same
      // with or without them.
      key.modifiers |= Modifiers::Shift;
      out.emplace_back(key);
      return;
    }
    case '~':
      // An unknown number yields nothing, unlike an unknown final byte, which is kept as a raw
      // sequence.
      if (const auto key = decode_tilde_key(params)) out.emplace_back(*key);
      return;
    case 'u':
      if (const auto key = decode_csi_u_key(params)) out.emplace_back(*key);
      return;
    default:
      // R among them, so a cursor-position report is never taken for F3.
      out.emplace_back(RawSequence{std::string(token)});
      return;
  }
}

// ESC and a character: that character's key with Alt.
void decode_alt_char(std::string_view token, std::vector<DecodedInput>& out) {
  const std::string_view rest = token.substr(1);
  if (rest.empty() || !text::is_valid_utf8(rest)) return;
  std::size_t pos = 0;
  // Going through key_for_char lets control bytes work too: ESC 0x7F is Alt+Backspace and ESC 0x01
  // is Ctrl+Alt+a. Only the first character after ESC is used.
  KeyPress key = key_for_char(text::next_code_point(rest, pos));
  key.modifiers |= Modifiers::Alt;
  out.emplace_back(key);
}

void decode_sequence(std::string_view token, std::vector<DecodedInput>& out) {
  if (token.empty() || token[0] != kEsc) return;
  // Two ESC bytes at the start give a single Esc key, and the remainder of the token is dropped.
  if (token.size() == 1 || token[1] == kEsc) {
    out.emplace_back(KeyPress::of(KeyCode::Esc));
    return;
  }
  if (token[1] == 'O') {
    if (const auto key = decode_ss3(token)) out.emplace_back(*key);
    return;
  }
  if (token[1] != '[') {
    decode_alt_char(token, out);
    return;
  }
  // A bare "ESC [" produces nothing, and the handlers below rely on the third byte being there.
  if (token.size() < 3) return;
  // The third byte picks out mouse, focus and private reports before the final byte is looked at.
  // Plain keys such as "ESC [ A" also have their final byte here and fall to the default.
  switch (token[2]) {
    case '<':
      if (const auto press = decode_sgr_mouse(token)) out.emplace_back(*press);
      return;
    case 'M':
      if (const auto press = decode_legacy_mouse(token)) out.emplace_back(*press);
      return;
    case 'I': out.emplace_back(FocusGained{}); return;
    case 'O': out.emplace_back(FocusLost{}); return;
    case '?': out.emplace_back(RawSequence{std::string(token)}); return;
    default: decode_csi_key(token, out); return;
  }
}

void decode_text(std::string_view text_bytes, std::vector<DecodedInput>& out) {
  std::size_t pos = 0;
  while (pos < text_bytes.size()) out.emplace_back(key_for_char(text::next_code_point(text_bytes, pos)));
}

Paste take_paste(DecoderState& state, bool truncated) {
  Paste paste{std::move(state.paste_buffer), truncated};
  // A moved-from string has an unspecified value, so it is replaced to make the next paste start
  // empty.
  state.paste_buffer = std::string();
  return paste;
}

}  // namespace

KeyPress key_for_char(char32_t c) {
  if (c == 0x00) return KeyPress::character(U' ', Modifiers::Control);
  // The named keys must come before the ranges below, which would otherwise turn 0x08, 0x09 and
  // 0x0D into Ctrl+h, Ctrl+i and Ctrl+m.
  if (c == 0x08 || c == 0x7F) return KeyPress::of(KeyCode::Backspace);
  if (c == 0x09) return KeyPress::of(KeyCode::Tab);
  if (c == 0x0D) return KeyPress::of(KeyCode::Enter);
  if (c == 0x1B) return KeyPress::of(KeyCode::Esc);
  // Maps a control byte back to its lower-case letter: 0x03 + 0x60 is 0x63, so it becomes Ctrl+c.
  if (c <= 0x1A) return KeyPress::character(c + 0x60, Modifiers::Control);
  // Only 0x1C to 0x1F get this far; they become Ctrl+4 to Ctrl+7.
  if (c <= 0x1F) return KeyPress::character(c + 0x18, Modifiers::Control);
  // The character keeps its upper case as well as gaining Shift, so code matching on `ch` sees
  // "A", not "a".
  if (is_uppercase(c)) return KeyPress::character(c, Modifiers::Shift);
  return KeyPress::character(c);
}

KeyPress normalize_key(KeyPress key) {
  // Only a Char key holding a raw control character is rewritten, and not if it is already marked
  // Control. A 0x0D with Alt becomes Enter with Alt, since the original modifiers are merged back
  // in.
  if (key.code != KeyCode::Char || !(key.ch < 0x20 || key.ch == 0x7F) || has(key.modifiers, Modifiers::Control))
    return key;
  KeyPress mapped = key_for_char(key.ch);
  mapped.modifiers |= key.modifiers;
  return mapped;
}

Modifiers parse_modifier_param(std::string_view params) {
  if (!text::is_valid_utf8(params)) return Modifiers::None;
  const auto second = field(params, ';', 1);
  if (!second) return Modifiers::None;
  // Anything after a colon is ignored, so "1;5:3" reads as 5. A missing, malformed or too large
  // value means no modifiers, and the key itself is still reported.
  const auto value = parse_number<std::uint8_t>(*field(*second, ':', 0));
  if (!value) return Modifiers::None;
  // The parameter is one more than the bit set: 6 gives 5, which is Shift and Control. Zero is
  // taken as no modifiers rather than wrapping.
  const unsigned bits = *value == 0 ? 0u : *value - 1u;
  Modifiers modifiers = Modifiers::None;
  if (bits & 1u) modifiers |= Modifiers::Shift;
  if (bits & 2u) modifiers |= Modifiers::Alt;
  if (bits & 4u) modifiers |= Modifiers::Control;
  if (bits & 8u) modifiers |= Modifiers::Super;
  if (bits & 16u) modifiers |= Modifiers::Hyper;
  if (bits & 32u) modifiers |= Modifiers::Meta;
  return modifiers;
}

std::optional<KeyPress> decode_tilde_key(std::string_view params) {
  if (!text::is_valid_utf8(params)) return std::nullopt;
  const auto number = parse_number<std::uint8_t>(*field(params, ';', 0));
  if (!number) return std::nullopt;
  const Modifiers modifiers = parse_modifier_param(params);
  const unsigned n = *number;
  const auto key = [&](KeyCode code) { return KeyPress::of(code, modifiers); };
  const auto f = [&](unsigned function) { return KeyPress::function_key(static_cast<std::uint8_t>(function), modifiers); };
  switch (n) {
    case 1: case 7: return key(KeyCode::Home);
    case 2: return key(KeyCode::Insert);
    case 3: return key(KeyCode::Delete);
    case 4: case 8: return key(KeyCode::End);
    case 5: return key(KeyCode::PageUp);
    case 6: return key(KeyCode::PageDown);
    default: break;
  }
  // The numbering skips 16, so the offset changes between runs: 15 - 10 is F5 and 17 - 11 is F6.
  if (n >= 11 && n <= 15) return f(n - 10);
  if (n >= 17 && n <= 21) return f(n - 11);
  if (n >= 23 && n <= 26) return f(n - 12);
  if (n >= 28 && n <= 29) return f(n - 15);
  if (n >= 31 && n <= 34) return f(n - 17);
  return std::nullopt;
}

std::optional<KeyPress> decode_csi_u_key(std::string_view params) {
  if (!text::is_valid_utf8(params)) return std::nullopt;
  // Only the first part of the first field counts: "97:65;5" reads as 97 and the alternative code
  // is dropped.
  const auto code = parse_number<std::uint32_t>(*field(*field(params, ';', 0), ':', 0));
  if (!code) return std::nullopt;
  const Modifiers modifiers = parse_modifier_param(params);
  // These codes are valid private-use code points, so unless they are picked out here they would
  // pass the check below and come out as typed characters.
  switch (*code) {
    case 57414: return KeyPress::of(KeyCode::Enter, modifiers);
    case 57417: return KeyPress::of(KeyCode::Left, modifiers);
    case 57418: return KeyPress::of(KeyCode::Right, modifiers);
    case 57419: return KeyPress::of(KeyCode::Up, modifiers);
    case 57420: return KeyPress::of(KeyCode::Down, modifiers);
    case 57421: return KeyPress::of(KeyCode::PageUp, modifiers);
    case 57422: return KeyPress::of(KeyCode::PageDown, modifiers);
    case 57423: return KeyPress::of(KeyCode::Home, modifiers);
    case 57424: return KeyPress::of(KeyCode::End, modifiers);
    case 57425: return KeyPress::of(KeyCode::Insert, modifiers);
    case 57426: return KeyPress::of(KeyCode::Delete, modifiers);
    default: break;
  }
  // Surrogates and values above 0x10FFFF are not characters, so they must not become a Char key
  // that might be encoded as text.
  if ((*code >= 0xD800 && *code <= 0xDFFF) || *code > 0x10FFFF) return std::nullopt;
  switch (*code) {
    // Shift+Tab becomes BackTab with Shift still set, the same key that the "Z" sequence gives.
    case 9: return KeyPress::of(has(modifiers, Modifiers::Shift) ? KeyCode::BackTab : KeyCode::Tab, modifiers);
    case 13: return KeyPress::of(KeyCode::Enter, modifiers);
    case 27: return KeyPress::of(KeyCode::Esc, modifiers);
    case 8: case 127: return KeyPress::of(KeyCode::Backspace, modifiers);
    default: return KeyPress::character(static_cast<char32_t>(*code), modifiers);
  }
}

std::optional<Paste> after_in_paste_append(DecoderState& state, std::string_view bytes) {
  // After an overflow the bytes are dropped without being stored, so a huge paste does not keep
  // growing the buffer.
  if (state.paste_overflowed) return std::nullopt;
  state.paste_buffer.append(bytes);
  // A paste of exactly PASTE_BUF_CAP bytes is still whole; one byte more truncates it.
  if (state.paste_buffer.size() <= PASTE_BUF_CAP) return std::nullopt;
  // Too long: hand over the first PASTE_BUF_CAP bytes and drop the rest of
  // this paste, up to its end marker, rather than typing it as keys.
  state.paste_buffer.resize(text::floor_char_boundary(state.paste_buffer, PASTE_BUF_CAP));
  // `in_paste` stays set, so later tokens are still taken as part of this paste until its end
  // marker clears both flags.
  state.paste_overflowed = true;
  return take_paste(state, true);
}

// Ends a paste whose end marker has not come, returning what was gathered, possibly nothing but an
// empty text. After an overflow there is no result, as the truncated part has already been
// returned.
std::optional<Paste> close_open_paste(DecoderState& state) {
  if (!state.in_paste) return std::nullopt;
  state.in_paste = false;
  if (std::exchange(state.paste_overflowed, false)) return std::nullopt;
  return take_paste(state, false);
}

void decode_input_token(DecoderState& state, const InputToken& token, std::vector<DecodedInput>& out) {
  const bool sequence = token.kind == InputToken::Kind::Sequence;
  // Tested before `in_paste`, so a second start marker inside a paste throws away what was
  // gathered and begins again.
  if (sequence && token.bytes == kPasteStart) {
    state.in_paste = true;
    state.paste_overflowed = false;
    state.paste_buffer.clear();
    return;
  }
  // This must also come before the `in_paste` branch, which would otherwise add the marker to the
  // text and leave the paste open.
  if (sequence && token.bytes == kPasteEnd) {
    const bool was_overflowed = std::exchange(state.paste_overflowed, false);
    state.in_paste = false;
    // The first part of an overflowed paste was handed over already.
    if (was_overflowed) state.paste_buffer.clear();
    else out.emplace_back(take_paste(state, false));
    return;
  }
  // Inside a paste even escape sequences are text, so a pasted arrow-key sequence moves nothing.
  // An event comes out here only when the paste overflows.
  if (state.in_paste) {
    std::optional<Paste> closed;
    if (!sequence || text::is_valid_utf8(token.bytes)) closed = after_in_paste_append(state, token.bytes);
    else closed = after_in_paste_append(state, text::decode_utf8_lossy(token.bytes));
    if (closed) out.emplace_back(std::move(*closed));
    return;
  }
  if (sequence) decode_sequence(token.bytes, out);
  else decode_text(token.bytes, out);
}

}  // namespace tolvar::tui::input
