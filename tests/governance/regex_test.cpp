/*
 * Checks the regex wrapper from compilation to concurrent use. A pattern is compiled once, in the
 * constructor, and the const searches then return byte offsets that callers apply to the same
 * subject text.
 */
#include "governance/regex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"

namespace tolvar::governance {
namespace {

TEST(Regex, MalformedPatternThrowsTheGivenMessage) {
  try {
    Regex bad("(unclosed", "sample regex is well-formed");
    FAIL() << "compiled a malformed pattern";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "sample regex is well-formed");
    ASSERT_FALSE(e.causes().empty());
  }
}

TEST(Regex, UnicodeAwareWordBoundaryAndSpace) {
  const Regex word(R"(\bcafé\b)", "word regex");
  EXPECT_TRUE(word.search("un café noir"));
  // `é` counts as a word character, so no boundary lies between it and the `s`.
  EXPECT_FALSE(word.search("cafés"));
  const Regex space(R"(a\sb)", "space regex");
  EXPECT_TRUE(space.search("a\u3000b"));  // ideographic space
  const Regex ci(R"((?i)md5)", "ci regex");
  EXPECT_TRUE(ci.search("MD5"));
}

TEST(Regex, GroupsAndOffsets) {
  const Regex re(R"((\w+)=(\d+)?)", "kv regex");
  auto m = re.find("x a=1 b=", 0);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->start, 2u);
  EXPECT_EQ(m->group("x a=1 b=", 1), "a");
  EXPECT_EQ(m->group("x a=1 b=", 2), "1");
  auto second = re.find("x a=1 b=", m->end);
  ASSERT_TRUE(second.has_value());
  // No digits follow `b=`, so the optional group took no part in the match and reads as empty.
  EXPECT_EQ(second->group("x a=1 b=", 2), "");
  // A start beyond the 8-byte subject means no match, not an error.
  EXPECT_FALSE(re.find("x a=1 b=", 100).has_value());
}

TEST(Regex, ForEachWalksNonOverlappingAndSurvivesEmptyMatches) {
  const Regex digits(R"(\d+)", "digits");
  std::vector<std::string> found;
  digits.for_each("a1b22c333", [&](const Regex::Match& m) {
    found.emplace_back(m.text("a1b22c333"));
    return true;
  });
  EXPECT_EQ(found, (std::vector<std::string>{"1", "22", "333"}));
  const Regex empty(R"(x*)", "empty");
  std::size_t count = 0;
  empty.for_each("ab\u00e9", [&](const Regex::Match&) {
    ++count;
    return true;
  });
  // Stepping by bytes would give 5, as `é` takes two.
  EXPECT_EQ(count, 4u);  // before a, b, é and at the end
}

TEST(Regex, InvalidUtf8SubjectIsSearchedNotRejected) {
  const Regex re(R"(key)", "key regex");
  const std::string subject = std::string("\xff\xfe bad bytes key \xc3");
  EXPECT_TRUE(re.search(subject));
}

TEST(Regex, HostileBacktrackingEndsWithAnError) {
  const Regex nested(R"(^(a+)+$)", "nested regex");
  // The final `!` rules out a match only after the nested repeats have been tried in countless
  // splits; the search must throw, not answer false.
  const std::string hostile = std::string(4000, 'a') + "!";
  EXPECT_THROW((void)nested.search(hostile), Error);
}

TEST(Regex, SharedAcrossThreads) {
  static const Regex re(R"((?i)\bsecret\b)", "shared regex");
  std::vector<std::thread> threads;
  // Sized beforehand, so each thread writes only its own element and needs no lock.
  std::vector<int> hits(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) hits[t] += re.search("the Secret word") ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int h : hits) EXPECT_EQ(h, 200);
}

}  // namespace
}  // namespace tolvar::governance
