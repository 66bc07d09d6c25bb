/*
 * Feeds compact_conversation a job and a scripted runtime, then checks the request that was sent
 * and the result that came back. The job passes through a RuntimeBuilder, which makes the runtime;
 * its reply is trimmed and cut to length and returned as CompactionDone, and the failures tried
 * here end in CompactionFailed. ScriptedBase supplies the builder and records the requests, so one
 * object holds both ends of the exchange.
 */
#include "tui/compaction/compact_conversation.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "support/scripted_runtime.hpp"

namespace tolvar::tui {
namespace {

using runtime::Message;
using tolvar::testing::ScriptedRuntime;

// A builder handing out one scripted runtime, and what it was asked.
struct ScriptedBase {
  std::vector<ScriptedRuntime::Rule> rules;
  ScriptedRuntime::Options options;
  // Filled while compact_conversation runs, through the effect hook on the rules, and read by the
  // tests afterwards.
  std::vector<runtime::CompletionRequest> seen;

  RuntimeBuilder builder() {
    // Captures this, so the ScriptedBase must outlive the builder and stay where it is. The hook
    // is attached when the runtime is built, not in replying(), because the struct may first be
    // moved into a list of cases. The backend name and the path are ignored.
    return [this](const std::optional<std::string>&, const std::filesystem::path&) {
      for (auto& rule : rules) {
        rule.effect = [this](const runtime::CompletionRequest& request) { seen.push_back(request); };
      }
      return std::make_unique<ScriptedRuntime>(rules, options);
    };
  }
};

ScriptedBase replying(std::string reply, bool offline = false) {
  ScriptedBase base;
  ScriptedRuntime::Rule rule;
  rule.reply = std::move(reply);
  base.rules.push_back(std::move(rule));
  base.options.offline = offline;
  return base;
}

ScriptedBase failing(std::string error) {
  ScriptedBase base;
  ScriptedRuntime::Rule rule;
  rule.error = std::move(error);
  base.rules.push_back(std::move(rule));
  return base;
}

CompactionJob job_of(std::vector<Message> messages) {
  // The generation is fixed at 7, which the first test expects to find unchanged in the result.
  return CompactionJob{std::string("codex"), "/project", std::move(messages), 7};
}

const std::vector<Message> kFour{{"user", "build a shop"}, {"assistant", "done: src/cart.ts"}, {"user", "add tax"},
                                 {"assistant", "added"}};

TEST(CompactConversation, ASummaryComesBackTrimmedWithTheCountAndGeneration) {
  ScriptedBase base = replying("\n## Intent / Goal\nA shop.\n  ");
  const CompactionResult result = compact_conversation(job_of(kFour), base.builder());
  const auto* done = std::get_if<CompactionDone>(&result);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->summary, "## Intent / Goal\nA shop.");
  EXPECT_EQ(done->count, 4u);
  EXPECT_EQ(done->generation, 7u);

  ASSERT_EQ(base.seen.size(), 1u);
  const runtime::CompletionRequest& request = base.seen[0];
  EXPECT_EQ(request.system, std::string(compaction_prompt()));
  EXPECT_EQ(request.max_tokens, 900u);
  // The whole conversation travels as one message, with the role in front of each text and a blank
  // line between texts.
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].content,
            "Summarise this earlier conversation for context continuity:\n\n"
            "user: build a shop\n\nassistant: done: src/cart.ts\n\nuser: add tax\n\nassistant: added");
}

TEST(CompactConversation, LongTextsAreCutWithAnEllipsis) {
  ScriptedBase base = replying(std::string(3000, 's'));
  const std::vector<Message> long_talk{{"user", std::string(20000, 'x')}, {"assistant", "ok"}};
  const CompactionResult result = compact_conversation(job_of(long_talk), base.builder());
  const auto* done = std::get_if<CompactionDone>(&result);
  ASSERT_NE(done, nullptr);
  // The 3000 characters are cut to 2400, with the ellipsis counted: 2399 + 1.
  EXPECT_EQ(done->summary, std::string(2399, 's') + "…");
  ASSERT_EQ(base.seen.size(), 1u);
  const std::string& sent = base.seen[0].messages[0].content;
  // Skips the introducing sentence, which does not count towards the limit.
  const std::string transcript = sent.substr(sent.find("\n\n") + 2);
  // Counted in characters because the ellipsis takes three bytes in UTF-8. "user: " is 6, the x
  // run 11993 and the ellipsis 1, which makes 12000. The assistant's "ok" falls behind the cut.
  EXPECT_EQ(text::char_count(transcript), 12000u);
  EXPECT_EQ(transcript, "user: " + std::string(11999 - 6, 'x') + "…");
}

TEST(CompactConversation, FailsWithoutASummaryOtherwise) {
  struct Case {
    const char* name;
    ScriptedBase base;
    std::vector<Message> messages;
  };
  std::vector<Case> cases;
  cases.push_back({"offline", replying("s", true), kFour});
  cases.push_back({"one message", replying("s"), {kFour[0]}});
  cases.push_back({"blank reply", replying(" \n\t"), kFour});
  cases.push_back({"base error", failing("exit 1"), kFour});
  // Not const, because builder() writes the hook into the rules of the case.
  for (Case& c : cases) {
    EXPECT_TRUE(std::holds_alternative<CompactionFailed>(compact_conversation(job_of(c.messages), c.base.builder())))
        << c.name;
  }
  // An exception from the builder itself must also turn into CompactionFailed and not reach the
  // caller.
  const RuntimeBuilder throwing = [](const std::optional<std::string>&, const std::filesystem::path&)
      -> std::unique_ptr<runtime::Runtime> { throw Error("unknown backend `x`"); };
  EXPECT_TRUE(std::holds_alternative<CompactionFailed>(compact_conversation(job_of(kFour), throwing)));
}

}  // namespace
}  // namespace tolvar::tui
