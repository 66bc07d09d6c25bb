#include "governance/scan_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "governance/blanking.hpp"
#include "governance/pair_table.hpp"
#include "governance/scan_util.hpp"
#include "governance/tokenizer.hpp"

namespace tolvar::governance::detail {
namespace {

// A text of source-like lines, deterministic, with upper-case letters,
// comments, quotes and a few non-ASCII characters.
std::string sample_text(std::size_t size, std::uint32_t seed) {
  static const char* const kPieces[] = {"const ", "Value", " = ", "fetch(", "\"Label\"", "'x'", "// Note\n",
                                        "/* Block */", ";\n", "{", "}", "\xC3\xA9", "\xE2\x84\xAA", "Secret_Key",
                                        "api-key", "\t", "Array<any>", "==", "\r\n"};
  std::string out;
  std::uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out += kPieces[(state >> 16) % (sizeof kPieces / sizeof kPieces[0])];
  }
  return out;
}

std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// The search over texts of every length around its sixteen- and (where the
// processor has AVX2) thirty-two-byte steps, from
// every start, finds what a plain search finds: needles at the very start
// and end, overlapping their own prefix, two bytes long, longer than what is
// left, and bytes above ASCII.
TEST(Find, AgreesWithAPlainSearchAtEveryLengthAndStart) {
  const std::vector<std::string> needles = {"ab", "aab", "aaab", "abab", "ba", "b\xC5\xBF", "\xC5\xBF",
                                            "abcabcabcabcabcabcab", "cab", "\xE2\x84\xAA", "zz",
                                            std::string(33, 'a') + "b"};
  std::uint32_t state = 85;
  for (std::size_t size = 0; size <= 136; ++size) {
    for (int round = 0; round < 6; ++round) {
      std::string hay;
      for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        static const char kBytes[] = {'a', 'a', 'b', 'c', '\xC5', '\xBF', '\xE2', '\x84', '\xAA', 'z'};
        hay.push_back(kBytes[(state >> 16) % sizeof kBytes]);
      }
      for (const std::string& needle : needles) {
        // The needle planted at the end too, where the last step is short.
        for (const std::string& text : {hay, hay + needle}) {
          const std::string_view view(text);
          for (std::size_t from = 0; from <= text.size() + 1; ++from)
            ASSERT_EQ(find(view, needle, from), from > view.size() ? std::string_view::npos : view.find(needle, from))
                << "size " << text.size() << " from " << from << " needle " << needle;
        }
      }
    }
  }
  const std::string long_text = sample_text(1 << 16, 7) + "Secret_Kez";
  EXPECT_EQ(find(long_text, "Secret_Kez"), long_text.size() - 10);
  EXPECT_EQ(find(long_text, "Secret_Kez", long_text.size() - 9), std::string_view::npos);
}

TEST(WindowFilter, NeverRulesOutANeedleOfTheText) {
  // A short text keeps its pairs by a code of each byte, a long one exactly;
  // the windows are indexed at the first needle the pairs let through.
  for (std::size_t size : {std::size_t{3000}, std::size_t{4095}, std::size_t{4096}, std::size_t{65535},
                           std::size_t{65536}, std::size_t{70000}}) {
    const std::string text = lower(sample_text(size, 7)).substr(0, size);
    WindowFilter filter(shared(text));
    // Every substring of up to 12 bytes, asked often enough that the windows
    // get indexed on the way.
    for (std::size_t start = 0; start + 12 <= text.size(); start += 5)
      for (std::size_t length = 1; length <= 12; ++length)
        ASSERT_TRUE(filter.may_contain(text.substr(start, length), false))
            << size << ": " << text.substr(start, length);
  }
}

// Once indexed, every window of the text is known, at every length around
// the steps the windows are hashed in and for both kinds of pair table.
TEST(WindowFilter, KnowsEveryWindowOnceIndexedAtEveryLength) {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 4; size <= 140; ++size) sizes.push_back(size);
  for (std::size_t size = 65536; size <= 65536 + 40; size += 13) sizes.push_back(size);
  for (const std::size_t size : sizes) {
    const std::string text = lower(sample_text(size, static_cast<std::uint32_t>(size))).substr(0, size);
    WindowFilter filter(shared(text));
    filter.index_now();
    for (std::size_t start = 0; start + 4 <= text.size(); ++start)
      ASSERT_TRUE(filter.may_contain(text.substr(start, 4), false)) << size << " at " << start;
  }
}

