/*
 * Checks the input reader without descriptors or real time. The Harness feeds chunks at a
 * simulated time, and the tests move that time on to see which events come out at once, which wait
 * for more bytes, and when the flush deadline falls. By default an open escape sequence waits 50ms
 * and an open paste 500ms. The last test reads the paste timeout from the environment.
 */
#include "tui/input/reader.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "token_bytes.hpp"
#include "tui/input/input_print.hpp"

namespace tolvar::tui::input {
namespace {

using namespace std::chrono_literals;
using test::ESC;
using time_point = InputReader::time_point;

// The reader on a simulated clock: every chunk is fed at the clock's
// current time, and `quiet` moves time on and fires the flush when it is due.
class Harness {
 public:
  // Without an argument the defaults of FlushTimeouts apply; the tests below expect 50ms and 500ms
  // from them.
  explicit Harness(FlushTimeouts timeouts = {}) : reader(timeouts) {}

  // Returns just the events this chunk completed. Bytes of an unfinished sequence, character or
  // paste stay in the reader for the next call. more_ready tells the reader that further input is
  // already waiting.
  std::vector<TerminalEvent> feed(const std::string& chunk, bool more_ready = false) {
    std::vector<TerminalEvent> out;
    reader.feed_bytes(chunk, more_ready, now, out);
    return out;
  }
  // Time passes without input; the flush runs if its deadline came.
  std::vector<TerminalEvent> quiet(std::chrono::milliseconds span) {
    // Time moves first and the deadline counts as reached when it equals now, so quiet(49ms)
    // followed by quiet(1ms) fires a 50ms flush exactly.
    now += span;
    std::vector<TerminalEvent> out;
    if (const auto deadline = reader.flush_deadline(); deadline && *deadline <= now) reader.flush_pending(out);
    return out;
  }

