/*
 * Checks a memory block that is sized and aligned in whole huge pages and has a single owner. The
 * size test covers rounding and writes the full range; the ownership test moves one block through
 * several owners and asks the kernel's own list of mappings whether it still exists.
 */
#include "platform/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace tolvar::platform {
namespace {

// Whether any mapping of this process covers `address` (/proc/self/maps).
bool mapped(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // A line starts with "lo-hi " in hexadecimal, and hi is the first address past the mapping,
    // hence the strict comparison below.
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    const std::uintptr_t lo = std::stoull(line.substr(0, dash), nullptr, 16);
    const std::uintptr_t hi = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
    if (at >= lo && at < hi) return true;
  }
  return false;
}

TEST(HugePageBlock, WholeAlignedHugePagesEveryByteWritable) {
  // Sizes on both sides of a page boundary: kHugePage + 1 must give two pages, 3 * kHugePage + 5
  // four.
  for (const std::size_t want : {std::size_t{1}, kHugePage - 1, kHugePage, kHugePage + 1, 3 * kHugePage + 5}) {
    const HugePageBlock block(want);
    ASSERT_NE(block.data(), nullptr) << want;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kHugePage, 0U) << want;
    EXPECT_EQ(block.size() % kHugePage, 0U) << want;
    EXPECT_GE(block.size(), want);
    EXPECT_LT(block.size() - want, kHugePage) << want;
    std::memset(block.data(), 0x5a, block.size());
    EXPECT_EQ(block.data()[block.size() - 1], 0x5a);
  }
}

TEST(HugePageBlock, DroppedOnceByItsLastOwner) {
  // Declared outside the block so the address can still be looked up once every owner is gone.
  const char* data = nullptr;
  {
    HugePageBlock first(kHugePage);
    data = first.data();
    HugePageBlock second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);  // NOLINT(bugprone-use-after-move): the moved-from block is empty
    EXPECT_EQ(second.data(), data);
    HugePageBlock third(1);
    const char* replaced = third.data();
    third = std::move(second);
    EXPECT_EQ(third.data(), data);
    EXPECT_FALSE(mapped(replaced));  // the block it held went when it took the other
    EXPECT_TRUE(mapped(data));
  }
  EXPECT_FALSE(mapped(data));
}

}  // namespace
}  // namespace tolvar::platform
