/*
 * Compares the text merge_prompt builds from a request with exact expected strings. The first test
 * fixes the layout for small requests; the others push the system text past 90,000 bytes, or the
 * whole prompt past 110,000. Sizes are in bytes, so multi-byte characters are placed on the limits
 * to show that a cut never splits one.
 */
#include "host/prompt.hpp"

#include <gtest/gtest.h>

namespace tolvar::host {
namespace {

using runtime::CompletionRequest;
using runtime::Message;

CompletionRequest req(std::optional<std::string> system, std::vector<Message> messages) {
  CompletionRequest r;
  r.system = std::move(system);
  r.messages = std::move(messages);
  return r;
}

TEST(MergePrompt, SmallCases) {
  EXPECT_EQ(merge_prompt(req(std::nullopt, {})), "");
  EXPECT_EQ(merge_prompt(req(std::nullopt, {{"user", "M"}})), "M");
  EXPECT_EQ(merge_prompt(req("S", {{"user", "M"}})), "S\n\n---\n\nM");
  EXPECT_EQ(merge_prompt(req("S", {{"user", "A"}, {"assistant", "B"}})), "S\n\n---\n\nUser: A\n\nAssistant: B");
  // Role names match in any letter case, and a role other than assistant is labelled User.
  EXPECT_EQ(merge_prompt(req(std::nullopt, {{"ASSISTANT", "a"}, {"Assistant", "b"}, {"system", "c"}, {"tool", "d"}})),
            "Assistant: a\n\nAssistant: b\n\nUser: c\n\nUser: d");
  // An empty system text is not an absent one: the separator is still written.
  EXPECT_EQ(merge_prompt(req("", {{"user", "M"}})), "\n\n---\n\nM");
}

TEST(MergePrompt, SystemTextIsCutAtItsLimitOnACharBoundary) {
  const std::string exact(90000, 's');
  EXPECT_EQ(merge_prompt(req(exact, {})), exact + "\n\n---\n\n");
  // A two-byte character straddles byte 90,000.
  const std::string straddle = std::string(89999, 's') + "\xC3\xA9" + "more";
  EXPECT_EQ(merge_prompt(req(straddle, {})),
            std::string(89999, 's') + "\n\n[注:上文规范过长,已截断尾部]" + "\n\n---\n\n");
}

TEST(MergePrompt, SingleLongMessageKeepsItsHeadWithoutNote) {
  // The three-byte character would end at byte 110,002, so the cut falls back to 109,999.
  std::string big = std::string(109999, 'm') + "\xE4\xB8\xAD" + std::string(90000, 'n');
  const std::string out = merge_prompt(req(std::nullopt, {{"user", big}}));
  EXPECT_EQ(out, std::string(109999, 'm'));
}

TEST(MergePrompt, LongConversationKeepsItsTailBehindTheHistoryNote) {
  std::vector<Message> messages;
  // Thirty messages of 5,003 bytes make 150,090 before labels, well over the limit.
  for (int i = 0; i < 30; ++i) messages.push_back({i % 2 ? "assistant" : "user", std::string(5000, 'a' + i % 26) + "字"});
  const CompletionRequest r = req("SYS", messages);
  const std::string out = merge_prompt(r);
  EXPECT_LE(out.size(), 110000u);
  EXPECT_GE(out.size(), 110000u - 3);
  const std::string head = "SYS\n\n---\n\n[注:较早的对话历史已省略]\n\n";
  ASSERT_EQ(out.rfind(head, 0), 0u);
  std::string full;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i) full += "\n\n";
    full += (messages[i].role == "assistant" ? "Assistant: " : "User: ") + messages[i].content;
  }
  // What follows the note must be the exact end of the uncut conversation.
  const std::string tail = out.substr(head.size());
  EXPECT_EQ(full.substr(full.size() - tail.size()), tail);
  EXPECT_NE(static_cast<unsigned char>(tail.front()) & 0xC0, 0x80);  // starts on a character
}

}  // namespace
}  // namespace tolvar::host