TEST(WindowFilter, ShortTextsKeepEveryPairAcrossTheBlocksTheirPairsAreTakenIn) {
  // Pairs are taken thirty-two at a time (with AVX2), then sixteen, the rest
  // one by one: every length around those blocks, with every pair asked.
  const std::string source = lower(sample_text(140, 5));
  for (std::size_t size = 2; size <= 110; ++size) {
    const std::string text = source.substr(0, size);
    WindowFilter filter(shared(text));
    for (std::size_t at = 0; at + 2 <= size; ++at)
      ASSERT_TRUE(filter.may_contain(std::string_view(text).substr(at, 2), false)) << size << " at " << at;
    EXPECT_FALSE(filter.may_contain("zq", false)) << size;
  }
}

TEST(WindowFilter, ATextOfAnyBytesNeverRulesOutItsOwnPairs) {
  // Every byte value, control bytes and bytes above ASCII included, in a
  // short text (pairs by their codes, many at a time, and the tail) and a
  // long one (a byte per pair), in several shifts; and texts of bytes below
  // 0x7F that end in the one pair of the text above it.
  for (const std::size_t size : {std::size_t{3001}, std::size_t{65536 + 301}}) {
    for (const bool any_byte : {true, false}) {
      std::string text;
      std::uint32_t state = 3;
      while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        text += static_cast<char>(any_byte ? state >> 24 : (state >> 24) % 0x7F);
      }
      if (!any_byte) text += "\xFF\xFE";
      for (std::size_t shift = 0; shift < 3; ++shift) {
        const std::string shifted = text.substr(shift);
        WindowFilter filter(shared(shifted));
        for (std::size_t at = 0; at + 2 <= shifted.size(); ++at)
          ASSERT_TRUE(filter.may_contain(std::string_view(shifted).substr(at, 2), false))
              << size << ", shift " << shift << " at " << at;
      }
    }
  }
}

TEST(WindowFilter, AShortTextsSharedCodesOnlyLetNeedlesThrough) {
  // A short text keeps a byte above ASCII under its 7-bit twin's code: that
  // gives a false "may". Every ASCII pair has its own entry: upper and lower
  // case, `[` and `{`, and a line break, a tab or a carriage return beside
  // the punctuation that shares their low bits are all told apart.
  WindowFilter filter(shared("the {quick} fox*y)z-"));
  EXPECT_TRUE(filter.may_contain("\xF4h", false));  // 0xF4 is 't' with the top bit set
  EXPECT_TRUE(filter.may_contain("THE", true));
  EXPECT_FALSE(filter.may_contain("THE", false));
  EXPECT_FALSE(filter.may_contain("[q", false));
  EXPECT_FALSE(filter.may_contain("(q", false));
  EXPECT_FALSE(filter.may_contain("zq", false));
  for (std::string_view needle : {"x\n", "y\t", "z\r", "\nt"}) EXPECT_FALSE(filter.may_contain(needle, false));
  for (std::string_view needle : {"x*", "y)", "z-"}) EXPECT_TRUE(filter.may_contain(needle, false));
}

// Filters take their pair tables from those earlier filters of the thread
// gave back, without clearing them: a pair of an earlier text is never one
// of a later text, through many more filters than a table has marks, for
// both kinds of table, while a filter made first and a copy of one stay as
// they were.
TEST(WindowFilter, APairOfAnEarlierFiltersTextIsNoPairOfALaterOne) {
  for (const std::size_t size : {std::size_t{200}, std::size_t{70000}}) {
    std::string with_pair;
    while (with_pair.size() < size) with_pair += "zq the quick fox; ";
    std::string without_pair;
    while (without_pair.size() < size) without_pair += "the quick brown fox; ";
    const WindowFilter first(shared(with_pair));
    std::unique_ptr<WindowFilter> copy;
    // The pair is set once in 300 filters, so the table's memory holds it
    // under one mark while more filters than there are marks come after.
    for (int round = 0; round < 600; ++round) {
      const bool holds = round % 300 == 0;
      WindowFilter filter(shared(holds ? with_pair : without_pair));
      ASSERT_EQ(filter.may_contain("zq", false), holds) << size << ", round " << round;
      ASSERT_EQ(filter.may_contain("ox", false), true) << size << ", round " << round;
      if (round > 300 && !copy && !holds) copy = std::make_unique<WindowFilter>(filter);
    }
    WindowFilter asked = first;
    EXPECT_TRUE(asked.may_contain("zq", false)) << size;
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->may_contain("zq", false)) << size;
    EXPECT_TRUE(copy->may_contain("br", false)) << size;
  }
}

