#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "agent/state/not_reviewed.hpp"
#include "i18n/lang.hpp"

namespace tolvar::agent::state {
namespace {

using Why = NotReviewedReason;

constexpr Why kEveryReason[] = {
    Why::NoVerdict,       Why::NoBase,          Why::CallFailed,           Why::ReviewFailed,          Why::StoppedBeforeReview,
    Why::ReplyNotJson,    Why::ReplyNotAVerdict, Why::ForkUnusable,        Why::ForkUnsupported,       Why::ForkDidNotStart,
    Why::ForkHandshakeTimedOut, Why::ForkAbandonedOnStop, Why::ForkEndedBeforeReply, Why::NoReplyInTime, Why::SendFailed,
    Why::TurnRefused,
};

bool has_ascii_letter(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// What a Chinese reader sees once the names a reason may quote are taken out.
std::string without_names(std::string text) {
  for (const std::string_view name : {"JSON"}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name))
      text.erase(at, name.size());
  }
  return text;
}

TEST(NotReviewedNames, EachReasonHasItsOwnStoredNameThatReadsBack) {
  std::set<std::string_view> seen;
  for (const Why reason : kEveryReason) {
    const std::string_view name = not_reviewed_name(reason);
    EXPECT_TRUE(seen.insert(name).second) << "two reasons share " << name;
    EXPECT_EQ(parse_not_reviewed_name(name), reason) << name;
  }
  EXPECT_EQ(parse_not_reviewed_name("fork handshake timed out"), std::nullopt);
  EXPECT_EQ(parse_not_reviewed_name(""), std::nullopt);
}

// A reason shown inside a Chinese line is Chinese: no English sentence in it,
// and each reason reads differently from the others.
TEST(NotReviewedText, EveryReasonIsToldInTheReadersLanguage) {
  for (const i18n::Lang lang : i18n::kAllLangs) {
    std::set<std::string> told;
    for (const Why reason : kEveryReason) {
      const std::string text = not_reviewed_text(NotReviewed{reason, {}}, lang);
      ASSERT_FALSE(text.empty()) << not_reviewed_name(reason);
      EXPECT_EQ(text.find("{}"), std::string::npos) << text;
      if (lang == i18n::Lang::En) {
        EXPECT_TRUE(has_ascii_letter(text)) << text;
      } else {
        EXPECT_FALSE(has_ascii_letter(without_names(text))) << i18n::code(lang) << ": " << text;
      }
      // A reason with no words of its own falls back to the plain one; every
      // other reason is told apart.
      if (reason != Why::ForkDidNotStart && reason != Why::SendFailed) {
        EXPECT_TRUE(told.insert(text).second) << i18n::code(lang) << " tells two reasons as " << text;
      }
    }
  }
}

TEST(NotReviewedText, AnErrorsOwnWordsAreQuotedWhereTheReasonHasThem) {
  struct Case {
    Why reason;
    const char* detail;
    i18n::Lang lang;
    const char* told;
  };
  const Case cases[] = {
      {Why::ForkDidNotStart, "session start: base refused the fork", i18n::Lang::En,
       "the fork did not start: session start: base refused the fork"},
      {Why::ForkDidNotStart, "session start: base refused the fork", i18n::Lang::ZhCn,
       "分叉未能启动：session start: base refused the fork"},
      {Why::SendFailed, "write stdin: Broken pipe", i18n::Lang::ZhTw, "問題未能傳送：write stdin: Broken pipe"},
      // No words to quote: the sentence stays whole rather than ending on a colon.
      {Why::SendFailed, "", i18n::Lang::En, "no verdict came back"},
      // A reason that quotes nothing ignores stray words.
      {Why::NoReplyInTime, "ignored", i18n::Lang::ZhCn, "未在时限内回复"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(not_reviewed_text(NotReviewed{c.reason, c.detail}, c.lang), c.told) << c.told;
}

}  // namespace
}  // namespace tolvar::agent::state
