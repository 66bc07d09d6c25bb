#include "core/regex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"

namespace tolvar {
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
  EXPECT_EQ(second->group("x a=1 b=", 2), "");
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
  EXPECT_EQ(count, 4u);  // before a, b, é and at the end
}

TEST(Regex, MatchAtTriesOnePositionOnly) {
  const Regex re(R"((?i)["']?\b(token|key)\s*=\s*(\w+))", "assignment regex");
  const std::string subject = "a 'token = abc' and key=d";
  Regex::Scratch scratch(re);
  // What find reports when its leftmost match starts there.
  const auto found = re.find(subject, 0, scratch);
  ASSERT_TRUE(found.has_value());
  const auto at = re.match_at(subject, found->start, scratch);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->start, found->start);
  EXPECT_EQ(at->end, found->end);
  EXPECT_EQ(at->groups, found->groups);
  EXPECT_EQ(at->group(subject, 2), "abc");
  // No match is looked for after the position.
  EXPECT_FALSE(re.match_at(subject, 0, scratch).has_value());
  EXPECT_FALSE(re.match_at(subject, found->start + 4, scratch).has_value());
  const auto later = re.match_at(subject, subject.find("key"), scratch);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->group(subject, 2), "d");
  EXPECT_FALSE(re.match_at(subject, subject.size() + 1, scratch).has_value());
}

