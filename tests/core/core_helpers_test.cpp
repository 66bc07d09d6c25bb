/*
 * Fixes the behaviour of small core helpers by example: time formats, ids, environment readers and
 * switches, UTF-8 and text handling, and error reports. Variables are set through ScopedEnv
 * objects, whose scope decides which reads see them, so a read has to stay in the block of its
 * variables. The UTF-8 tests at the centre have no table of answers: they compare the validity
 * check with the lossy decoder on generated texts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/env.hpp"
#include "core/error.hpp"
#include "core/ids.hpp"
#include "core/switches.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "support/scoped_env.hpp"

namespace tolvar {
namespace {

using test_support::ScopedEnv;

TEST(TimeFormats, TimestampsAndFileStamps) {
  using namespace std::chrono;
  const auto base = sys_days{year{2026} / 12 / 16} + hours{9} + minutes{5} + seconds{7};
  EXPECT_EQ(timefmt::utc_timestamp(base), "2026-12-16T09:05:07Z");
  // The fraction is cut off, not rounded: 7.999 seconds still prints 07.
  EXPECT_EQ(timefmt::utc_timestamp(base + milliseconds{999}), "2026-12-16T09:05:07Z");

  // The fraction takes 0, 3, 6 or 9 digits, the fewest that hold it exactly: 120 ms gives .120,
  // one microsecond more gives .120001.
  const std::vector<std::pair<nanoseconds, std::string>> stamps = {
      {nanoseconds{0}, "20261216T090507"},
      {milliseconds{120}, "20261216T090507.120"},
      {microseconds{120001}, "20261216T090507.120001"},
      {nanoseconds{120000001}, "20261216T090507.120000001"},
      {nanoseconds{5}, "20261216T090507.000000005"},
  };
  for (const auto& [frac, text] : stamps)
    EXPECT_EQ(timefmt::file_stamp(time_point_cast<timefmt::Clock::duration>(base + frac)), text);

  EXPECT_EQ(timefmt::parse_utc_timestamp("2026-12-16T09:05:07Z"), base);
  for (const char* bad : {"2026-12-16 09:05:07Z", "2026-02-30T00:00:00Z", "2026-12-16T09:05:07", "x"})
    EXPECT_FALSE(timefmt::parse_utc_timestamp(bad).has_value()) << bad;
}

TEST(Ids, FormAndUniqueness) {
  // The fixed 4 and the [89ab] digit are the version and variant marks of a random UUID.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = ids::new_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_TRUE(std::regex_match(ids::random_hex(16), std::regex("^[0-9a-f]{32}$")));
}


TEST(EnvReaders, SecondsParseRules) {
  struct Case {
    const char* value;
    std::uint64_t raw;
    std::uint64_t trimmed;
  };
  // A null value stands for an unset variable. Zero, a minus, a second plus, fractions, units and
  // numbers past 2^64 - 1 give the fallback of 1200. The two readers part on the leading blank: "
  // 600" is 600 trimmed but 1200 raw.
  const Case cases[] = {
      {nullptr, 1200, 1200}, {"", 1200, 1200},     {"600", 600, 600},   {" 600", 1200, 600},
      {"0", 1200, 1200},     {"+45", 45, 45},      {"-5", 1200, 1200},  {"1.5", 1200, 1200},
      {"10s", 1200, 1200},   {"++4", 1200, 1200},  {"18446744073709551615", 18446744073709551615ULL, 18446744073709551615ULL},
      {"99999999999999999999", 1200, 1200},
  };
  for (const auto& c : cases) {
    ScopedEnv env("TOLVAR_TEST_SECS", c.value);
    EXPECT_EQ(env::seconds_raw("TOLVAR_TEST_SECS", 1200), c.raw) << (c.value ? c.value : "<unset>");
    EXPECT_EQ(env::seconds_trimmed("TOLVAR_TEST_SECS", 1200), c.trimmed) << (c.value ? c.value : "<unset>");
  }
  // Bytes that are not UTF-8 count as no number, and the caller's own fallback comes back.
  ScopedEnv invalid("TOLVAR_TEST_SECS", "\xff");
  EXPECT_EQ(env::seconds_raw("TOLVAR_TEST_SECS", 7), 7u);
}

TEST(Switches, ReadTheirVariables) {
  {
    ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "600");
    ScopedEnv tool("TOLVAR_TOOL_IDLE_TIMEOUT_SECS", nullptr);
    EXPECT_EQ(switches::idle_timeouts(), std::make_pair(std::chrono::seconds{600}, std::chrono::seconds{300}));
  }
  {
    ScopedEnv review("TOLVAR_REVIEW_TURN_TIMEOUT_SECS", " 90 ");
    ScopedEnv budget("TOLVAR_RUN_BUDGET_SECS", nullptr);
    EXPECT_EQ(switches::review_turn_timeout(), 90u);
    EXPECT_EQ(switches::run_budget(), 1800u);
    EXPECT_EQ(switches::fork_establish_timeout(), 30u);
  }
  struct Flags {
    const char* continuous;
    const char* legacy_run;
    bool enabled;
  };
  // Words are matched exactly: False and no do not switch it off, and yes does not ask for the
  // legacy run. In the last row the legacy variable wins over an explicit 1.
  const Flags flags[] = {{nullptr, nullptr, true}, {"off", "0", false}, {"False", nullptr, true},
                         {"no", nullptr, true},    {nullptr, "on", false}, {nullptr, "yes", true},
                         {"1", "true", false}};
  for (const auto& f : flags) {
    ScopedEnv c("TOLVAR_CONTINUOUS", f.continuous);
    ScopedEnv l("TOLVAR_LEGACY_RUN", f.legacy_run);
    EXPECT_EQ(switches::continuous_enabled(), f.enabled);
  }
  for (auto [value, expected] : {std::pair{"1", true}, {"TRUE", false}, {" 1", false}, {"on", true}}) {
    ScopedEnv l("TOLVAR_LEGACY_PIPELINE", value);
    EXPECT_EQ(switches::legacy_pipeline_enabled(), expected) << value;
  }
  // Unlike the switch above, this one trims and ignores case, yet on is not among its words, so
  // the rules of one switch cannot be carried over to another.
  for (auto [value, expected] : {std::pair{" Yes ", true}, {"on", false}, {"TRUE", true}, {"", false}}) {
    ScopedEnv s("TOLVAR_NO_SEAT_BUILD", value);
    EXPECT_EQ(switches::seat_build_disabled(), expected) << value;
  }
}

// The block-wise check must agree with the lossy decoder (which judges one
// character at a time) on every input: long ASCII runs around overlongs,
// surrogates, truncated and out-of-range sequences, at every alignment.
TEST(Utf8Check, AgreesWithTheLossyDecoder) {
  const std::vector<std::string> pieces{"a",        "\xc3\xa9",     "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xc0\xaf",
                                        "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8",     "\x80",         "\xff",
                                        "\xf5\x80\x80\x80"};
  std::uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed gives the same texts on a rerun, so a
  // failure can be reproduced. Unsigned arithmetic wraps at 2^32; the shift drops the low bits,
  // which repeat after short periods.
  auto next = [&] {
    seed = seed * 1664525U + 1013904223U;
    return seed >> 8;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string text(next() % 40, 'x');
    const int parts = static_cast<int>(next() % 4);
    for (int i = 0; i < parts; ++i) text += pieces[next() % pieces.size()] + std::string(next() % 20, 'y');
    // The decoder puts U+FFFD in place of broken bytes, so a text is valid exactly when decoding
    // leaves it unchanged.
    EXPECT_EQ(text::is_valid_utf8(text), text::decode_utf8_lossy(text) == text) << testing::PrintToString(text);
  }
}

// Long texts take the block check: random mixes of ASCII, leads and
// continuation bytes of every kind, at every offset against the blocks.
TEST(Utf8Check, BlockCheckAgreesWithTheLossyDecoderOnLongTexts) {
  // Several pieces sit at the edges of what is allowed: ed 9f bf is the last character before the
  // surrogates, f4 8f bf bf the last of Unicode, and f4 90 starts just past it.
  const std::vector<std::string> pieces{"a",   "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xc0", "\xc1", "\xc2",
                                        "\xe0", "\xe0\xa0", "\xed", "\xed\xa0", "\xed\x9f\xbf", "\xef\xbf\xbf",
                                        "\xf0", "\xf0\x90", "\xf4", "\xf4\x8f\xbf\xbf", "\xf4\x90", "\xf5", "\xff",
                                        "\x80", "\x8f", "\x90", "\xa0", "\xbf", "\x7f", "\x00"};
  std::uint32_t seed = 987654321;
  auto next = [&] {
    seed = seed * 1664525U + 1013904223U;
    return seed >> 8;
  };
  int valid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text(64 + next() % 48, 'x');
    // About one round in six inserts nothing and stays plain ASCII, which alone gives some 3300
    // valid texts of 20000. An insertion can land inside an earlier piece and split it.
    const int parts = static_cast<int>(next() % 6);
    for (int i = 0; i < parts; ++i)
      text.insert(next() % text.size(), pieces[next() % pieces.size()] + std::string(next() % 3, 'y'));
    const bool expected = text::decode_utf8_lossy(text) == text;
    valid += expected ? 1 : 0;
    ASSERT_EQ(text::is_valid_utf8(text), expected) << testing::PrintToString(text);
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(valid, 2000);
  EXPECT_LT(valid, 18000);
}

TEST(Text, TruncationLandsOnCharacterBoundaries) {
  // The emoji covers bytes 8 to 11, counted from 0. A cut inside a character drops that character:
  // 11 bytes keep the 8 before the emoji, and a tail of 4 keeps just z.
  const std::string mixed = "ab中文😀z";  // 1+1+3+3+4+1 bytes
  EXPECT_EQ(text::truncate_chars(mixed, 3), "ab中");
  EXPECT_EQ(text::truncate_chars(mixed, 0), "");
  EXPECT_EQ(text::truncate_chars(mixed, 99), mixed);
  EXPECT_EQ(text::truncate_bytes(mixed, 4), "ab");
  EXPECT_EQ(text::truncate_bytes(mixed, 5), "ab中");
  EXPECT_EQ(text::truncate_bytes(mixed, 11), "ab中文");
  EXPECT_EQ(text::tail_bytes(mixed, 4), "z");
  EXPECT_EQ(text::tail_bytes(mixed, 5), "😀z");
  EXPECT_EQ(text::char_count(mixed), 6u);
}

TEST(Text, TruncationWithEllipsisKeepsExactlyTheMaximum) {
  // The ellipsis counts as one character of the maximum, so 5 leaves room for four of the six. A
  // maximum of 0 still gives the ellipsis for text that had to be cut, while empty text stays
  // empty.
  const std::string mixed = "ab中文😀z";  // six characters
  EXPECT_EQ(text::truncate_with_ellipsis(mixed, 6), mixed);
  EXPECT_EQ(text::truncate_with_ellipsis(mixed, 5), "ab中文…");
  EXPECT_EQ(text::truncate_with_ellipsis(mixed, 4), "ab中…");
  EXPECT_EQ(text::truncate_with_ellipsis(mixed, 1), "…");
  EXPECT_EQ(text::truncate_with_ellipsis(mixed, 0), "…");
  EXPECT_EQ(text::truncate_with_ellipsis("", 0), "");
  EXPECT_EQ(text::char_count(text::truncate_with_ellipsis(std::string(5000, 'x'), 4000)), 4000U);
}

TEST(Text, UnicodeHelpers) {
  EXPECT_EQ(text::trim("\u3000 \t a b\u00a0\n"), "a b");
  EXPECT_EQ(text::trim(" \u3000 "), "");
  EXPECT_EQ(text::trim_ascii("\u3000a "), "\u3000a");
  EXPECT_EQ(text::to_lower("ÀÉÎ ABC Straße"), "àéî abc straße");
  EXPECT_EQ(text::to_lower_ascii("ÀBC"), "Àbc");
  EXPECT_TRUE(text::is_valid_utf8("中文"));
  EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xc0\xaf"));      // an overlong form
  // The literal is split because the b after \xff would be read as a further hex digit. A sequence
  // cut short becomes one replacement character, not one per byte.
  EXPECT_EQ(text::decode_utf8_lossy("a\xff" "b\xe4\xb8"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(text::decode_utf8_lossy("\xf0\x9f\x98z"), "\xEF\xBF\xBDz");
}

TEST(Text, AnsiEscapesAreStripped) {
  // Colour sequences end at their letter, titles and links at BEL or at ESC and a backslash. An
  // unfinished one takes the rest of the text with it, but in front of the X only the ESC goes.
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x1b[1mleaks found: 2\x1b[0m", "leaks found: 2"},
      {"\x1b[38;5;196mred\x1b[m!", "red!"},
      {"\x1b]0;window title\x07text", "text"},
      {"\x1b]8;;https://x.test\x1b\\link\x1b]8;;\x1b\\ end", "link end"},
      {"keep\x1bX", "keepX"},
      {"cut \x1b[12", "cut "},
      {"cut \x1b]unfinished", "cut "},
      {"  spaces stay  ", "  spaces stay  "},
  };
  for (const auto& c : cases) EXPECT_EQ(text::strip_ansi_escapes(c.in), c.out) << c.in;
}

TEST(Errors, ReportPrintsTheChain) {
  const Error base("disk full");
  EXPECT_EQ(format_error_report(base), "disk full");
  EXPECT_EQ(format_error_report(base.context("saving plan")), "saving plan\n\nCaused by:\n    disk full");
  // Each context call puts a new message on top, so the last one added is printed first. A single
  // cause stands without a number; several are numbered from 0, and a second line is indented to
  // match the first.
  const Error deep = Error("line one\nline two").context("writing state").context("run failed");
  EXPECT_EQ(format_error_report(deep),
            "run failed\n\nCaused by:\n"
            "    0: writing state\n"
            "    1: line one\n"
            "       line two");
  // The heading of the causes in the reader's language; the layout is the same.
  EXPECT_EQ(format_error_report(base.context("写入 a.yaml"), "原因："), "写入 a.yaml\n\n原因：\n    disk full");
  try {
    try {
      throw std::runtime_error("low-level");
    } catch (...) {
      // This works on the exception being handled, so it has to be called inside a catch block;
      // the caught text becomes the cause.
      rethrow_with_context("high-level");
    }
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "high-level");
    EXPECT_EQ(e.causes(), std::vector<std::string>{"low-level"});
  }
}

}  // namespace
}  // namespace tolvar