TEST(WindowFilter, AShortTextsBytesAboveAsciiNeverRuleOutTheirOwnPairs) {
  // "\xC3\xA9" and "\xE2\x84\xAA" share entries with ASCII pairs; the pair
  // table may say "may" for their ASCII twins, never "cannot" for them.
  const std::string text = "caf\xC3\xA9 and \xE2\x84\xAA";
  WindowFilter filter(shared(text));
  for (std::string_view needle : {"f\xC3", "\xC3\xA9", "\xA9 ", "\xE2\x84", "\x84\xAA", "caf\xC3\xA9"})
    EXPECT_TRUE(filter.may_contain(needle, false)) << needle;
  EXPECT_FALSE(filter.may_contain("zq", false));
  EXPECT_FALSE(filter.may_contain("\xC3\xB1", false));  // nor is its 7-bit twin, "C1"
}

TEST(WindowFilter, ALongTextRulesOutNeedlesWithAMissingPair) {
  std::string text;
  while (text.size() < 70000) text += "the quick brown fox; ";
  WindowFilter filter(shared(text));
  EXPECT_FALSE(filter.may_contain("zq", false));
  EXPECT_FALSE(filter.may_contain("THE", false));
  EXPECT_TRUE(filter.may_contain("THE", true));
  EXPECT_TRUE(filter.may_contain("fox; the", false));
  EXPECT_FALSE(filter.may_contain("fox the", false));  // "x " is no pair of the text
}

TEST(WindowFilter, FoldsNeedlesAskedAboutTheUnloweredText) {
  const std::string raw = sample_text(2000, 11);
  WindowFilter filter(shared(lower(raw)));
  for (std::size_t start = 0; start + 9 <= raw.size(); start += 3)
    ASSERT_TRUE(filter.may_contain(std::string_view(raw).substr(start, 9), true));
}

TEST(WindowFilter, RulesOutNeedlesWithAMissingPairOrWindow) {
  WindowFilter filter(shared("abcd xbcy; the quick brown fox"));
  EXPECT_FALSE(filter.may_contain("zq", false));   // a pair the text lacks
  EXPECT_TRUE(filter.may_contain("THE", true));    // a folded needle
  // "abcy" has only pairs of the text ("ab", "bc", "cy") but no window of
  // it: the pairs let it through, so the windows are indexed, and it is out.
  EXPECT_FALSE(filter.may_contain("abcy", false));
  EXPECT_FALSE(filter.may_contain("abcy", false));
  EXPECT_TRUE(filter.may_contain("xbcy", false));
  EXPECT_TRUE(filter.may_contain("quick brown", false));
}

// A text long enough that its windows are hashed many at a time, holding
// every pair of the needles below but none of their windows: once indexed,
// each is ruled out, so the bits set are those of the text's windows only.
TEST(WindowFilter, ALongIndexedTextRulesOutNeedlesWhoseWindowsItLacks) {
  std::string text;
  while (text.size() < 5000) text += "ab.bc.cd.de.ef;xy+yz+zq|";
  WindowFilter filter(shared(text));
  filter.index_now();
  for (const std::string_view needle : {"abcd", "bcde", "cdef", "abcdef", "xyzq", "defab"})
    EXPECT_FALSE(filter.may_contain(needle, false)) << needle;
  for (const std::string_view needle : {"ab.b", "ef;xy", "zq|ab", "+yz+"})
    EXPECT_TRUE(filter.may_contain(needle, false)) << needle;
}

