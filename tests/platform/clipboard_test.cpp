#include "platform/clipboard.hpp"

#include <gtest/gtest.h>

namespace tolvar::platform {
namespace {

TEST(ClipboardSequence, EmptyTextOutsideAndInsideTmux) {
  EXPECT_EQ(build_clipboard_sequence("", false), "\x1b]52;c;\x07");
  EXPECT_EQ(build_clipboard_sequence("", true), "\x1bPtmux;\x1b\x1b]52;c;\x07\x1b\\");
}

TEST(ClipboardSequence, CarriesTheUtf8OfTheTextPadded) {
  // "héllo": six UTF-8 bytes, no padding; "hé": three bytes; "h": one, two "=".
  EXPECT_EQ(build_clipboard_sequence("h\xc3\xa9llo", false), "\x1b]52;c;aMOpbGxv\x07");
  EXPECT_EQ(build_clipboard_sequence("h", false), "\x1b]52;c;aA==\x07");
  EXPECT_EQ(build_clipboard_sequence("\xe6\x96\x87", true), "\x1bPtmux;\x1b\x1b]52;c;5paH\x07\x1b\\");
}

}  // namespace
}  // namespace tolvar::platform