  InputReader reader;
  // The starting point is arbitrary, as the tests compare deadlines only with this clock.
  time_point now = time_point{} + 1h;
};

using Events = std::vector<TerminalEvent>;

TEST(InputReader, LoneEscIsTheEscKeyAfterTheQuietTime) {
  Harness h;
  EXPECT_TRUE(h.feed(ESC).empty());
  ASSERT_EQ(h.reader.flush_deadline(), h.now + 50ms);
  EXPECT_TRUE(h.quiet(49ms).empty());
  EXPECT_EQ(h.quiet(1ms), Events{KeyPress::of(KeyCode::Esc)});
  EXPECT_EQ(h.reader.flush_deadline(), std::nullopt);
}

// 10ms is less than the 50ms wait, so the ESC is still pending when the rest comes. Completing the
// sequence also removes the deadline, and no late Esc follows.
TEST(InputReader, SequenceSplitAcrossTwoChunksIsOneKey) {
  Harness h;
  EXPECT_TRUE(h.feed(ESC).empty());
  EXPECT_TRUE(h.quiet(10ms).empty());
  EXPECT_EQ(h.feed("[A"), Events{KeyPress::of(KeyCode::Up)});
  EXPECT_EQ(h.reader.flush_deadline(), std::nullopt);
  EXPECT_TRUE(h.quiet(1s).empty());
}

TEST(InputReader, NoDeadlineWhileMoreInputWaits) {
  Harness h;
  // With more input waiting, a flush could cut a sequence in two, so no deadline is set although
  // ESC[1; is incomplete.
  EXPECT_TRUE(h.feed(ESC + "[1;", true).empty());
  EXPECT_EQ(h.reader.flush_deadline(), std::nullopt);
  // The next chunk decides anew: the sequence is still open, nothing waits.
  EXPECT_TRUE(h.feed("5").empty());
  EXPECT_EQ(h.reader.flush_deadline(), h.now + 50ms);
  EXPECT_EQ(h.feed("A"), Events{KeyPress::of(KeyCode::Up, Modifiers::Control)});
}

// The first two bytes of a 3-byte character cannot be a key by themselves, unlike a lone ESC, so
// they are held without a time limit until the third arrives.
TEST(InputReader, CutOffCharacterAloneArmsNoDeadline) {
  Harness h;
  EXPECT_TRUE(h.feed("\xe4\xb8").empty());
  EXPECT_EQ(h.reader.flush_deadline(), std::nullopt);
  EXPECT_EQ(h.feed("\xad"), Events{KeyPress::character(U'\u4e2d')});
}

TEST(InputReader, OpenPasteIsClosedAfterItsQuietTime) {
  Harness h;
  EXPECT_TRUE(h.feed(ESC + "[200~abc").empty());
  ASSERT_EQ(h.reader.flush_deadline(), h.now + 500ms);
  EXPECT_TRUE(h.quiet(499ms).empty());
  EXPECT_EQ(h.quiet(1ms), Events{Paste{"abc"}});
  // The timeout has closed the paste, so later text is typed as keys again.
  EXPECT_EQ(h.feed("d"), Events{KeyPress::character('d')});
}

TEST(InputReader, PasteEndBeforeTheQuietTimeDeliversThen) {
  Harness h;
  EXPECT_TRUE(h.feed(ESC + "[200~abc").empty());
  EXPECT_TRUE(h.quiet(400ms).empty());
  // After 400ms the paste is still open; the end marker delivers it at once and clears the
  // deadline.
  EXPECT_EQ(h.feed(ESC + "[201~"), Events{Paste{"abc"}});
  EXPECT_EQ(h.reader.flush_deadline(), std::nullopt);
}

TEST(InputReader, PasteEndMarkerSplitAcrossChunks) {
  Harness h;
  EXPECT_TRUE(h.feed(ESC + "[200~line one\rline two").empty());
  // A partial marker must be held back and not added to the paste text. With the 50ms of an
  // ordinary sequence it could be flushed before its remainder comes.
  EXPECT_TRUE(h.feed(ESC + "[20").empty());
  EXPECT_EQ(h.reader.flush_deadline(), h.now + 500ms);  // a paste is open: the longer wait
  EXPECT_EQ(h.feed("1~"), Events{Paste{"line one\rline two"}});
}

TEST(InputReader, PasteTimeoutIsConfigurable) {
  Harness h(FlushTimeouts{20ms, 80ms});
  EXPECT_TRUE(h.feed(ESC + "[200~x").empty());
  EXPECT_EQ(h.reader.flush_deadline(), h.now + 80ms);
  EXPECT_EQ(h.quiet(80ms), Events{Paste{"x"}});
  EXPECT_TRUE(h.feed(ESC).empty());
  // With the paste closed, the shorter sequence timeout applies again.
  EXPECT_EQ(h.reader.flush_deadline(), h.now + 20ms);
}

// Decoding leaves key code 1 as the character 0x01, and the reader then turns it into Ctrl+A. Alt
// from parameter 3 is kept beside the added Control. With parameter 5 Control is already there, so
// the character is left as 0x01.
TEST(InputReader, ControlCodesFromTheKeyboardProtocolAreNormalised) {
  Harness h;
  EXPECT_EQ(h.feed(ESC + "[1u"), Events{KeyPress::character('a', Modifiers::Control)});
  EXPECT_EQ(h.feed(ESC + "[1;3u"), Events{KeyPress::character('a', Modifiers::Control | Modifiers::Alt)});
  EXPECT_EQ(h.feed(ESC + "[1;5u"), Events{KeyPress::character(0x01, Modifiers::Control)});
  EXPECT_EQ(h.feed(ESC + "[13u"), Events{KeyPress::of(KeyCode::Enter)});
}

// Whatever the value, the report produces no event. Only exactly 1 or 2 means supported: 12 does
// not count by its first digit, and an empty value counts as not supported. A value with a stray
// colon or semicolon is malformed and records no answer.
TEST(InputReader, SynchronizedOutputAnswerIsTakenNotTyped) {
  const struct {
    const char* value;
    std::optional<SyncOutputAnswer> expected;
  } cases[] = {
      {"2", SyncOutputAnswer::Supported},     {"1", SyncOutputAnswer::Supported},
      {"0", SyncOutputAnswer::NotSupported},  {"", SyncOutputAnswer::NotSupported},
      {"4", SyncOutputAnswer::NotSupported},  {"12", SyncOutputAnswer::NotSupported},
      {"1:", std::nullopt},  {"1;", std::nullopt},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_TRUE(h.feed(ESC + "[?2026;" + c.value + "$y").empty()) << c.value;
    EXPECT_EQ(h.reader.take_sync_output_answer(), c.expected) << c.value;
    EXPECT_EQ(h.reader.take_sync_output_answer(), std::nullopt) << "taken once: " << c.value;
  }
}

TEST(InputReader, UnchangedAnswerWhenTheReportIsMalformed) {
  Harness h;
  h.feed(ESC + "[?2026;2$y");
  // The space before the $ makes this report malformed, so the answer from the first one must
  // survive it.
  h.feed(ESC + "[?2026;1 $y");
  EXPECT_EQ(h.reader.take_sync_output_answer(), SyncOutputAnswer::Supported);
}

TEST(InputReader, MixedChunkKeepsOrder) {
  Harness h;
  // Five kinds of event from one chunk come out in the order of the bytes. The mouse position 3;2
  // becomes 2,1. The expected list is in parentheses because the macro would otherwise split it at
  // its commas.
  EXPECT_EQ(h.feed("a" + ESC + "[<0;3;2M" + ESC + "[I" + ESC + "[200~p" + ESC + "[201~" + ESC + "[O"),
            (Events{KeyPress::character('a'), MousePress{MouseKind::Down, MouseButton::Left, 2, 1, Modifiers::None},
                    FocusGained{}, Paste{"p"}, FocusLost{}}));
}

// A 9 MiB paste of short lines, read in 64 KiB chunks: one truncated paste,
// not one key, so no line is submitted and no "!" line reaches a shell.
TEST(InputReader, OversizedPasteSubmitsNothing) {
  // With the marker the paste ends in the stream; without it the reader still swallows text when
  // the stream stops, and only the quiet time ends that.
  for (const bool end_marker : {true, false}) {
    Harness h;
    std::string stream = ESC + "[200~";
    while (stream.size() < 9 * 1024 * 1024) stream += "!touch pwned\recho hi\r";
    if (end_marker) stream += ESC + "[201~";
    Events events;
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t at = 0; at < stream.size(); at += kChunk) {
      // substr shortens the last chunk by itself. Chunk borders fall in the middle of lines, so no
      // chunk can be relied on to start with a whole line.
      Events got = h.feed(stream.substr(at, kChunk));
      events.insert(events.end(), got.begin(), got.end());
    }
    // One second is past the 500ms paste timeout. The flush must not deliver the paste a second
    // time, so the total stays one event in both runs.
    Events rest = h.quiet(1s);
    events.insert(events.end(), rest.begin(), rest.end());
    ASSERT_EQ(events.size(), 1u) << "end marker " << end_marker;
    ASSERT_TRUE(std::holds_alternative<Paste>(events[0]));
    EXPECT_TRUE(std::get<Paste>(events[0]).truncated);
    EXPECT_EQ(std::get<Paste>(events[0]).text.size(), PASTE_BUF_CAP);
    // Typing works again afterwards.
    EXPECT_EQ(h.feed("z"), Events{KeyPress::character('z')});
  }
}

// Surrounding spaces and a plus sign are accepted. Zero, a negative number, a fraction, other
// text, an empty value and a number too large for 64 bits fall back to 500ms. 999999999999 can be
// read but is limited to 86400000ms, which is 24 hours.
TEST(PasteFlushTimeout, ReadFromTheEnvironment) {
  const struct {
    const char* value;
    std::chrono::milliseconds expected;
  } cases[] = {
      {nullptr, 500ms}, {"250", 250ms}, {" 250 ", 250ms}, {"+75", 75ms},  {"0", 500ms},
      {"abc", 500ms},   {"-5", 500ms},  {"1.5", 500ms},   {"", 500ms},    {"99999999999999999999", 500ms},
      {"999999999999", 86'400'000ms},
  };
  for (const auto& c : cases) {
    // Set anew in each round, with a null value standing for an unset variable.
    test_support::ScopedEnv env("TOLVAR_PASTE_FLUSH_MS", c.value);
    EXPECT_EQ(paste_flush_timeout_from_env(), c.expected) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace tolvar::tui::input