// Tables of three sizes made, set, copied and let go in a long mixed order,
// on a thread of their own (so its spares start empty), against a plain
// reference: a table made has no entry set, whatever memory it took, a copy
// has exactly the entries of its original, and each keeps what was set in
// it. Small tables take the memory of larger ones, copies too, through more
// uses than a table has marks.
TEST(PairTable, ATableHasExactlyTheEntriesSetInItThroughSparesOfEverySize) {
  std::thread([] {
    constexpr std::size_t kSizes[] = {256, 1024, 4096};
    struct Live {
      std::optional<PairTable> table;
      std::vector<bool> set;
    };
    Live live[3];
    std::uint32_t state = 17;
    const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    const auto expect_exactly = [](const Live& l, int step) {
      for (std::size_t i = 0; i < l.table->size(); ++i)
        ASSERT_EQ(l.table->is_set(i), l.set[i]) << "entry " << i << " of " << l.table->size() << ", step " << step;
    };
    for (int step = 0; step < 3000; ++step) {
      Live& l = live[next() % 3];
      const std::uint32_t what = next() % 4;
      if (what == 0 || !l.table) {
        l.table.reset();
        const std::size_t size = kSizes[next() % 3];
        l.table.emplace(size);
        l.set.assign(size, false);
      } else if (what == 1) {
        // A copy of another live table in place of this one.
        const Live& from = live[next() % 3];
        if (!from.table || &from == &l) continue;
        std::optional<PairTable> copy(std::in_place, *from.table);
        std::vector<bool> copied = from.set;
        l.table.reset();
        l.table.emplace(std::move(*copy));
        l.set = std::move(copied);
      } else {
        for (int k = 0; k < 20; ++k) {
          const std::size_t i = next() % l.table->size();
          l.table->set(i);
          l.set[i] = true;
        }
      }
      expect_exactly(l, step);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }).join();
}

// A window's table is taken from the spares earlier filters of the thread
// gave back, of any size at least its own, without clearing: a window of an
// earlier text is never one of a later text, through more filters than a
// table has marks, with tables of three sizes taking each other's memory and
// copies made on the way. "zqxj" has every pair in both texts, so only the
// windows can tell them apart.
TEST(WindowFilter, AWindowOfAnEarlierFiltersTextIsNoWindowOfALaterOne) {
  const auto text_of = [](std::size_t size, bool with_window) {
    std::string text = with_window ? "zqxj " : "";
    while (text.size() < size) text += "zq qx xj the quick fox; ";
    return text;
  };
  const std::size_t sizes[] = {300, 5000, 70000};
  for (int round = 0; round < 700; ++round) {
    const std::size_t size = sizes[round % 3];
    const bool holds = round % 250 == 0;
    WindowFilter filter(shared(text_of(size, holds)));
    filter.index_now();
    ASSERT_EQ(filter.may_contain("zqxj", false), holds) << size << ", round " << round;
    ASSERT_TRUE(filter.may_contain("the quick", false)) << size << ", round " << round;
    if (round % 7 == 0) {
      // A copy takes a spare too, and gives back memory whose bytes past its
      // own table are those of the spare.
      WindowFilter copy = filter;
      ASSERT_EQ(copy.may_contain("zqxj", false), holds) << size << ", copy, round " << round;
    }
  }
}

// Two filters alive at once on one thread hold tables of their own: each
// knows its own text's windows and not the other's, whichever was made and
// indexed first, for every kind of table.
TEST(WindowFilter, TwoFiltersAliveAtOnceAnswerEachForItsOwnText) {
  for (const std::size_t size : {std::size_t{300}, std::size_t{5000}, std::size_t{70000}}) {
    std::string first = "zqxj ";
    std::string second = "vkwy ";
    while (first.size() < size) first += "zq qx xj vk kw wy the fox; ";
    while (second.size() < size) second += "zq qx xj vk kw wy the fox; ";
    WindowFilter a(shared(first));
    a.index_now();
    WindowFilter b(shared(second));
    b.index_now();
    for (int again = 0; again < 2; ++again) {
      EXPECT_TRUE(a.may_contain("zqxj", false)) << size;
      EXPECT_FALSE(a.may_contain("vkwy", false)) << size;
      EXPECT_TRUE(b.may_contain("vkwy", false)) << size;
      EXPECT_FALSE(b.may_contain("zqxj", false)) << size;
    }
  }
}

// Every window of texts around the sizes where the window table stops
// growing is known once indexed.
TEST(WindowFilter, KnowsEveryWindowOfTextsAtTheTablesSizeCap) {
  for (const std::size_t size : {std::size_t{262143}, std::size_t{262144}, std::size_t{262145},
                                 std::size_t{1100000}}) {
    const std::string text = lower(sample_text(size, 13)).substr(0, size);
    WindowFilter filter(shared(text));
    filter.index_now();
    for (std::size_t start = 0; start + 4 <= text.size(); ++start)
      ASSERT_TRUE(filter.may_contain(std::string_view(text).substr(start, 4), false)) << size << " at " << start;
  }
}

// A needle asked with folding is lowered byte by byte as `lower` does, four
// bytes at a time: every byte value in every place of a window, beside
// letters of both cases, is known when its lowered form is in the text.
TEST(WindowFilter, FoldsEveryByteOfAWindowAsLowerDoes) {
  for (unsigned place = 0; place < 4; ++place) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      std::string needle = place % 2 == 0 ? "QxZa" : "a@z[";
      needle[place] = static_cast<char>(byte);
      const std::string lowered = lower(needle);
      std::string text = "the " + lowered + " end";
      while (text.size() < 4200) text += " filler text;";
      WindowFilter filter(shared(text));
      filter.index_now();
      ASSERT_TRUE(filter.may_contain(needle, true)) << "byte " << byte << " at " << place;
      ASSERT_TRUE(filter.may_contain(lowered, false)) << "byte " << byte << " at " << place;
    }
  }
}

