/*
 * Checks how input tokens, either plain text or one escape sequence, turn into keys, mouse events,
 * pastes, focus changes and raw sequences. Most cases are table rows that run through one
 * parameterised test with a fresh DecoderState. The later tests call the parameter, key and paste
 * functions directly. The state matters for pastes: it collects text between the start marker
 * ESC[200~ and the end marker ESC[201~, and past PASTE_BUF_CAP it hands over a truncated paste and
 * swallows the rest.
 */
#include "tui/input/decode.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "token_bytes.hpp"
#include "tui/input/input_print.hpp"

namespace tolvar::tui::input {
namespace {

using test::ESC;
using test::S;
using test::T;

constexpr Modifiers kNone = Modifiers::None;
constexpr Modifiers kShift = Modifiers::Shift;
constexpr Modifiers kCtrl = Modifiers::Control;
constexpr Modifiers kAlt = Modifiers::Alt;

// K, C, F and M build expected values in the short form the tables need. F and M take int and
// narrow it to the field's type, so arguments must fit 8 and 16 bits.
KeyPress K(KeyCode code, Modifiers m = kNone) { return KeyPress::of(code, m); }
KeyPress C(char32_t c, Modifiers m = kNone) { return KeyPress::character(c, m); }
KeyPress F(int n, Modifiers m = kNone) { return KeyPress::function_key(static_cast<std::uint8_t>(n), m); }
// Column and row are the zero-based values of the event, one less than in the escape sequence:
// 10;5 is written here as 9, 4.
MousePress M(MouseKind kind, MouseButton button, int column, int row, Modifiers m = kNone) {
  return MousePress{kind, button, static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row), m};
}
MousePress M(MouseKind kind, int column, int row) { return M(kind, MouseButton::Left, column, row); }

// Feeds the tokens in order through the caller's state and gathers the results in one list. The
// state lives on after the call, so a test can inspect it or decode more input where the last call
// stopped.
std::vector<DecodedInput> decode(DecoderState& state, const std::vector<InputToken>& tokens) {
  std::vector<DecodedInput> out;
  for (const InputToken& token : tokens) decode_input_token(state, token, out);
  return out;
}

// One table row. The name becomes part of the gtest test name, so it must be unique within its
// suite and use only letters, digits and underscores.
struct DecodeCase {
  const char* name;
  std::vector<InputToken> tokens;
  std::vector<DecodedInput> expected;
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// The state is new for each row, so no row can leave a paste open for the next one.
TEST_P(DecodeTable, GivesWhatTheUserMeant) {
  DecoderState state;
  EXPECT_EQ(decode(state, GetParam().tokens), GetParam().expected);
}

using D = std::vector<DecodedInput>;
using MK = MouseKind;
using MB = MouseButton;

// Carriage return is Enter, but line feed is Ctrl+J. Control bytes map by offset: 0x01 + 0x60 is
// 'a', while 0x1c + 0x18 is '4' and 0x1f + 0x18 is '7'. An upper-case letter carries Shift, also
// outside ASCII, and a character without case carries none. The NUL row builds its string by
// count, because a string made from the literal "\0" would be empty.
INSTANTIATE_TEST_SUITE_P(
    Text, DecodeTable,
    ::testing::Values(DecodeCase{"typed", {T("Hi\r")}, D{C('H', kShift), C('i'), K(KeyCode::Enter)}},
                      DecodeCase{"line_feed", {T("\n")}, D{C('j', kCtrl)}},
                      DecodeCase{"fs", {T("\x1c")}, D{C('4', kCtrl)}},
                      DecodeCase{"us", {T("\x1f")}, D{C('7', kCtrl)}},
                      DecodeCase{"nul", {T(std::string(1, '\0'))}, D{C(' ', kCtrl)}},
                      DecodeCase{"ctrl_a", {T("\x01")}, D{C('a', kCtrl)}},
                      DecodeCase{"backspaces", {T("\x08\x7f")}, D{K(KeyCode::Backspace), K(KeyCode::Backspace)}},
                      DecodeCase{"tab_esc", {T("\t\x1b")}, D{K(KeyCode::Tab), K(KeyCode::Esc)}},
                      DecodeCase{"upper_e_acute", {T("\xc3\x89")}, D{C(U'\u00c9', kShift)}},
                      DecodeCase{"lower_cjk", {T("\xc3\xa9\xe4\xb8\xad")}, D{C(U'\u00e9'), C(U'\u4e2d')}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second parameter is 1 plus a bit mask, so 5 means mask 4, Control. ESC[1;2R could be
// Shift+F3 or a cursor report and is kept raw; F3 is read from ESC O R. The tilde numbers have
// gaps and doubles: 21 is F10 but 23 is F11, 26 and 29 both give F14, and 30 gives nothing. A
// complete CSI sequence with an unknown final byte is passed on raw, whereas an unknown SS3 key,
// an empty tilde number or a sequence cut short gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeTable,
    ::testing::Values(
        DecodeCase{"csi_up", {S(ESC + "[A")}, D{K(KeyCode::Up)}},
        DecodeCase{"ss3_up", {S(ESC + "OA")}, D{K(KeyCode::Up)}},
        DecodeCase{"ctrl_up", {S(ESC + "[1;5A")}, D{K(KeyCode::Up, kCtrl)}},
        DecodeCase{"shift_end", {S(ESC + "[1;2F")}, D{K(KeyCode::End, kShift)}},
        DecodeCase{"cursor_report_is_raw", {S(ESC + "[1;2R")}, D{RawSequence{ESC + "[1;2R"}}},
        DecodeCase{"cursor_report_5_10", {S(ESC + "[5;10R")}, D{RawSequence{ESC + "[5;10R"}}},
        DecodeCase{"ss3_f3", {S(ESC + "OR")}, D{F(3)}},
        DecodeCase{"ss3_enter_home", {S(ESC + "OM"), S(ESC + "OH")}, D{K(KeyCode::Enter), K(KeyCode::Home)}},
        DecodeCase{"ss3_unknown", {S(ESC + "Oz")}, D{}},
        DecodeCase{"csi_f1_f4", {S(ESC + "[P"), S(ESC + "[1;3S")}, D{F(1), F(4, kAlt)}},
        DecodeCase{"delete", {S(ESC + "[3~")}, D{K(KeyCode::Delete)}},
        DecodeCase{"ctrl_delete", {S(ESC + "[3;5~")}, D{K(KeyCode::Delete, kCtrl)}},
        DecodeCase{"f5", {S(ESC + "[15~")}, D{F(5)}},
        DecodeCase{"f6_f10", {S(ESC + "[17~"), S(ESC + "[21~")}, D{F(6), F(10)}},
        DecodeCase{"f11_f14", {S(ESC + "[23~"), S(ESC + "[26~")}, D{F(11), F(14)}},
        DecodeCase{"f14_via_29", {S(ESC + "[29~")}, D{F(14)}},
        DecodeCase{"f17", {S(ESC + "[34~")}, D{F(17)}},
        DecodeCase{"tilde_30_nothing", {S(ESC + "[30~")}, D{}},
        DecodeCase{"tilde_home_end_pages", {S(ESC + "[1~"), S(ESC + "[7~"), S(ESC + "[4~"), S(ESC + "[8~"), S(ESC + "[5~"), S(ESC + "[6~"), S(ESC + "[2~")},
             D{K(KeyCode::Home), K(KeyCode::Home), K(KeyCode::End), K(KeyCode::End), K(KeyCode::PageUp), K(KeyCode::PageDown), K(KeyCode::Insert)}},
        DecodeCase{"tilde_empty_number", {S(ESC + "[~"), S(ESC + "[;5~")}, D{}},
        DecodeCase{"backtab", {S(ESC + "[Z")}, D{K(KeyCode::BackTab, kShift)}},
        DecodeCase{"csi_u_backtab", {S(ESC + "[9;2u")}, D{K(KeyCode::BackTab, kShift)}},
        DecodeCase{"csi_u_keypad_enter", {S(ESC + "[57414u")}, D{K(KeyCode::Enter)}},
        DecodeCase{"csi_u_ctrl_a", {S(ESC + "[97;5u")}, D{C('a', kCtrl)}},
        DecodeCase{"unknown_final_is_raw", {S(ESC + "[5n")}, D{RawSequence{ESC + "[5n"}}},
        DecodeCase{"private_report_is_raw", {S(ESC + "[?2026;1$y")}, D{RawSequence{ESC + "[?2026;1$y"}}},
        DecodeCase{"flushed_csi_and_ss3", {S(ESC + "["), S(ESC + "O")}, D{}},
        DecodeCase{"not_an_escape", {S("[A")}, D{}}),
    [](const auto& info) { return std::string(info.param.name); });

// ESC followed by a character is that character with Alt, and upper case adds Shift. Only the
// first character after ESC counts: the B of ESC ( B and the payload of OSC, DCS and APC strings
// are dropped, so they are not typed as keys. ESC ESC [A likewise gives a single Esc without the
// arrow.
INSTANTIATE_TEST_SUITE_P(
    AltAndEsc, DecodeTable,
    ::testing::Values(DecodeCase{"lone_esc", {S(ESC)}, D{K(KeyCode::Esc)}},
                      DecodeCase{"esc_esc", {S(ESC + ESC + "[A")}, D{K(KeyCode::Esc)}},
                      DecodeCase{"alt_x", {S(ESC + "x")}, D{C('x', kAlt)}},
                      DecodeCase{"alt_shift_x", {S(ESC + "X")}, D{C('X', kShift | kAlt)}},
                      DecodeCase{"alt_del", {S(ESC + "\x7f")}, D{K(KeyCode::Backspace, kAlt)}},
                      DecodeCase{"alt_bs", {S(ESC + "\x08")}, D{K(KeyCode::Backspace, kAlt)}},
                      DecodeCase{"intermediate", {S(ESC + "(B")}, D{C('(', kAlt)}},
                      DecodeCase{"osc_string", {S(ESC + "]0;t\x07")}, D{C(']', kAlt)}},
                      DecodeCase{"dcs_string", {S(ESC + "Pq\x07")}, D{C('P', kShift | kAlt)}},
                      DecodeCase{"apc_string", {S(ESC + "_q\x07")}, D{C('_', kAlt)}},
                      DecodeCase{"alt_invalid_utf8", {S(ESC + "\xff")}, D{}}),
    [](const auto& info) { return std::string(info.param.name); });

// The SGR button number is a bit field: the low two bits select the button, 4 is Shift, 8 Alt, 16
// Control, 32 motion and 64 the wheel. So 28 = 4 + 8 + 16 is a left press with three modifiers, 35
// = 32 + 3 is movement without a button, and 102 = 64 + 32 + 4 + 2 is a wheel with motion, which
// gives nothing. Position 0 stays 0 and does not wrap. Legacy reports add 32 to each value: 0x60
// is 64, scroll up, and 0x30 is 16, which is cell 15.
INSTANTIATE_TEST_SUITE_P(
    Mouse, DecodeTable,
    ::testing::Values(
        DecodeCase{"sgr_press_release", {S(ESC + "[<0;10;5M"), S(ESC + "[<0;10;5m")}, D{M(MK::Down, 9, 4), M(MK::Up, 9, 4)}},
        DecodeCase{"sgr_drag", {S(ESC + "[<32;10;5M")}, D{M(MK::Drag, 9, 4)}},
        DecodeCase{"sgr_middle_right", {S(ESC + "[<1;2;2M"), S(ESC + "[<2;2;2M")}, D{M(MK::Down, MB::Middle, 1, 1), M(MK::Down, MB::Right, 1, 1)}},
        DecodeCase{"sgr_scroll_up", {S(ESC + "[<64;1;1M")}, D{M(MK::ScrollUp, 0, 0)}},
        DecodeCase{"sgr_scroll_down", {S(ESC + "[<65;1;1M")}, D{M(MK::ScrollDown, 0, 0)}},
        DecodeCase{"sgr_moved", {S(ESC + "[<35;3;3M")}, D{M(MK::Moved, 2, 2)}},
        DecodeCase{"sgr_scroll_left", {S(ESC + "[<66;1;1M")}, D{M(MK::ScrollLeft, 0, 0)}},
        DecodeCase{"sgr_scroll_right", {S(ESC + "[<67;1;1M")}, D{M(MK::ScrollRight, 0, 0)}},
        // 70 is scroll left with bit 4 (Shift) set.
        DecodeCase{"sgr_shift_scroll_left", {S(ESC + "[<70;1;1M")}, D{M(MK::ScrollLeft, MB::Left, 0, 0, kShift)}},
        DecodeCase{"sgr_scroll_left_motion", {S(ESC + "[<102;1;1M")}, D{}},
        DecodeCase{"sgr_group_8", {S(ESC + "[<128;1;1M")}, D{}},
        DecodeCase{"sgr_modifiers", {S(ESC + "[<28;1;1M")}, D{M(MK::Down, MB::Left, 0, 0, kShift | kAlt | kCtrl)}},
        DecodeCase{"sgr_zero_position", {S(ESC + "[<0;0;0M")}, D{M(MK::Down, 0, 0)}},
        DecodeCase{"sgr_extra_fields", {S(ESC + "[<0;3;4;9M")}, D{M(MK::Down, 2, 3)}},
        DecodeCase{"sgr_plus", {S(ESC + "[<+0;+3;+4M")}, D{M(MK::Down, 2, 3)}},
        DecodeCase{"sgr_missing_field", {S(ESC + "[<0;3M")}, D{}},
        DecodeCase{"sgr_big_button", {S(ESC + "[<256;3;3M")}, D{}},
        DecodeCase{"sgr_big_column", {S(ESC + "[<0;65536;3M")}, D{}},
        DecodeCase{"sgr_wrong_final", {S(ESC + "[<0;3;3x")}, D{}},
        DecodeCase{"legacy_left", {S(ESC + "[M\x20\x21\x21")}, D{M(MK::Down, 0, 0)}},
        DecodeCase{"legacy_scroll", {S(ESC + "[M\x60\x30\x30")}, D{M(MK::ScrollUp, 15, 15)}},
        DecodeCase{"legacy_release", {S(ESC + "[M\x23\x30\x30")}, D{M(MK::Up, 15, 15)}},
        DecodeCase{"legacy_short", {S(ESC + "[M\x20")}, D{}},
        DecodeCase{"focus", {S(ESC + "[I"), S(ESC + "[O")}, D{FocusGained{}, FocusLost{}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Between the markers even a key sequence such as ESC[A is text, and a carriage return stays in
// the paste and submits nothing. A second start marker discards what was collected before it.
// Bytes that are not valid UTF-8 are replaced by U+FFFD, so the text of the paste is valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Paste, DecodeTable,
    ::testing::Values(
        DecodeCase{"bracketed", {S(ESC + "[200~"), T("a"), S(ESC + "[A"), S(ESC + "[201~")}, D{Paste{"a" + ESC + "[A"}}},
        DecodeCase{"end_alone_is_empty", {S(ESC + "[201~")}, D{Paste{}}},
        DecodeCase{"restart_drops_earlier", {S(ESC + "[200~"), T("old"), S(ESC + "[200~"), T("new"), S(ESC + "[201~")}, D{Paste{"new"}}},
        DecodeCase{"invalid_sequence_bytes_replaced", {S(ESC + "[200~"), S(ESC + "\xff"), S(ESC + "[201~")}, D{Paste{ESC + "\xef\xbf\xbd"}}},
        DecodeCase{"keys_after_paste", {S(ESC + "[200~"), T("x\r"), S(ESC + "[201~"), T("y")}, D{Paste{"x\r"}, C('y')}}),
    [](const auto& info) { return std::string(info.param.name); });

// The field is 1 plus the mask: 6 - 1 = 5 is Shift (1) and Control (4). Bits above Meta (32) are
// ignored, so 65 gives none, and 255 - 1 = 254 keeps 62, all modifiers but Shift. A plus sign,
// leading zeros and a colon sub-field are accepted. Zero, a negative number, trailing letters,
// 256, which does not fit a byte, and a stray \xff in the first field give no modifiers.
TEST(ParseModifierParam, ReadsTheSecondField) {
  const struct {
    const char* params;
    Modifiers expected;
  } cases[] = {
      {"1;5", kCtrl},           {"1;3", kAlt},           {"1;2", kShift},       {"1;6", kCtrl | kShift},
      {"1;9", Modifiers::Super}, {"1;17", Modifiers::Hyper}, {"1;33", Modifiers::Meta}, {"1;65", kNone},
      {"1;+5", kCtrl},          {"1;005", kCtrl},         {"1;5:1", kCtrl},      {"1;5;7", kCtrl},
      {"1", kNone},             {"", kNone},              {"1;", kNone},         {"1;+", kNone},
      {"1;-5", kNone},          {"1;-", kNone},           {"1;256", kNone},      {"1;0", kNone},
      {"1;1", kNone},           {"1;5x", kNone},          {"\xff;5", kNone},     {"1;255", Modifiers(62)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_modifier_param(c.params), c.expected) << c.params;
}

TEST(DecodeCsiUKey, CodesAndModifiers) {
  EXPECT_EQ(decode_csi_u_key("9"), K(KeyCode::Tab));
  EXPECT_EQ(decode_csi_u_key("13;3"), K(KeyCode::Enter, kAlt));
  EXPECT_EQ(decode_csi_u_key("27"), K(KeyCode::Esc));
  EXPECT_EQ(decode_csi_u_key("127"), K(KeyCode::Backspace));
  EXPECT_EQ(decode_csi_u_key("8;5"), K(KeyCode::Backspace, kCtrl));
  // Only the part before the colon is the key; the alternate 65 is ignored.
  EXPECT_EQ(decode_csi_u_key("97:65;5"), C('a', kCtrl));
  EXPECT_EQ(decode_csi_u_key("+97"), C('a'));
  EXPECT_EQ(decode_csi_u_key("1"), C(0x01));  // mapped later by the reader's normalisation
  EXPECT_EQ(decode_csi_u_key("57417"), K(KeyCode::Left));
  EXPECT_EQ(decode_csi_u_key("57426;5"), K(KeyCode::Delete, kCtrl));
  // A number in the keypad range without a key of its own passes through as a character.
  EXPECT_EQ(decode_csi_u_key("57415"), C(57415));
  // 55296 is 0xD800, a surrogate, and 1114112 is 0x110000, one past the last code point.
  // 4294967296 is 2^32 and must not wrap to 0.
  EXPECT_EQ(decode_csi_u_key("55296"), std::nullopt);
  EXPECT_EQ(decode_csi_u_key("1114112"), std::nullopt);
  EXPECT_EQ(decode_csi_u_key("4294967296"), std::nullopt);
  EXPECT_EQ(decode_csi_u_key(""), std::nullopt);
  EXPECT_EQ(decode_csi_u_key(";5"), std::nullopt);
}

// Modifiers already present are kept, as Alt is on Esc. 0x01 becomes Ctrl+A only if Control is not
// set yet; with Control it stays as it is. Ordinary characters and named keys pass unchanged.
TEST(NormalizeKey, ControlCharactersBecomeTheirKeys) {
  EXPECT_EQ(normalize_key(C(0x08)), K(KeyCode::Backspace));
  EXPECT_EQ(normalize_key(C(0x7F)), K(KeyCode::Backspace));
  EXPECT_EQ(normalize_key(C(0x0D)), K(KeyCode::Enter));
  EXPECT_EQ(normalize_key(C(0x09)), K(KeyCode::Tab));
  EXPECT_EQ(normalize_key(C(0x1B, kAlt)), K(KeyCode::Esc, kAlt));
  EXPECT_EQ(normalize_key(C(0x01)), C('a', kCtrl));
  EXPECT_EQ(normalize_key(C(0x01, kCtrl)), C(0x01, kCtrl));
  EXPECT_EQ(normalize_key(C('a')), C('a'));
  EXPECT_EQ(normalize_key(K(KeyCode::Up)), K(KeyCode::Up));
}

// A paste far past the cap, made of short lines that would each submit (and
// the "!" ones run in a shell) if they were typed as keys.
std::vector<InputToken> oversized_paste_tokens(std::size_t bytes) {
  // Only the start marker is added here. The caller decides whether an end marker, a new start or
  // nothing follows.
  std::vector<InputToken> tokens{S(ESC + "[200~")};
  const std::string lines = "echo hi\r!touch pwned\rls\n";
  // The lines are 24 bytes together, so a chunk holds 2731 whole copies, 65544 bytes, and ends
  // with a complete line.
  std::string chunk;
  while (chunk.size() < 64 * 1024) chunk += lines;
  // Counts up in whole chunks, so at least the requested number of bytes is sent.
  for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) tokens.push_back(T(chunk));
  return tokens;
}

// Counts anything that is not a paste, so a mouse event or raw sequence would be reported as well.
bool any_key(const std::vector<DecodedInput>& inputs) {
  for (const DecodedInput& input : inputs)
    if (!std::holds_alternative<Paste>(input)) return true;
  return false;
}

// The truncated paste is handed over as soon as the cap is passed, not at the end marker. After
// that the text is swallowed, and the end marker only resets the state without adding a second,
// empty paste.
TEST(PasteOverflow, RestOfTheOversizedPasteIsNeverTyped) {
  DecoderState state;
  std::vector<InputToken> tokens = oversized_paste_tokens(9 * 1024 * 1024);
  tokens.push_back(S(ESC + "[201~"));
  const std::vector<DecodedInput> out = decode(state, tokens);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(any_key(out));
  const Paste& paste = std::get<Paste>(out[0]);
  EXPECT_TRUE(paste.truncated);
  EXPECT_EQ(paste.text.size(), PASTE_BUF_CAP);
  EXPECT_TRUE(paste.text.starts_with("echo hi\r!touch pwned\r"));
  EXPECT_FALSE(state.in_paste);
  EXPECT_FALSE(state.paste_overflowed);
  EXPECT_TRUE(state.paste_buffer.empty());
  // Input after the end marker is typed again.
  EXPECT_EQ(decode(state, {T("q")}), D{C('q')});
}

TEST(PasteOverflow, QuietCloseEndsTheSwallowing) {
  DecoderState state;
  const std::vector<DecodedInput> out = decode(state, oversized_paste_tokens(9 * 1024 * 1024));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::get<Paste>(out[0]).truncated);
  // Without an end marker the state remains in the paste, so that further text is still swallowed.
  EXPECT_TRUE(state.in_paste);
  // The closing call returns a paste only if one is still to be delivered; here it just ends the
  // swallowing.
  EXPECT_EQ(close_open_paste(state), std::nullopt);  // already handed over
  EXPECT_FALSE(state.in_paste);
  EXPECT_EQ(decode(state, {T("q")}), D{C('q')});
}

TEST(PasteOverflow, CutLandsOnACharacterBoundary) {
  DecoderState state;
  // Set by hand in place of a start marker, so the append function can be tested on its own.
  state.in_paste = true;
  std::string text;
  while (text.size() <= PASTE_BUF_CAP) text += "\xe4\xb8\xad";  // 3-byte characters: the cap is not a boundary
  const auto paste = after_in_paste_append(state, text);
  ASSERT_TRUE(paste);
  EXPECT_TRUE(paste->truncated);
  EXPECT_LE(paste->text.size(), PASTE_BUF_CAP);
  // Backing up to a boundary costs at most two bytes of a 3-byte character; a larger loss would
  // mean whole characters were dropped.
  EXPECT_GT(paste->text.size(), PASTE_BUF_CAP - 3);
  EXPECT_TRUE(text::is_valid_utf8(paste->text));
}

TEST(PasteOverflow, PasteOfExactlyTheCapIsWhole) {
  DecoderState state;
  state.in_paste = true;
  // No value means the paste is still being collected: the cap itself is allowed.
  EXPECT_EQ(after_in_paste_append(state, std::string(PASTE_BUF_CAP, 'a')), std::nullopt);
  // Copied while the buffer is exactly full, because the end marker below empties the original.
  DecoderState copy = state;
  std::vector<DecodedInput> out;
  decode_input_token(state, S(ESC + "[201~"), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(std::get<Paste>(out[0]).truncated);
  EXPECT_EQ(std::get<Paste>(out[0]).text.size(), PASTE_BUF_CAP);
  // One byte more is over the cap.
  EXPECT_TRUE(after_in_paste_append(copy, "a"));
}

// A start marker that arrives while the rest of an oversized paste is being swallowed opens a new
// paste, even though the first one never got its end marker. The overflow must be cleared there,
// or the second paste would be lost too.
TEST(PasteOverflow, NewPasteAfterOverflowIsCollected) {
  DecoderState state;
  std::vector<InputToken> tokens = oversized_paste_tokens(9 * 1024 * 1024);
  tokens.push_back(S(ESC + "[200~"));
  tokens.push_back(T("second"));
  tokens.push_back(S(ESC + "[201~"));
  const std::vector<DecodedInput> out = decode(state, tokens);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<Paste>(out[1]), Paste{"second"});
}

}  // namespace
}  // namespace tolvar::tui::input
