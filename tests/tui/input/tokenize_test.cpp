/*
 * Checks how terminal bytes are cut into text and sequence tokens, whatever the sizes of the reads
 * that bring them. A TokenizerState carries the scan state and the unfinished bytes from one call
 * to the next, and tokens are appended to the caller's vector, so a case feeds its chunks through
 * one state and compares the whole list. Table cases pin down exact tokens; the later tests
 * compare split reads with a single read, after joining neighbouring text tokens, since a read
 * boundary may cut a text run.
 */
#include "tui/input/tokenize.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "token_bytes.hpp"
#include "tui/input/input_print.hpp"

namespace tolvar::tui::input {
namespace {

using test::ESC;
using test::S;
using test::T;

const std::string BEL = "\x07";

// Returns the tokens of this call alone; bytes of an unfinished sequence stay in `state` for the
// next call, so the same state has to be passed again to complete it.
std::vector<InputToken> tokenize(TokenizerState& state, const std::string& bytes, bool flush = false) {
  std::vector<InputToken> out;
  tokenize_input(state, bytes, flush, out);
  return out;
}

struct TokenizeCase {
  const char* name;
  std::vector<std::string> chunks;  // each passed in its own call, flush off
  bool flush_after = false;         // then a flush call with no new bytes
  // With the lookahead on, ESC [ M takes the three bytes after it into the same token; with it off
  // the sequence ends at the M and those bytes are text.
  bool x10 = true;
  std::vector<InputToken> tokens;   // everything the calls gave, in order
  // Cases that leave this out still check it: the default demands that nothing is held at the end.
  std::string pending_after = {};   // what the tokenizer still holds at the end
};

class TokenizeTable : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTable, GivesTheTokensInOrder) {
  const TokenizeCase& c = GetParam();
  TokenizerState state;
  state.x10_mouse_lookahead = c.x10;
  std::vector<InputToken> got;
  // All calls append to one vector and nothing is joined here, so a case also fixes where text is
  // cut between chunks: invalid_then_cut_char_completes expects two text tokens, not one.
  for (const std::string& chunk : c.chunks) tokenize_input(state, chunk, false, got);
  // The flush turns a held escape sequence into a token, but a cut UTF-8 character stays pending,
  // as flush_keeps_cut_char shows.
  if (c.flush_after) tokenize_input(state, {}, true, got);
  EXPECT_EQ(got, c.tokens);
  EXPECT_EQ(state.pending, c.pending_after);
}

// Three bytes in UTF-8, so substr(0, 2) is a character cut before its last byte.
const std::string CJK = "\xe4\xb8\xad";  // 中
// U+FFFD in UTF-8, which stands in the text for invalid input. It can appear more than once for
// one bad character: c0 80 gives two, and so does the cut surrogate ed a0.
const std::string FFFD = "\xef\xbf\xbd";

// An ESC inside a CSI breaks it: the bytes so far become text and the ESC starts afresh, so ESC [1
// ESC [A gives the text ESC [1 and the sequence ESC [A. Inside an OSC an ESC stays part of the
// string unless a backslash follows. ESC plus a control byte such as 01 is text, but ESC with
// backspace or DEL is a sequence. Literals such as "\xff" "a" are written in two parts because a
// hex escape takes in every hex digit that follows it, the a included.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TokenizeTable,
    ::testing::Values(
        TokenizeCase{"plain_text", {"abc"}, false, true, {T("abc")}},
        TokenizeCase{"text_around_csi", {"a" + ESC + "[Ab"}, false, true, {T("a"), S(ESC + "[A"), T("b")}},
        TokenizeCase{"double_esc", {ESC + ESC + "[A"}, false, true, {S(ESC), S(ESC + "[A")}},
        TokenizeCase{"csi_split_in_two", {ESC + "[1;5", "A"}, false, true, {S(ESC + "[1;5A")}},
        TokenizeCase{"csi_unfinished_is_kept", {ESC + "[1;5"}, false, true, {}, ESC + "[1;5"},
        TokenizeCase{"cjk_split", {CJK.substr(0, 2), CJK.substr(2)}, false, true, {T(CJK)}},
        TokenizeCase{"cjk_first_half_kept", {CJK.substr(0, 2)}, false, true, {}, CJK.substr(0, 2)},
        TokenizeCase{"osc_bel", {ESC + "]0;title" + BEL + "x"}, false, true, {S(ESC + "]0;title" + BEL), T("x")}},
        TokenizeCase{"osc_st", {ESC + "]0;title" + ESC + "\\"}, false, true, {S(ESC + "]0;title" + ESC + "\\")}},
        TokenizeCase{"osc_st_split_after_esc", {ESC + "]0;t" + ESC, "\\y"}, false, true, {S(ESC + "]0;t" + ESC + "\\"), T("y")}},
        TokenizeCase{"osc_keeps_inner_esc", {ESC + "]a" + ESC + "b" + BEL}, false, true, {S(ESC + "]a" + ESC + "b" + BEL)}},
        TokenizeCase{"dcs_and_apc", {ESC + "Pq" + BEL + ESC + "_z" + BEL}, false, true, {S(ESC + "Pq" + BEL), S(ESC + "_z" + BEL)}},
        TokenizeCase{"esc_control_is_text", {ESC + "\x01"}, false, true, {T(ESC + "\x01")}},
        TokenizeCase{"esc_control_across_chunks", {ESC, "\x01"}, false, true, {T(ESC + "\x01")}},
        TokenizeCase{"broken_csi_then_csi", {ESC + "[1" + ESC + "[A"}, false, true, {T(ESC + "[1"), S(ESC + "[A")}},
        TokenizeCase{"broken_csi_across_chunks", {ESC + "[1", ESC + "[A"}, false, true, {T(ESC + "[1"), S(ESC + "[A")}},
        TokenizeCase{"alt_x", {ESC + "x"}, false, true, {S(ESC + "x")}},
        TokenizeCase{"alt_del", {ESC + "\x7f"}, false, true, {S(ESC + "\x7f")}},
        TokenizeCase{"alt_backspace", {ESC + "\x08"}, false, true, {S(ESC + "\x08")}},
        TokenizeCase{"intermediate", {ESC + "(B"}, false, true, {S(ESC + "(B")}},
        TokenizeCase{"ss3", {ESC + "OA"}, false, true, {S(ESC + "OA")}},
        TokenizeCase{"ss3_broken", {ESC + "O\x01"}, false, true, {T(ESC + "O\x01")}},
        TokenizeCase{"x10_report", {ESC + "[M\x20\x21\x21"}, false, true, {S(ESC + "[M\x20\x21\x21")}},
        TokenizeCase{"x10_report_split", {ESC + "[M\x20", "\x21\x21z"}, false, true, {S(ESC + "[M\x20\x21\x21"), T("z")}},
        TokenizeCase{"x10_before_control", {ESC + "[M\r"}, false, true, {S(ESC + "[M"), T("\r")}},
        TokenizeCase{"x10_incomplete_waits", {ESC + "[M\x20"}, false, true, {}, ESC + "[M\x20"},
        TokenizeCase{"x10_off", {ESC + "[M\x20\x21\x21"}, false, false, {S(ESC + "[M"), T("\x20\x21\x21")}},
        TokenizeCase{"flush_csi", {ESC + "["}, true, true, {S(ESC + "[")}},
        TokenizeCase{"flush_lone_esc", {ESC}, true, true, {S(ESC)}},
        TokenizeCase{"flush_keeps_cut_char", {CJK.substr(0, 1)}, true, true, {}, CJK.substr(0, 1)},
        TokenizeCase{"invalid_then_cut_char_is_kept", {"\xff" "a" + CJK.substr(0, 2)}, false, true, {T(FFFD + "a")}, CJK.substr(0, 2)},
        TokenizeCase{"invalid_then_cut_char_completes", {"\xff" "a" + CJK.substr(0, 2), CJK.substr(2)}, false, true, {T(FFFD + "a"), T(CJK)}},
        TokenizeCase{"cut_char_then_invalid", {CJK.substr(0, 1), "\xff" "b"}, false, true, {T(FFFD + FFFD + "b")}},
        TokenizeCase{"invalid_in_text", {"a\xc0\x80z"}, false, true, {T("a" + FFFD + FFFD + "z")}},
        TokenizeCase{"cut_surrogate_lead_is_invalid", {"a\xed\xa0"}, false, true, {T("a" + FFFD + FFFD)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tokenize, CsiStateIsKeptBetweenCalls) {
  TokenizerState state;
  EXPECT_TRUE(tokenize(state, ESC + "[1;5").empty());
  EXPECT_EQ(state.state, ScanState::Csi);
  // The five held bytes are ESC, [, 1, ; and 5.
  EXPECT_EQ(state.pending.size(), 5u);
  EXPECT_EQ(tokenize(state, "A"), std::vector<InputToken>{S(ESC + "[1;5A")});
  EXPECT_EQ(state.state, ScanState::Ground);
}

TEST(Tokenize, LongControlStringInManyChunksIsOneToken) {
  TokenizerState state;
  std::string expected = ESC + "]52;c;";
  EXPECT_TRUE(tokenize(state, expected).empty());
  for (int i = 0; i < 5000; ++i) {
    // Even rounds add ESC x and odd rounds add eight letters, so the string holds 2500 * 2 + 2500
    // * 8 = 25000 bytes after its 7-byte head. The test therefore needs a SEQUENCE_CAP above that.
    const std::string piece = i % 2 ? "abcdefgh" : ESC + "x";  // ESCs not followed by a backslash stay inside
    expected += piece;
    ASSERT_TRUE(tokenize(state, piece).empty()) << i;
  }
  // The BEL belongs to the sequence it ends, and the k after it is already text.
  EXPECT_EQ(tokenize(state, BEL + "k"), (std::vector<InputToken>{S(expected + BEL), T("k")}));
}

// Adjacent text tokens joined into one: reads may cut a text run anywhere.
std::vector<InputToken> merged_text(const std::vector<InputToken>& tokens) {
  std::vector<InputToken> merged;
  for (const InputToken& token : tokens) {
    // Sequences are kept apart even when they touch; joining them would hide a wrongly split one.
    if (token.kind == InputToken::Kind::Text && !merged.empty() && merged.back().kind == InputToken::Kind::Text)
      merged.back().bytes += token.bytes;
    else merged.push_back(token);
  }
  return merged;
}

TEST(Tokenize, ASequencePastTheCapIsTakenAsTextAndThePendingBytesStayBounded) {
  // An unterminated CSI and OSC far longer than the cap, in small reads:
  // what is kept between reads never exceeds the cap, the bytes come back
  // as text, and input after them is read as usual.
  for (const std::string& head : {ESC + "[", ESC + "]0;"}) {
    SCOPED_TRACE(head);
    // The filler must not end the sequence: digits are CSI parameters, whereas an x would be a
    // final byte and finish the CSI at once. In an OSC the x is plain content.
    const std::string body(3 * SEQUENCE_CAP, head == ESC + "[" ? '1' : 'x');
    const std::string input = head + body + "z" + ESC + "[A";
    TokenizerState state;
    std::vector<InputToken> got;
    // Reads of 64 bytes; substr shortens the last one to what is left.
    for (std::size_t at = 0; at < input.size(); at += 64) {
      tokenize_input(state, std::string_view(input).substr(at, 64), false, got);
      ASSERT_LE(state.pending.size(), SEQUENCE_CAP) << at;
    }
    // The text comes back in pieces whose borders depend on the reads, so it is joined before
    // comparing. The arrow sequence at the end shows that scanning has returned to normal.
    EXPECT_EQ(merged_text(got), (std::vector<InputToken>{T(head + body + "z"), S(ESC + "[A")}));
  }
  // Within the cap a long control string is still one sequence.
  const std::string osc = ESC + "]52;c;" + std::string(SEQUENCE_CAP - 16, 'q') + BEL;
  TokenizerState state;
  std::vector<InputToken> got;
  for (std::size_t at = 0; at < osc.size(); at += 4096) tokenize_input(state, std::string_view(osc).substr(at, 4096), false, got);
  // Compared without joining: the string has to come as exactly one token.
  EXPECT_EQ(got, std::vector<InputToken>{S(osc)});
}

TEST(Tokenize, AnyReadSplitGivesTheTokensOfOneRead) {
  // Valid and invalid UTF-8 (cut-off characters after invalid bytes,
  // surrogates, over-long forms, stray continuation bytes), sequences of
  // every kind, a mouse report and a sequence past the cap.
  const std::string input = "h" + CJK + "\xff" + CJK + "\xe4\xb8" "a" "\xf0\x9f\x98\x80" "\xf0\x9f\x98" + ESC + "[1;5A" +
                            "\xed\xa0\x80" "\xc0\xaf" "\x80\x80" + CJK + ESC + "]0;x" + ESC + "y" + BEL + ESC + "OP" +
                            ESC + "[M !!" + ESC + "q" "\xe2\x82" + ESC + "\xe2\x82\xac" + ESC + "[" +
                            std::string(SEQUENCE_CAP + 10, '2') + "\xf4\x90\x80\x80" + ESC + ESC + "P1$r" + ESC +
                            "\\" + "\xe2" "\xf0\x9f\x98\x80" "end";
  TokenizerState whole;
  std::vector<InputToken> expected;
  // No flush here or in the split runs, so what both leave pending can be compared as well.
  tokenize_input(whole, input, false, expected);
  // The fixed seed repeats the same splits from run to run with a given standard library, so a
  // failing round can be reproduced.
  std::mt19937 random(56);
  for (int round = 0; round < 40; ++round) {
    // Mostly small reads, now and then a large one.
    const std::size_t longest = round % 4 == 0 ? 9000 : round % 2 == 0 ? 64 : 7;
    std::uniform_int_distribution<std::size_t> size(1, longest);
    TokenizerState split;
    std::vector<InputToken> got;
    for (std::size_t at = 0; at < input.size();) {
      // At least one byte is taken, so the loop advances, and the last piece is cut to the end of
      // the input.
      const std::size_t n = std::min(size(random), input.size() - at);
      tokenize_input(split, std::string_view(input).substr(at, n), false, got);
      at += n;
    }
    ASSERT_EQ(merged_text(got), merged_text(expected)) << "round " << round;
    // Equal tokens are not enough: a difference in the kept bytes or the scan state would show up
    // in the next read.
    EXPECT_EQ(split.pending, whole.pending);
    EXPECT_EQ(split.state, whole.state);
  }
}

TEST(Tokenize, NothingIsLostWhenEveryByteComesAlone) {
  // The same mixed input, whole and byte by byte, gives the same tokens.
  const std::string input = "h" + CJK + ESC + "[1;5A" + ESC + "]0;x" + BEL + ESC + "OP" + ESC + "[M !!" + ESC + "q";
  TokenizerState whole;
  std::vector<InputToken> expected;
  tokenize_input(whole, input, true, expected);
  TokenizerState split;
  std::vector<InputToken> got;
  // No flush between the bytes: it would turn a lone ESC into a token of its own before the rest
  // of its sequence arrived.
  for (const char c : input) tokenize_input(split, std::string(1, c), false, got);
  // The single read was flushed too, so both runs finish under the same conditions.
  tokenize_input(split, {}, true, got);
  // Text runs may be cut differently; compare the sequences and the joined text.
  EXPECT_EQ(merged_text(got), merged_text(expected));
  // The text h中, then CSI, OSC, SS3, the mouse report and ESC q: six tokens. This keeps the
  // comparison above from passing on two equally wrong lists.
  EXPECT_EQ(expected.size(), 6u) << ::testing::PrintToString(expected);
}

}  // namespace
}  // namespace tolvar::tui::input