TEST(WindowFilter, WithCutsAnswersForTheTextWithoutItsComments) {
  const std::string text = lower(sample_text(4000, 3));
  std::vector<std::size_t> cuts;
  const std::string code = code_text(text, &cuts);
  ASSERT_LT(code.size(), text.size());
  ASSERT_FALSE(cuts.empty());
  for (bool indexed_first : {false, true}) {
    WindowFilter filter(shared(text));
    if (indexed_first)
      for (int i = 0; i < 20; ++i) (void)filter.may_contain("cons", false);
    WindowFilter code_filter = filter.with_cuts(shared(code), cuts);
    for (std::size_t start = 0; start + 8 <= code.size(); ++start)
      ASSERT_TRUE(code_filter.may_contain(std::string_view(code).substr(start, 8), false))
          << "at " << start << " indexed first: " << indexed_first;
    // The filter it was made from still answers for its own text, with
    // both alive.
    for (std::size_t start = 0; start + 8 <= text.size(); ++start)
      ASSERT_TRUE(filter.may_contain(std::string_view(text).substr(start, 8), false))
          << "original at " << start << " indexed first: " << indexed_first;
  }
}

TEST(CodeText, ReportsWhereCommentsWereTakenOut) {
  std::vector<std::size_t> cuts;
  EXPECT_EQ(code_text("a // x\nb /* y */c", &cuts), "a \nb c");
  EXPECT_EQ(cuts, (std::vector<std::size_t>{2, 5}));
}

TEST(ScanText, ViewsAreTheLoweredTextAndItsCodeText) {
  for (std::size_t size : {std::size_t{500}, std::size_t{3} << 20}) {  // small, and large enough to swap views
    const std::string content = sample_text(size, 5);
    ScanText scan(content, Searches::many);
    const SharedText held = scan.lowered();
    EXPECT_EQ(held.view(), lower(content));
    EXPECT_EQ(scan.lowered_code().view(), lower(code_text(content)));
    // A large scan may drop its lowered copy for the code text; a holder keeps it.
    EXPECT_EQ(held.view(), lower(content));
    EXPECT_EQ(scan.lowered().view(), lower(content));
    EXPECT_EQ(scan.lowered_code().view(), lower(code_text(content)));
  }
}

