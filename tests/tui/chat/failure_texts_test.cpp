/*
 * Checks the pure functions that word chat failures and bound waits: most cases pass literal input
 * and compare the returned text or number. Settings come from the environment, so that test sets
 * the variable for one case at a time, and the wording tests pin the language to English.
 */
#include "tui/chat/failure_texts.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::tui::chat {
namespace {

TEST(ChatFailureTexts, MaxSilenceSetting) {
  // Unset, empty, zero, negative and non-numeric values all fall back to 1800 seconds, while a
  // leading plus sign is accepted.
  const std::vector<std::pair<const char*, std::uint64_t>> cases = {
      {nullptr, 1800}, {"", 1800}, {"0", 1800}, {"abc", 1800}, {"-5", 1800}, {"+600", 600}, {"900", 900},
  };
  for (const auto& [value, secs] : cases) {
    test_support::ScopedEnv env("TOLVAR_CHAT_TOOL_MAX_SILENCE_SECS", value);
    EXPECT_EQ(chat_tool_max_silence(), secs) << (value ? value : "<unset>");
  }
}

TEST(ChatFailureTexts, CappedWait) {
  EXPECT_EQ(capped_wait(std::chrono::seconds(300)), std::chrono::seconds(300));
  // A hundred years (876,000 hours) is cut to kLongestChatWait, while 300 seconds passes
  // unchanged.
  EXPECT_EQ(capped_wait(std::chrono::hours(24 * 365 * 100)), kLongestChatWait);
}

TEST(ChatFailureTexts, StderrDigestKeepsTheLastThreeCleanLines) {
  // Colour codes, carriage returns, outer spaces and blank lines go first; of the five lines left,
  // the last three are joined.
  EXPECT_EQ(stderr_digest("one\n\x1b[31mtwo\x1b[0m\n\n  three \nfour\r\nfive\n"), "three | four | five");
  EXPECT_EQ(stderr_digest(" \n\n"), "");
  EXPECT_EQ(stderr_digest(std::string(400, 'x')).size(), 280u);
}

TEST(ChatFailureTexts, TurnFailureText) {
  test_support::ScopedLang lang(i18n::Lang::En);
  // The digest is added once, and not when the message already holds it.
  const std::string added = turn_failure_text("tool crashed", std::string("last words\n"), "codex");
  EXPECT_NE(added.find("tool crashed — base stderr: last words"), std::string::npos);
  const std::string kept = turn_failure_text("failed: last words", std::string("last words\n"), "codex");
  EXPECT_EQ(kept.find("base stderr"), std::string::npos);
  EXPECT_NE(turn_failure_text("  ", std::nullopt, "codex").find("Base turn failed (no further detail)"),
            std::string::npos);
  EXPECT_NE(turn_failure_text("401 unauthorized", std::nullopt, "codex").find("401 unauthorized"), std::string::npos);
}

TEST(ChatFailureTexts, ExitTextShowsTheCodeInDecimalOrHex) {
  test_support::ScopedLang lang(i18n::Lang::En);
  EXPECT_NE(base_exit_failure_text("base session ended mid-turn", 137, std::nullopt, "codex")
                .find("base session ended mid-turn(base process exited: exit code: 137)"),
            std::string::npos);
  // A small code such as 137 prints in decimal, this large one in hex.
  EXPECT_NE(base_exit_failure_text("gone", 0xC0000005u, std::nullopt, "codex").find("exit code: 0xc0000005"),
            std::string::npos);
  // Exit code 0 explains no failure, so the text leaves it out.
  EXPECT_EQ(base_exit_failure_text("gone", 0, std::nullopt, "codex").find("exit code"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::tui::chat
