/*
 * Checks the two byte-capping types at their edges: which end of the input survives the cap, and
 * how a multi-byte UTF-8 character cut by it is dropped from the text. Input arrives in several
 * pieces, so state carried between calls is tested too.
 */
#include "platform/capped_buffer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tolvar::platform {
namespace {

TEST(CappedBuffer, HeadKeepsFirstBytesAndCutsOnCharBoundary) {
  CappedBuffer head(5);
  head.append("ab");
  head.append("c\xC3\xA9\xC3\xA9");  // "cé é": the cap falls inside the second é
  EXPECT_EQ(head.bytes(), "abc\xC3\xA9");
  EXPECT_EQ(head.total(), 7u);
  EXPECT_TRUE(head.truncated());
  // Four bytes end between C3 and A9, so text() drops the lone C3.
  CappedBuffer cut(4);
  cut.append("abc\xC3\xA9");
  EXPECT_EQ(cut.text(), "abc");
}

TEST(CappedBuffer, TailKeepsLastBytesAndStartsOnCharBoundary) {
  CappedBuffer tail(4, CappedBuffer::Keep::Tail);
  tail.append("xx\xE2\x82\xAC");  // "xx€"
  tail.append("yz");
  // Of seven bytes the last four stay, starting inside the euro sign; text() skips its two
  // leftover bytes.
  EXPECT_EQ(tail.bytes(), "\x82\xACyz");
  EXPECT_EQ(tail.text(), "yz");
  tail.append("0123456789");
  EXPECT_EQ(tail.text(), "6789");
  EXPECT_EQ(tail.total(), 17u);
}

TEST(CappedBuffer, UntruncatedTextIsWhole) {
  CappedBuffer b(10);
  b.append("\xC3\xA9t\xC3\xA9");
  EXPECT_FALSE(b.truncated());
  EXPECT_EQ(b.text(), "\xC3\xA9t\xC3\xA9");
}

TEST(LineSplitter, SplitsAcrossChunksAndKeepsFinalPartialLine) {
  LineSplitter s(100);
  s.feed("one\ntw");
  s.feed("o\n\nthree");
  std::vector<std::string> lines;
  while (auto l = s.next_line()) lines.push_back(*l);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", ""}));
  EXPECT_EQ(s.finish(), "three");
  EXPECT_FALSE(s.finish());
}

TEST(LineSplitter, OverlongLineKeepsItsHeadOnACharBoundary) {
  LineSplitter s(4);
  s.feed("abc\xC3\xA9");
  // The rest of the overlong line is discarded up to its newline, and the next line starts with a
  // fresh cap.
  s.feed("zzzz\nok\n");
  EXPECT_EQ(s.next_line(), "abc");
  EXPECT_EQ(s.next_line(), "ok");
  EXPECT_FALSE(s.next_line());
}

}  // namespace
}  // namespace tolvar::platform