TEST(ScanText, ALargeScanFindsWhatPlainSearchesFindAsItLetsItsViewsGo) {
  // Large enough that the scan keeps one big view at a time: each switch lets
  // the other view go, and its filter must answer on without it.
  const std::string content = sample_text(std::size_t{3} << 20, 13);
  const std::vector<std::string> needles = {"const", "fetch(", "secret_key", "nothing here", "zz", "// note", "e"};
  const ScanScope scope(content, Searches::many);
  const auto expect_plain = [&](std::string_view hay, const char* when) {
    for (const std::string& needle : needles) EXPECT_EQ(find(hay, needle), hay.find(needle)) << needle << " " << when;
  };
  expect_plain(content, "before any view");
  expect_plain(lowered(content).view(), "in the lowered view");
  const SharedText code = lowered_code_text(content);
  expect_plain(content, "after the lowered view went");
  expect_plain(code.view(), "in the code view");
  const SharedText low = lowered(content);
  expect_plain(low.view(), "after the code view went");
  expect_plain(code.view(), "in the code view held past the switch");
}

TEST(ScanText, TextWithoutCommentsIsItsOwnCodeText) {
  const std::string content = "const A = \"x//y\";\nlet b = 'q/*r';\n";
  ScanText scan(content, Searches::few);
  EXPECT_EQ(scan.lowered_code().view(), lower(content));
  EXPECT_EQ(scan.lowered_code().view().data(), scan.lowered().view().data());
}

TEST(ScanText, SearchesInsideTheScanFindWhatPlainSearchesFind) {
  const std::string content = sample_text(20000, 9);
  const std::vector<std::string> needles = {"const", "value", "VALUE", "fetch(", "\"label\"", "// note", "secret_key",
                                            "api-key", "array<any>", "==", "nothing here", "zz", "\xE2\x84\xAA",
                                            "e", "k\xE2\x84\xAA", "x'", "\r\n", "note\n"};
  const ScanScope scope(content, Searches::many);
  const SharedText low = lowered(content);
  const SharedText code = lowered_code_text(content);
  for (std::string_view hay : {std::string_view(content), low.view(), code.view(), low.view().substr(100, 5000),
                               std::string_view(content).substr(7)}) {
    for (const std::string& needle : needles) {
      for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{4000}}) {
        EXPECT_EQ(find(hay, needle, from), hay.find(needle, from)) << needle << " from " << from;
      }
      EXPECT_EQ(count_occurrences(hay, needle), [&] {
        std::size_t n = 0;
        for (std::size_t at = hay.find(needle); at != std::string_view::npos && !needle.empty();
             at = hay.find(needle, at + needle.size()))
          ++n;
        return n;
      }()) << needle;
    }
  }
}

// The list forms find the filter that answers for their text once, for all
// their needles: on the content, its views and parts of them, each asked
// first (so it builds its own filter) or after the content (so the code
// text's filter is the lowered text's with the cuts added), they answer as
// plain searches do, for needles across the places comments were taken
// out, at the very end, in either case, of one byte, empty or too long.
TEST(ScanText, NeedleListsAnswerAsPlainSearchesOfTheSameText) {
  const std::string content = sample_text(6000, 21) + "Tail_End";
  std::vector<std::size_t> cuts;
  const std::string code_reference = lower(code_text(content, &cuts));
  ASSERT_GT(cuts.size(), 10u);
  std::vector<std::string> owned = {"const", "Value", "value", "VALUE", "fetch(", "tail_end", "Tail_End", "nd", "d",
                                    "", "zz", "nothing here", "\xE2\x84\xAA", content + "!"};
  for (std::size_t i = 0; i < 12; ++i) owned.push_back(code_reference.substr(cuts[i] >= 3 ? cuts[i] - 3 : 0, 6));
  const std::vector<std::string_view> needles(owned.begin(), owned.end());
  const auto expect_plain = [&](std::string_view hay, const std::string& what) {
    std::vector<std::string_view> within;
    for (std::string_view needle : needles)
      if (hay.find(needle) != std::string_view::npos) within.push_back(needle);
    EXPECT_EQ(needles_within(hay, Words(needles)), within) << what;
    // Every run of four needles of the list, as a list of its own.
    for (std::size_t i = 0; i + 4 <= needles.size(); ++i) {
      const Words run = Words(needles).subspan(i, 4);
      const bool any = std::any_of(run.begin(), run.end(),
                                   [&](std::string_view needle) { return hay.find(needle) != std::string_view::npos; });
      EXPECT_EQ(contains_any(hay, run), any) << what << ": from " << needles[i];
    }
  };
  for (const bool content_first : {false, true}) {
    const ScanScope scope(content, Searches::many);
    if (content_first) expect_plain(content, "the content, asked first");
    const SharedText low = lowered(content);
    const SharedText code = lowered_code_text(content);
    ASSERT_EQ(code.view(), code_reference);
    const std::string what = content_first ? " after the content" : " asked first";
    expect_plain(code.view(), "the code text" + what);
    expect_plain(low.view(), "the lowered text" + what);
    expect_plain(content, "the content" + what);
    expect_plain(code.view().substr(cuts[3] - 2, 3000), "part of the code text" + what);
    expect_plain(low.view().substr(low.view().size() - 200), "the lowered text's end" + what);
    expect_plain(std::string_view(content).substr(1), "the content but its first byte" + what);
    const std::string copy = content;
    expect_plain(copy, "a copy of the content" + what);
  }
}