TEST(Regex, WellFormedAndBrokenSubjectsFindTheSameMatches) {
  // Many matches in a small subject: every search resumes where the last
  // stopped, valid UTF-8 or not (invalid bytes never match a character).
  const Regex words(R"(\w+)", "word regex");
  for (const std::string& joint : {std::string(" "), std::string(" \xC3 ")}) {
    std::string subject;
    for (int i = 0; i < 400; ++i) subject += "w" + std::to_string(i) + "\u00E9" + joint;
    std::size_t count = 0;
    std::string last;
    words.for_each(subject, [&](const Regex::Match& m) {
      ++count;
      last = std::string(m.text(subject));
      return true;
    });
    EXPECT_EQ(count, 400u) << joint.size();
    EXPECT_EQ(last, "w399\u00E9");
  }
  Regex::Scratch scratch(words);
  EXPECT_TRUE(scratch.well_formed("caf\u00E9"));
  EXPECT_FALSE(scratch.well_formed("caf\xC3"));
  EXPECT_FALSE(scratch.well_formed("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(scratch.well_formed("\xC0\xAF"));      // an over-long form
}

// Every match of a subject, with its groups, as offsets.
std::vector<std::string> all_matches(const Regex& re, std::string_view subject) {
  std::vector<std::string> out;
  re.for_each(subject, [&](const Regex::Match& m) {
    std::string entry = std::to_string(m.start) + "-" + std::to_string(m.end);
    for (const auto& [start, end] : m.groups)
      entry += start == std::string_view::npos ? " unset" : " " + std::to_string(start) + "-" + std::to_string(end);
    out.push_back(std::move(entry));
    return true;
  });
  return out;
}

// A pattern that has searched many subjects is compiled for the rest of the
// scan: it finds exactly what it found before, on valid and broken UTF-8.
TEST(Regex, ManySearchesLaterFindTheSameMatches) {
  const Regex re(R"re((?i)(api[_-]?key|token)\s*[:=]\s*"([^"]*)"|\b(\w)é)re", "mixed regex");
  const std::vector<std::string> subjects = {
      "const apiKey = \"abc\"; token: \"\"",
      "x \xff\xfe API-KEY=\"k\xc3\" \xc3",
      "café Été token=\"t\" 接口 token = \"接口\"",
      "",
      "no match here",
  };
  std::vector<std::vector<std::string>> before;
  for (const std::string& subject : subjects) before.push_back(all_matches(re, subject));
  ASSERT_FALSE(before[0].empty());
  for (int i = 0; i < 600; ++i) (void)re.search("warming up the count");
  for (std::size_t i = 0; i < subjects.size(); ++i)
    EXPECT_EQ(all_matches(re, subjects[i]), before[i]) << i;
  Regex::Scratch scratch(re);
  EXPECT_TRUE(re.match_at(subjects[0], 6, scratch));
  EXPECT_FALSE(re.match_at(subjects[0], 5, scratch));
}

TEST(Regex, InvalidUtf8SubjectIsSearchedNotRejected) {
  const Regex re(R"(key)", "key regex");
  const std::string subject = std::string("\xff\xfe bad bytes key \xc3");
  EXPECT_TRUE(re.search(subject));
}

TEST(Regex, HostileBacktrackingEndsWithAnError) {
  const Regex nested(R"(^(a+)+$)", "nested regex");
  const std::string hostile = std::string(4000, 'a') + "!";
  EXPECT_THROW((void)nested.search(hostile), Error);
  // Still so once the pattern has searched enough to be compiled.
  for (int i = 0; i < 600; ++i) (void)nested.search("aaa");
  EXPECT_THROW((void)nested.search(hostile), Error);
}

TEST(Regex, SharedAcrossThreads) {
  static const Regex re(R"((?i)\bsecret\b)", "shared regex");
  std::vector<std::thread> threads;
  std::vector<int> hits(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) hits[t] += re.search("the Secret word") ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int h : hits) EXPECT_EQ(h, 200);
}

// A process that says it will search many subjects compiles every pattern
// on its first search: each finds exactly what the interpreter found, on
// valid and broken UTF-8, and a hostile subject still ends in an error. The
// setting holds for the whole process, so it has a suite of its own.
TEST(RegexManySubjects, CompiledAtOnceFindTheSameMatches) {
  const struct {
    std::string_view pattern;
    std::vector<std::string> subjects;
  } cases[] = {
      {R"re((?i)(api[_-]?key|token)\s*[:=]\s*"([^"]*)"|\b(\w)é)re",
       {"const apiKey = \"abc\"; token: \"\"", "x \xff\xfe API-KEY=\"k\xc3\" \xc3",
        "café Été token=\"t\" 接口 token = \"接口\"", "", "no match here"}},
      {R"((?i)#(?:[0-9a-f]{8}|[0-9a-f]{6}|[0-9a-f]{3})\b)",
       {".a { color: #FFF; } .b { color: #12345678 }", "#abcd #abc1234", "\xc3#fff"}},
      {R"((?<![\w])(?:sk|pk)_[A-Za-z0-9_]{16,})", {"key=sk_abcdefghijklmnop1", "xsk_abcdefghijklmnopq", "\xe2\x82"}},
  };
  // What each pattern finds while interpreted, before the switch.
  std::vector<std::unique_ptr<Regex>> patterns;
  std::vector<std::vector<std::vector<std::string>>> before;
  for (const auto& c : cases) {
    patterns.push_back(std::make_unique<Regex>(c.pattern, "case regex"));
    auto& found = before.emplace_back();
    for (const std::string& subject : c.subjects) found.push_back(all_matches(*patterns.back(), subject));
  }
  ASSERT_FALSE(before[0][0].empty());
  ASSERT_EQ(before[1][0].size(), 2u);
  // And what match_at finds at every position of each subject.
  const auto every_start = [&](const Regex& re, const std::string& subject) {
    Regex::Scratch scratch(re);
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= subject.size(); ++at)
      if (auto m = re.match_at(subject, at, scratch)) out.push_back(std::to_string(at) + "-" + std::to_string(m->end));
    return out;
  };
  std::vector<std::vector<std::vector<std::string>>> starts_before;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto& found = starts_before.emplace_back();
    for (const std::string& subject : cases[i].subjects) found.push_back(every_start(*patterns[i], subject));
  }
  ASSERT_EQ(starts_before[0][0].size(), 2u);
  Regex::expect_many_subjects();
  const Regex fresh(cases[0].pattern, "fresh regex");  // never interpreted at all
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (std::size_t j = 0; j < cases[i].subjects.size(); ++j) {
      EXPECT_EQ(all_matches(*patterns[i], cases[i].subjects[j]), before[i][j]) << i << "/" << j;
      EXPECT_EQ(every_start(*patterns[i], cases[i].subjects[j]), starts_before[i][j]) << i << "/" << j;
      if (i == 0) {
        EXPECT_EQ(all_matches(fresh, cases[i].subjects[j]), before[i][j]) << j;
      }
    }
  }
  Regex::Scratch scratch(fresh);
  EXPECT_TRUE(fresh.match_at(cases[0].subjects[0], 6, scratch));
  EXPECT_FALSE(fresh.match_at(cases[0].subjects[0], 5, scratch));
  const Regex nested(R"(^(a+)+$)", "nested regex");
  EXPECT_THROW((void)nested.search(std::string(4000, 'a') + "!"), Error);
}

}  // namespace
}  // namespace tolvar