// Every byte value at every offset of texts around the fold's thirty-two-byte
// steps (and their tail) lowers as one byte on its own: only 'A'..'Z' change,
// the bytes of multi-byte characters and the letters' neighbours '@' and '['
// do not, whether lowered into a copy, in place or into a buffer.
TEST(Lower, EveryByteAtEveryOffsetOfABlockFoldsAlone) {
  const auto one = [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  for (std::size_t size : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 97u}) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int value = 0; value < 256; ++value) {
        std::string text(size, 'Q');
        text[at] = static_cast<char>(value);
        std::string expected(size, 'q');
        expected[at] = one(static_cast<unsigned char>(value));
        ASSERT_EQ(lower(text), expected) << "size " << size << " at " << at << " byte " << value;
        std::string in_place = text;
        lower_in_place(in_place);
        ASSERT_EQ(in_place, expected) << "size " << size << " at " << at << " byte " << value;
        std::string into = "stale";
        lower_into(into, text);
        ASSERT_EQ(into, expected) << "size " << size << " at " << at << " byte " << value;
      }
    }
  }
}

// A pinned text's UTF-8 answer is found once and is the plain check's, for
// broken texts too, whether or not its ASCII answer was asked first; a pin
// inside another gives the outer text its own answer back when it ends.
TEST(WellFormedUtf8, APinnedTextIsJudgedLikeAnUnpinnedOne) {
  const std::string block(70, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {block, true},
      {block + "\xC3\xA9" + block, true},
      {block + "\xE2\x84\xAA", true},
      {block + "\xC3", false},                    // cut short at the end
      {"\x80" + block, false},                    // a continuation byte alone
      {block + "\xC0\xAF" + block, false},        // over-long
      {block + "\xED\xA0\x80", false},           // a surrogate
      {"\xFF\xFE", false},
  };
  for (const auto& [text, valid] : cases) {
    for (const bool ascii_first : {false, true}) {
      ASSERT_EQ(is_well_formed_utf8(text), valid) << text;
      const PinnedText pinned(text);
      if (ascii_first) (void)is_ascii(text);
      EXPECT_EQ(is_well_formed_utf8(text), valid) << text;
      EXPECT_EQ(is_well_formed_utf8(text), valid) << text;  // the answer kept
      {
        const std::string other = valid ? block + "\xFF" : block;
        const PinnedText inner(other);
        EXPECT_EQ(is_well_formed_utf8(other), !valid) << other;
      }
      EXPECT_EQ(is_well_formed_utf8(text), valid) << text;
    }
  }
}

TEST(ScanText, LineScratchLowersLinesOfTheScanLikeACopy) {
  const std::string content = sample_text(3000, 13);
  const ScanScope scope(content, Searches::many);
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    EXPECT_EQ(std::string(scratch.lower(line)), lower(line));
    EXPECT_EQ(std::string(scratch.blank(line)), [&] {
      std::string blanked;
      governance::blank_string_literals_into(blanked, line);
      return blanked;
    }());
  });
}

TEST(ContainsFolded, AnswersLikeASearchOfTheLoweredCopy) {
  const std::string text = sample_text(5000, 21) + "PROCESS.Env.x PassWord";
  for (std::string_view needle : {"process.env.", "password", "value", "secret_key", "api-key", "\"label\"", "zzz",
                                  "note\n", "e", "word", "array<any>"}) {
    EXPECT_EQ(contains_folded(text, needle), lower(text).find(needle) != std::string::npos) << needle;
    EXPECT_EQ(contains_folded(text.substr(0, 40), needle), lower(text.substr(0, 40)).find(needle) != std::string::npos)
        << needle;
  }
  EXPECT_TRUE(contains_folded("x", ""));
  EXPECT_FALSE(contains_folded("pass", "password"));
  EXPECT_FALSE(contains_folded("Passwor", "password"));
  EXPECT_TRUE(contains_folded("my_PASSWORD", "password"));
}

TEST(ScanScope, NestedScopeOfTheSameTextSharesTheScan) {
  const std::string content = sample_text(1000, 1);
  const std::string other = sample_text(1000, 2);
  const ScanScope outer(content, Searches::many);
  ScanText* const scan = active_scan();
  ASSERT_NE(scan, nullptr);
  {
    const ScanScope inner(content, Searches::few);
    EXPECT_EQ(active_scan(), scan);
  }
  {
    const ScanScope inner(other, Searches::few);
    EXPECT_NE(active_scan(), scan);
    EXPECT_EQ(active_scan()->content(), other);
  }
  EXPECT_EQ(active_scan(), scan);
}

Decision sample_check(std::string_view, std::string_view) { return Decision::pass(); }

TEST(ScanScope, AByteIdenticalTextTakesUpTheLastScanAndItsResults) {
  const std::string content = sample_text(2000, 4);
  int runs = 0;
  const auto run = [&] {
    ++runs;
    return Decision::fire("QK-TEST-001", "found");
  };
  {
    const ScanScope scope(content, Searches::many);
    EXPECT_EQ(active_scan()->remembered(&sample_check, "a.ts", run).clause, "QK-TEST-001");
    EXPECT_EQ(active_scan()->remembered(&sample_check, "a.ts", run).message, "found");
  }
  EXPECT_EQ(runs, 1);
  {
    const std::string copy = content;  // another buffer, the same bytes
    const ScanScope scope(copy, Searches::few);
    EXPECT_EQ(active_scan()->content().data(), copy.data());
    EXPECT_EQ(active_scan()->remembered(&sample_check, "a.ts", run).clause, "QK-TEST-001");
    EXPECT_EQ(runs, 1);
    (void)active_scan()->remembered(&sample_check, "b.ts", run);  // another path is run
    EXPECT_EQ(runs, 2);
  }
  {
    std::string changed = content;
    changed[10] = changed[10] == 'x' ? 'y' : 'x';
    const ScanScope scope(changed, Searches::many);
    (void)active_scan()->remembered(&sample_check, "a.ts", run);
    EXPECT_EQ(runs, 3);
  }
}

TEST(ScanScope, AScopeThatKeepsNothingLeavesTheNextTextAFreshScan) {
  const std::string content = sample_text(2000, 9);
  int runs = 0;
  const auto run = [&] {
    ++runs;
    return Decision::pass();
  };
  {
    const ScanScope scope(content, Searches::many, ScanScope::Keep::no);
    (void)active_scan()->remembered(&sample_check, "a.ts", run);
    (void)active_scan()->remembered(&sample_check, "a.ts", run);
  }
  EXPECT_EQ(runs, 1);
  const std::string copy = content;
  const ScanScope scope(copy, Searches::many);
  (void)active_scan()->remembered(&sample_check, "a.ts", run);
  EXPECT_EQ(runs, 2);
}

TEST(ScanScope, NoScanOutsideAScope) {
  EXPECT_EQ(active_scan(), nullptr);
  const std::string content = "Plain Text";
  EXPECT_EQ(lowered(content).view(), "plain text");
  EXPECT_EQ(lowered_code_text("A // b").view(), "a ");
}

}  // namespace
}  // namespace tolvar::governance::detail
